// Reading a whole row through the rows interface, and the rows kept in a vector.
#include "catalogue/Rows.h"

#include <algorithm>

namespace catalogue {

TestEntry Rows::Entry(int row) const {
    TestEntry entry;
    for (int c = 0; c < kTestFieldCount; ++c)
        FieldText(entry, c) = Text(row, c);
    return entry;
}

std::string RowVector::Text(int row, int column) const {
    if (!Has(row) || column < 0 || column >= kTestFieldCount)
        return {};
    return FieldText(m_rows[static_cast<std::size_t>(row)], column);
}

void RowVector::Insert(int row, const TestEntry& entry) {
    const int at = std::clamp(row, 0, Count());
    m_rows.insert(m_rows.begin() + at, entry);
}

void RowVector::Set(int row, const TestEntry& entry) {
    if (Has(row))
        m_rows[static_cast<std::size_t>(row)] = entry;
}

void RowVector::Erase(int row) {
    if (Has(row))
        m_rows.erase(m_rows.begin() + row);
}

}  // namespace catalogue
