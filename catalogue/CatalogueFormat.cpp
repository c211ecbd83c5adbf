// The catalogue file "sq.dat" as bytes: parsed into rows and formatted from rows.
#include "catalogue/CatalogueFormat.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"

using platform::FromTextMode;
using platform::ToTextMode;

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
