// The dialog's catalogue file "sq.dat": the load when the window opens and the save when it
// closes, by the catalogue's rules, with their boxes.
#include <string>

#include "catalogue/Store.h"
#include "ui/ListRows.h"
#include "ui/SitequillDlg.h"

using namespace platform;

void CSitequillDlg::LoadCatalogue() {
    // A save in place that was cut off (the program killed) left a whole copy of the catalogue
    // as it was before: the load puts it back before anything is read.
    const catalogue::Loaded loaded = m_catalogueStore.Load(IfMissing::Create);
    if (loaded.restored)
        MessageBox(
            "The last save of sq.dat was cut off before it ended.\nsq.dat has been put back "
            "as it was before that save.",
            "Catalogue Restored", MB_OK);
    if (loaded.outcome == catalogue::LoadOutcome::RestoreFailed)
        MessageBox(
            "The last save of sq.dat was cut off before it ended, and the copy made before "
            "it could not be put back:\n" +
                loaded.copyPath + "\nThe list starts empty, and sq.dat will be left as it is.",
            "Error Reading File", MB_OK);
    else if (loaded.outcome == catalogue::LoadOutcome::Unreadable)
        MessageBox(
            "The catalogue sq.dat cannot be read.\nThe list starts empty, and sq.dat will be left "
            "as it is.",
            "Error Reading File", MB_OK);
    if (loaded.outcome == catalogue::LoadOutcome::Loaded) {
        m_testList.SetRedraw(false);
        ListRows rows(m_testList);
        catalogue::AppendRows(rows, loaded.bytes);
        AutoSizeColumns();  // turns the drawing back on
    }
    // Empty field boxes and the number of rows in the count box.
    ClearFields();
    RefreshTestCount();
}

void CSitequillDlg::SaveCatalogue() {
    // A file that the load could not read is kept, as its message at start-up said: the list
    // does not hold its entries.
    if (m_catalogueStore.Save(ListRows(m_testList)) == catalogue::SaveOutcome::WriteFailed)
        MessageBox("Save to File", "Error Writing File", MB_OK);

    ClearFields();
    RefreshTestCount();
}
