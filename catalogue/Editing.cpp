// The rules of editing the catalogue over any rows: add, update, remove, the duplicate test.
#include "catalogue/Editing.h"

#include <algorithm>

namespace catalogue {

// Compares only the title and URL columns, row by row through Rows::Text; with no rows it returns
// false.
bool IsDuplicate(const Rows& rows, const TestEntry& entry) {
    const int n = rows.Count();
    for (int r = 0; r < n; ++r)
        if (rows.Text(r, kTitleColumn) == entry.title && rows.Text(r, kUrlColumn) == entry.url)
            return true;
    return false;
}

AddOutcome Add(Rows& rows, const TestEntry& entry, Duplicates duplicates) {
    if (entry.title.empty())
        return AddOutcome::BlankTitle;
    // The blank-title check comes first, so a blank entry is never reported as a duplicate; with
    // Duplicates::Allowed the rows are not scanned at all.
    if (duplicates == Duplicates::Ask && IsDuplicate(rows, entry))
        return AddOutcome::Duplicate;
    rows.Insert(0, entry);
    return AddOutcome::Added;
}

UpdateOutcome Update(Rows& rows, int row, const TestEntry& entry) {
    if (entry.title.empty())
        return UpdateOutcome::BlankTitle;
    if (row < 0 || row >= rows.Count())
        return UpdateOutcome::NoSuchRow;
    // Entry reads all seven texts, so a change in any one of them counts.
    if (rows.Entry(row) == entry)
        return UpdateOutcome::Unchanged;
    rows.Set(row, entry);
    return UpdateOutcome::Updated;
}

Removal Remove(Rows& rows, int row) {
    if (row < 0 || row >= rows.Count())
        return {};
    rows.Erase(row);
    Removal removal{.removed = true, .successor = std::nullopt};
    // The same index now names the row that was below the removed one; for example, removing row 2
    // of 3 leaves 2 rows and no successor.
    if (row < rows.Count())
        removal.successor = row;
    return removal;
}

Removal RemoveRows(Rows& rows, std::vector<int> which) {
    const int count = rows.Count();
    std::sort(which.begin(), which.end());
    which.erase(std::unique(which.begin(), which.end()), which.end());
    // EraseRows needs sorted, single, present rows; for example, {3,1,1,9} over 5 rows becomes
    // {1,3}, leaving successor 1.
    which.erase(std::remove_if(which.begin(), which.end(),
                               [count](int row) { return row < 0 || row >= count; }),
                which.end());
    if (which.empty())
        return {};
    rows.EraseRows(which);
    Removal removal{.removed = true, .successor = std::nullopt};
    if (which.front() < rows.Count())
        removal.successor = which.front();
    return removal;
}

void Reverse(Rows& rows) {
    const int n = rows.Count();
    // Only pairs are swapped, so with an odd count the middle row stays; n=5 swaps (0,4) and
    // (1,3).
    for (int top = 0; top < n / 2; ++top) {
        rows.Swap(top, n - 1 - top);
    }
}

}  // namespace catalogue
