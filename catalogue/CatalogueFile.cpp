// The catalogue file "sq.dat": its bytes into rows and back, and the window's load when it opens
// and save when it closes.
#include "catalogue/CatalogueFile.h"

#include <sys/stat.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

namespace catalogue {

std::vector<TestEntry> ParseCatalogue(std::string_view fileBytes) {
    // After the text-mode translation a line ends at its LF, and every other byte, a CR of
    // CR CR LF included, belongs to the value. That keeps every text without LF or 0x1A exactly
    // as it was saved.
    const std::string text = FromTextMode(fileBytes);
    std::vector<TestEntry> fileOrder;
    TestEntry pending;  // fields that an entry does not set keep the values of the one before
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);  // a last line without LF counts too
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);

        const auto eq = line.find('=');
        const std::string_view key = line.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        for (const TestField& field : kTestFields) {
            if (key != field.key)
                continue;
            // A TITLE line completes the pending entry and starts the next.
            if (field.member == &TestEntry::title && !pending.title.empty())
                fileOrder.push_back(pending);
            pending.*field.member = value;
            break;
        }
    }
    if (!pending.title.empty())
        fileOrder.push_back(std::move(pending));
    return {std::make_move_iterator(fileOrder.rbegin()), std::make_move_iterator(fileOrder.rend())};
}

std::string FormatCatalogue(const std::vector<TestEntry>& rowsTopToBottom) {
    // The bottom row first, so that a load, which puts each entry above the ones before it,
    // gives back the order. Nothing at all for no rows.
    std::string text;
    if (!rowsTopToBottom.empty())
        text = "CREATOR=SITEQUILL 1.0";
    for (auto row = rowsTopToBottom.rbegin(); row != rowsTopToBottom.rend(); ++row) {
        for (const TestField& field : kTestFields) {
            text += '\n';
            text += field.key;
            text += '=';
            text += (*row).*field.member;
        }
        text += '\n';
    }
    return ToTextMode(text);
}

}  // namespace catalogue

void CSitequillDlg::LoadCatalogue() {
    const std::optional<std::string> bytes = ReadFileBytes(kCatalogueFile);
    m_catalogueUnread = !bytes && Exists(kCatalogueFile);
    if (m_catalogueUnread)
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
