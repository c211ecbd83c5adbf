// The catalogue file "sq.dat": the window's load when it opens and save when it closes.
#include "catalogue/CatalogueFormat.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "ui/SitequillDlg.h"

using namespace platform;

namespace {

constexpr const char* kCatalogueFile = "sq.dat";

bool Exists(const char* name) {
    struct stat st {};
    return ::stat(name, &st) == 0;
}

}  // namespace

void CSitequillDlg::LoadCatalogue() {
    // A save in place that was cut off (the program killed) left a whole copy of the catalogue
    // as it was before: it is put back before anything is read, and the temporary files of a
    // save cut off anywhere else go.
    std::string copyPath;
    const Recovery recovery = RecoverReplacedFile(kCatalogueFile, &copyPath);
    if (recovery == Recovery::Restored)
        MessageBox(
            "The last save of sq.dat was cut off before it ended.\nsq.dat has been put back "
            "as it was before that save.",
            "Catalogue Restored", MB_OK);

    std::optional<std::string> bytes;
    if (recovery != Recovery::Failed)
        bytes = ReadFileBytes(kCatalogueFile, catalogue::kCatalogueReadLimit);
    m_catalogueUnread = !bytes && Exists(kCatalogueFile);
    if (recovery == Recovery::Failed)
        MessageBox(
            "The last save of sq.dat was cut off before it ended, and the copy made before "
            "it could not be put back:\n" +
                std::filesystem::absolute(copyPath).lexically_normal().string() +
                "\nThe list starts empty, and sq.dat will be left as it is.",
            "Error Reading File", MB_OK);
    else if (m_catalogueUnread)
        MessageBox(
            "The catalogue sq.dat cannot be read.\nThe list starts empty, and sq.dat will be left "
            "as it is.",
            "Error Reading File", MB_OK);
    if (bytes) {
        const std::vector<TestEntry> rows = catalogue::ParseCatalogue(*bytes);
        m_testList.SetRedraw(false);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            InsertRow(r, rows[static_cast<std::size_t>(r)]);
        AutoSizeColumns();  // turns the drawing back on
    }
    // Empty field boxes and the number of rows in the count box.
    ClearFields();
    RefreshTestCount();
}

void CSitequillDlg::SaveCatalogue() {
    const int n = m_testList.GetItemCount();
    std::vector<TestEntry> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r)
        rows.push_back(RowEntry(r));

    // A file that the load could not read is kept, as its message at start-up said: the list
    // does not hold its entries.
    if (!m_catalogueUnread &&
        ReplaceFileBytes(kCatalogueFile, catalogue::FormatCatalogue(rows)) != WriteResult::Ok)
        MessageBox("Save to File", "Error Writing File", MB_OK);

    ClearFields();
    RefreshTestCount();
}
