// The rules of editing the catalogue: adding a test on top, updating a row, removing a row and the
// duplicate test. Each returns what happened; saying so to the user is the caller's part.
#pragma once

#include <optional>
#include <vector>

#include "catalogue/Rows.h"
#include "catalogue/TestEntry.h"

namespace catalogue {

/// Whether a row holds the same title and URL as `entry`.
bool IsDuplicate(const Rows& rows, const TestEntry& entry);

enum class AddOutcome {
    Added,       ///< the test is the new top row
    BlankTitle,  ///< refused: a test needs a title
    Duplicate,   ///< not added: a row has its title and URL; the user must confirm first
};

/// Whether a duplicate is added without asking (the user has agreed to it).
enum class Duplicates { Ask, Allowed };

/// Puts `entry` on top of the rows, unless its title is blank or (with Duplicates::Ask) a row
/// holds the same title and URL.
AddOutcome Add(Rows& rows, const TestEntry& entry, Duplicates duplicates = Duplicates::Ask);

enum class UpdateOutcome {
    Updated,     ///< the row holds `entry`'s texts now
    BlankTitle,  ///< nothing changed: a test needs a title
    Unchanged,   ///< nothing changed: the row holds these texts already
    NoSuchRow,   ///< nothing changed: there is no such row
};

/// Puts `entry`'s texts into row `row`.
UpdateOutcome Update(Rows& rows, int row, const TestEntry& entry);

struct Removal {
    bool removed = false;  ///< false: there was no such row, nothing changed
    /// The row that takes the removed one's place (the same index), none after the last row.
    std::optional<int> successor;
};

/// Removes row `row`.
Removal Remove(Rows& rows, int row);
/// Removes the rows `which` (any order; a row named twice or not there is passed over) at once;
/// the successor is the row that takes the place of the topmost one removed.
Removal RemoveRows(Rows& rows, std::vector<int> which);

/// The rows in the opposite order.
void Reverse(Rows& rows);

}  // namespace catalogue
