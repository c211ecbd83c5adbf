// The catalogue file "sq.dat" as bytes: parsed into rows and formatted from rows.
#include "catalogue/CatalogueFormat.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

std::vector<TestEntry> ParseCatalogue(std::string_view fileBytes) {
    std::vector<TestEntry> rows;
    ForEachEntry(fileBytes, [&](const EntryView& entry) {
        TestEntry& row = rows.emplace_back();
        for (std::size_t f = 0; f < kTestFields.size(); ++f)
            row.*kTestFields[f].member = entry[f];
        return true;
    });
    // The file holds the bottom row first.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

EntryView ViewOf(const TestEntry& entry) {
    EntryView view;
    for (std::size_t f = 0; f < kTestFields.size(); ++f)
        view[f] = entry.*kTestFields[f].member;
    return view;
}

std::size_t EntrySize(const EntryView& entry) {
    std::size_t size = 2;
    for (std::size_t f = 0; f < kTestFields.size(); ++f)
        size += 2 + kTestFields[f].key.size() + 1 + entry[f].size() +
                static_cast<std::size_t>(std::count(entry[f].begin(), entry[f].end(), '\n'));
    return size;
}

void AppendEntry(std::string& out, const EntryView& entry) {
    for (std::size_t f = 0; f < kTestFields.size(); ++f) {
        out += "\r\n";
        out += kTestFields[f].key;
        out += '=';
        // A text holds no LF when it came from the file; one typed in would be stored as CR LF,
        // as the text mode stores every LF.
        std::string_view value = entry[f];
        for (auto lf = value.find('\n'); lf != std::string_view::npos; lf = value.find('\n')) {
            out += value.substr(0, lf);
            out += "\r\n";
            value.remove_prefix(lf + 1);
        }
        out += value;
    }
    out += "\r\n";
}

std::string FormatCatalogue(const std::vector<TestEntry>& rowsTopToBottom) {
    // The bottom row first, so that a load, which puts each entry above the ones before it,
    // gives back the order. Nothing at all for no rows.
    if (rowsTopToBottom.empty())
        return {};
    std::size_t size = kCatalogueHead.size();
    for (const TestEntry& row : rowsTopToBottom)
        size += EntrySize(ViewOf(row));
    std::string out;
    out.reserve(size);
    out += kCatalogueHead;
    for (auto row = rowsTopToBottom.rbegin(); row != rowsTopToBottom.rend(); ++row)
        AppendEntry(out, ViewOf(*row));
    return out;
}

}  // namespace catalogue
