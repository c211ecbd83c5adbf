// The test list's rows as shown, written out as comma-separated values: every column the list
// shows (the results and their details too), the rows in the view's order.
#include <algorithm>

#include "platform/CsvText.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

/// A cell's bytes as UTF-8: plain ASCII as it is, anything else as the list shows it.
std::string Utf8(const std::string& bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    return FromWx(ToWx(bytes));
}

}  // namespace

std::string WxListCtrl::ShownAsCsv() const {
    const int columns = static_cast<int>(GetColumnCount());
    std::vector<std::string> fields(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        fields[static_cast<std::size_t>(c)] =
            FromWx(GetColumn(static_cast<unsigned>(c))->GetTitle());
    std::string csv = CsvRecord(fields);
    for (int row : ShownRows()) {
        for (int c = 0; c < columns; ++c) {
            const ShownPart part = PartOf(c);
            std::string& field = fields[static_cast<std::size_t>(c)];
            switch (part.kind) {
                case ShownPart::Program:
                    field = Utf8(m_store.Text(row, part.index));
                    break;
                case ShownPart::Result:
                    field = Utf8(m_store.Result(row).text);
                    break;
                case ShownPart::Detail:
                    field = Utf8(DetailText(row, part.index));
                    break;
                case ShownPart::None:
                    field.clear();
                    break;
            }
        }
        csv += CsvRecord(fields);
    }
    return csv;
}

}  // namespace platform::wx
