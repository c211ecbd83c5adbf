// The dialog's catalogue file "sq.dat": the load when the window opens and the save when it
// closes, by the catalogue's rules, with their boxes; the recovery file when the window had to
// close without it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/CatalogueFormat.h"
#include "catalogue/Recovery.h"
#include "catalogue/Store.h"
#include "platform/TextFile.h"
#include "platform/WorkingFiles.h"
#include "ui/ListRows.h"
#include "ui/SitequillDlg.h"
#include "ui/WindowHistory.h"

using namespace platform;

namespace {

/// What the user may do when the catalogue could not be saved as the window closes.
constexpr const char* kTryAgain = "Try Again";
constexpr const char* kSaveAs = "Save As...";
constexpr const char* kQuitWithout = "Quit Without Saving";
constexpr const char* kQuitWithoutQuestion =
    "Quit without saving the catalogue?\nThe tests added or changed since it was last saved "
    "will be lost.";

/// The turned list read from its bottom row up: the catalogue's rows, bottom row first, are
/// the turned list's rows from the top.
class TurnedRows final : public catalogue::Rows {
public:
    explicit TurnedRows(platform::CListCtrl& list) : m_rows(list) {}

    int Count() const override { return m_rows.Count(); }
    std::string Text(int row, int column) const override {
        return m_rows.Text(Mirror(row), column);
    }
    void Insert(int row, const TestEntry& entry) override { m_rows.Insert(Count() - row, entry); }
    void Set(int row, const TestEntry& entry) override { m_rows.Set(Mirror(row), entry); }
    void Erase(int row) override { m_rows.Erase(Mirror(row)); }

private:
    int Mirror(int row) const { return Count() - 1 - row; }

    ListRows m_rows;
};

constexpr const char* kRestore = "Restore";
constexpr const char* kDiscard = "Discard";

std::string WorkingFolder() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    return ec ? std::string() : folder.string();
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

/// The box's words when the file `path` could not be written for `why`; `unread`: it was not
/// read when the window opened and is kept as it is. They begin with the words of the box a
/// failed save has always shown.
std::string SaveFailedText(const std::string& path, const std::string& why, bool unread) {
    if (unread)
        return "Save to File\n\nThe catalogue could not be read when the window opened, so it "
               "is left as it is:\n" +
               path +
               "\n\nThe list holds tests that are not saved. Save the catalogue to another "
               "file, or quit without saving it.";
    return "Save to File\n\nThe catalogue could not be written to:\n" + path + "\n(" + why +
           ")\n\nThe list holds tests that are not saved. Try again, save the catalogue to "
           "another file, or quit without saving it.";
}

/// The tests of the rows AppendEntries makes of `entries` below row `first`, in the list's
/// order; the entries' texts are views into `bytes`.
ui::RowTests RowTestsOf(std::shared_ptr<const std::string> bytes,
                        const std::vector<catalogue::EntryView>& entries, int first) {
    ui::RowTests rows;
    rows.first = first;
    rows.tests.reserve(entries.size());
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        rows.tests.push_back({(*entry)[kTitleColumn], (*entry)[kUrlColumn]});
    rows.texts = std::move(bytes);
    return rows;
}

}  // namespace

void CSitequillDlg::LoadCatalogue() {
    // A save in place that was cut off (the program killed) left a whole copy of the catalogue
    // as it was before: the load puts it back before anything is read.
    catalogue::Loaded loaded = m_catalogueStore.Load(IfMissing::Create);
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
        // The file is read into entries once: the list takes its rows from them while the
        // history's reading thread matches their tests to the tests' earlier results.
        const auto bytes = std::make_shared<const std::string>(std::move(loaded.bytes));
        const auto entries =
            std::make_shared<const std::vector<catalogue::EntryView>>(catalogue::EntriesOf(*bytes));
        const int first = m_testList.GetItemCount();
        m_history->GiveRows([bytes, entries, first] { return RowTestsOf(bytes, *entries, first); });
        m_testList.SetRedraw(false);
        ListRows rows(m_testList);
        catalogue::AppendEntries(rows, *entries);
        // The rows' earlier results go to the list with the rows, in one go rather than told to
        // it row by row.
        ShowEarlierResults();
        AutoSizeColumns();  // turns the drawing back on
    } else {
        m_history->GiveRows(nullptr);
    }
    OfferRecovery();
    // Empty field boxes and the number of rows in the count box.
    ClearFields();
    RefreshTestCount();
}

void CSitequillDlg::OfferRecovery() {
    const std::string path = catalogue::RecoveryPathFor(WorkingFolder());
    const std::optional<std::string> bytes = catalogue::ReadRecoveryFile(path);
    if (!bytes)
        return;
    const int choice = ChoiceBox(
        "When Sitequill last had to close in this folder, the catalogue could not be saved. "
        "Its list was kept in:\n" +
            path +
            "\n\nRestore puts the tests kept there that the list does not hold at the top of "
            "the list; they are saved with the catalogue when the window closes.\nDiscard "
            "deletes the file.",
        "Unsaved Tests Found", {kRestore, kDiscard});
    if (choice == 0) {
        ListRows rows(m_testList);
        if (catalogue::MergeRecoveredRows(rows, *bytes) > 0)
            AutoSizeColumns();
        m_restoredRecovery = path;  // removed once the catalogue is saved
    } else if (choice == 1) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    // Closed without a choice: the file waits for the next start.
}

