// The catalogue file "sq.dat" as bytes: read into rows and written from rows, no window involved.
//
// Format: the line "CREATOR=SITEQUILL 1.0", then per entry the seven lines TITLE=, URL=, POS1=,
// POS2=, NEG1=, NEG2=, DESC= (key, "=", the text as it stands), one empty line between entries,
// CR LF line ends; the entries from the bottom row to the top. An empty catalogue is an empty file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TestEntry.h"

namespace catalogue {

/// The largest "sq.dat" that is read: far beyond any real catalogue (a million tests of
/// ordinary size take about 130 MiB), so that a link to a device or a runaway file is refused
/// rather than read until memory runs out.
inline constexpr std::size_t kCatalogueReadLimit = std::size_t{256} << 20;

/// The rows that the bytes of "sq.dat" (as stored on disk) give, top row first.
///
/// The bytes are read in text mode: CR LF is read as LF and 0x1A ends the input. A line ends at
/// its LF (a last line without one counts as well); every other byte, a CR of CR CR LF included,
/// belongs to the line. A line splits at its first "=" into key and value (no "=": all key, empty
/// value); other keys than the seven are ignored. A TITLE line starts a new entry; the fields
/// that an entry does not set keep the values of the entry before it (the first starts empty).
/// An entry with an empty title is left out. The file holds the bottom row first.
std::vector<TestEntry> ParseCatalogue(std::string_view fileBytes);

/// The bytes of "sq.dat" for these rows, top row first; "" for no rows.
std::string FormatCatalogue(const std::vector<TestEntry>& rowsTopToBottom);

}  // namespace catalogue
