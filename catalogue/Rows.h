// The catalogue's rows as the editing rules see them: an interface that the window's list and a
// plain vector both serve, so the rows live in one place only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "catalogue/TestEntry.h"

namespace catalogue {

/// Rows of tests, top row first, each holding a test's seven texts in the columns of kTestFields.
class Rows {
public:
    virtual ~Rows() = default;

    virtual int Count() const = 0;
    /// Text `column` (kTestFields' order) of row `row`; "" for a row that is not there.
    virtual std::string Text(int row, int column) const = 0;
    /// A new row `row` (0 to Count()) holding `entry`; the rows from there move down one.
    virtual void Insert(int row, const TestEntry& entry) = 0;
    /// Row `row`'s texts replaced by `entry`'s; nothing for a row that is not there.
    virtual void Set(int row, const TestEntry& entry) = 0;
    /// Row `row` removed, the rows below moving up one; nothing for a row that is not there.
    virtual void Erase(int row) = 0;
    /// The rows `rows` removed (sorted, each once, each there), the others moving up in their
    /// order. Rows that can do it in one pass do; by default one row at a time from the bottom.
    virtual void EraseRows(const std::vector<int>& rows) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            Erase(*row);
    }

    /// Rows `a` and `b` exchange their texts (both there). Rows that can move texts without
    /// copying them do; by default through Entry and Set.
    virtual void Swap(int a, int b) {
        const TestEntry held = Entry(b);
        Set(b, Entry(a));
        Set(a, held);
    }

    /// The seven texts of row `row` ("" each for a row that is not there).
    TestEntry Entry(int row) const;

protected:
    Rows() = default;
    Rows(const Rows&) = default;
    Rows& operator=(const Rows&) = default;
};

/// Rows held in a vector: for programs and tests without a list control.
class RowVector final : public Rows {
public:
    RowVector() = default;
    explicit RowVector(std::vector<TestEntry> rows) : m_rows(std::move(rows)) {}

    int Count() const override { return static_cast<int>(m_rows.size()); }
    std::string Text(int row, int column) const override;
    void Insert(int row, const TestEntry& entry) override;
    void Set(int row, const TestEntry& entry) override;
    void Erase(int row) override;

    const std::vector<TestEntry>& Entries() const { return m_rows; }

private:
    bool Has(int row) const { return row >= 0 && row < Count(); }

    std::vector<TestEntry> m_rows;
};

}  // namespace catalogue