void CSitequillDlg::SavedCatalogue() {
    m_savedBeforeClose = true;
    if (!m_restoredRecovery.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_restoredRecovery, ec);
        m_restoredRecovery.clear();
    }
}

bool CSitequillDlg::KeepForRecovery(const std::string& bytes, bool saved) {
    // A test typed into the boxes and in no row goes with the list, at its top: nobody was
    // asked whether to drop it.
    const std::optional<TestEntry> typed = TypedTest();
    if (saved && !typed)
        return true;
    std::string kept = bytes;
    if (typed) {
        if (kept.empty())
            kept = catalogue::kCatalogueHead;
        catalogue::AppendEntry(kept, catalogue::ViewOf(*typed));
    }
    const std::string recovery = catalogue::RecoveryPathFor(WorkingFolder());
    return !recovery.empty() && catalogue::WriteRecoveryFile(recovery, kept, nullptr);
}

bool CSitequillDlg::SaveBeforeClose(bool sessionEnding) {
    const std::string bytes = catalogue::FormatRows(ListRows(m_testList));
    std::string why;
    catalogue::SaveOutcome outcome = m_catalogueStore.Save(bytes, &why);
    if (outcome == catalogue::SaveOutcome::Saved) {
        SavedCatalogue();
        if (sessionEnding)
            KeepForRecovery(bytes, true);
        return true;
    }
    // Nothing would be lost: the file holds what the list holds (or the list is empty and the
    // unread file is kept). The failure is told as it always was, and the window closes.
    const bool nothingLost = m_catalogueStore.Holds(bytes) ||
                             (outcome == catalogue::SaveOutcome::KeptUnread && bytes.empty());
    if (nothingLost && !sessionEnding) {
        if (outcome == catalogue::SaveOutcome::WriteFailed)
            MessageBox("Save to File", "Error Writing File", MB_OK);
        m_savedBeforeClose = true;
        return true;
    }
    // Nobody may be there to ask: the list goes to the recovery file, which the next start in
    // this folder offers. When not even that can be written and the list would be lost, the
    // window stays and asks.
    if (sessionEnding && (KeepForRecovery(bytes, nothingLost) || nothingLost)) {
        if (nothingLost && outcome == catalogue::SaveOutcome::WriteFailed)
            MessageBox("Save to File", "Error Writing File", MB_OK);
        m_savedBeforeClose = true;
        return true;
    }
    return AskAfterFailedSave(bytes, outcome, why);
}

bool CSitequillDlg::AskAfterFailedSave(const std::string& bytes, catalogue::SaveOutcome outcome,
                                       std::string why) {
    std::string failedPath = AbsolutePath(m_catalogueStore.Path());
    bool toCatalogue = true;  // the file that failed is sq.dat, not one the user chose
    for (;;) {
        const bool unread = toCatalogue && outcome == catalogue::SaveOutcome::KeptUnread;
        std::vector<std::string> buttons{kTryAgain, kSaveAs, kQuitWithout};
        if (unread)
            buttons.erase(buttons.begin());  // trying again would leave it all the same
        const int index =
            ChoiceBox(SaveFailedText(failedPath, why, unread), "Error Writing File", buttons);
        if (index < 0)
            return false;  // closed: back to the window
        const std::string choice = buttons[static_cast<std::size_t>(index)];
        if (choice == kTryAgain) {
            if (toCatalogue) {
                outcome = m_catalogueStore.Save(bytes, &why);
                if (outcome == catalogue::SaveOutcome::Saved) {
                    SavedCatalogue();
                    return true;
                }
            } else if (WriteResult::Ok == ReplaceFileBytes(failedPath, bytes, &why)) {
                m_savedBeforeClose = true;
                return true;
            }
        } else if (choice == kSaveAs) {
            const std::string chosen =
                Backend()
                    ? Backend()->ChooseFileToSave("Save the Catalogue As", platform::kCatalogueFile)
                    : std::string();
            if (chosen.empty())
                continue;
            if (ReplaceFileBytes(chosen, bytes, &why) == WriteResult::Ok) {
                m_savedBeforeClose = true;
                return true;
            }
            failedPath = AbsolutePath(chosen);
            toCatalogue = false;
        } else if (AfxMessageBox(kQuitWithoutQuestion, MB_YESNO | MB_DEFBUTTON2) == IDYES) {
            m_savedBeforeClose = true;
            return true;
        }
    }
}

void CSitequillDlg::SaveCatalogue() {
    // The list is turned over for the save, so that the file's order (bottom row first) is the
    // turned list's from the top, and turned back after; the list draws only once, at the end.
    ReverseRows();
    m_testList.SetRedraw(false);
    ClearFields();
    UpdateData(true);
    // A file that the load could not read is kept, as its message at start-up said: the list
    // does not hold its entries.
    const catalogue::SaveOutcome outcome = m_catalogueStore.Save(TurnedRows(m_testList));
    if (outcome == catalogue::SaveOutcome::WriteFailed)
        MessageBox("Save to File", "Error Writing File", MB_OK);
    else if (outcome == catalogue::SaveOutcome::Saved)
        SavedCatalogue();
    ReverseRows();
    m_testList.SetRedraw(true);
    m_testList.Invalidate(true);

    ClearFields();
    RefreshTestCount();
}
