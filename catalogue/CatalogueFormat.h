// The catalogue file "sq.dat" as bytes: read into rows and written from rows, no window involved.
//
// Format: the line "CREATOR=SITEQUILL 1.0", then per entry the seven lines TITLE=, URL=, POS1=,
// POS2=, NEG1=, NEG2=, DESC= (key, "=", the text as it stands), one empty line between entries,
// CR LF line ends; the entries from the bottom row to the top. An empty catalogue is an empty file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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

/// One entry's seven texts in the order of kTestFields, as views into the bytes they were read
/// from (or into the caller's strings).
using EntryView = std::array<std::string_view, kTestFieldCount>;

/// The entries of "sq.dat" in the file's order (the bottom row first), each handed to `onEntry`
/// as views into `fileBytes`, exactly as ParseCatalogue reads them, without copying a text.
/// `onEntry` returns false to stop.
template <typename OnEntry>
void ForEachEntry(std::string_view fileBytes, OnEntry onEntry);

/// The first bytes of "sq.dat" that has entries; FormatCatalogue's output is this, then
/// AppendEntry for each row from the bottom row up.
inline constexpr std::string_view kCatalogueHead = "CREATOR=SITEQUILL 1.0";

/// Appends one entry's lines as FormatCatalogue writes them (CR LF line ends, an empty line
/// after the entry).
void AppendEntry(std::string& out, const EntryView& entry);

/// The number of bytes AppendEntry adds for `entry`.
std::size_t EntrySize(const EntryView& entry);

/// Views of an entry's texts.
EntryView ViewOf(const TestEntry& entry);

/// One line of the file after the text-mode translation: the bytes before its LF, less one CR
/// just before the LF (CR LF is read as LF).
namespace detail {
inline std::string_view NextLine(std::string_view& rest) {
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        const std::string_view line = rest;  // a last line without LF counts too
        rest = {};
        return line;
    }
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf + 1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}
}  // namespace detail

namespace detail {
/// One line of an entry: the place in kTestFields of its key (kTestFields.size() for a key that
/// is none of the seven) and its value. A line splits at its first "=" into key and value (no
/// "=": all key, empty value).
struct EntryLine {
    std::size_t field;
    std::string_view value;
};
inline EntryLine NextEntryLine(std::string_view& rest) {
    const std::string_view line = NextLine(rest);
    const auto eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    std::size_t f = 0;
    while (f < kTestFields.size() && key != kTestFields[f].key)
        ++f;
    return {f, value};
}
}  // namespace detail

template <typename OnEntry>
void ForEachEntry(std::string_view fileBytes, OnEntry onEntry) {
    // The byte 0x1A ends the input. A TITLE line completes the pending entry and starts the
    // next, whose fields that it does not set keep the values of the one before.
    if (const auto eof = fileBytes.find('\x1A'); eof != std::string_view::npos)
        fileBytes = fileBytes.substr(0, eof);
    EntryView pending{};
    std::string_view rest = fileBytes;
    while (!rest.empty()) {
        const detail::EntryLine line = detail::NextEntryLine(rest);
        if (line.field == kTestFields.size())
            continue;
        if (line.field == 0 && !pending[0].empty() && !onEntry(std::as_const(pending)))
            return;
        pending[line.field] = line.value;
    }
    if (!pending[0].empty())
        onEntry(std::as_const(pending));
}

/// The texts that the entry whose title line starts `entryBytes` (bytes after the text-mode
/// end, as ForEachEntry reads them) sets itself, up to the next title line; `set` tells which
/// (bit f: text f). The texts it does not set are those of the entry before it in the file.
inline EntryView OwnTexts(std::string_view entryBytes, unsigned& set) {
    EntryView entry{};
    set = 0;
    bool first = true;
    while (!entryBytes.empty()) {
        const detail::EntryLine line = detail::NextEntryLine(entryBytes);
        if (line.field != kTestFields.size()) {
            if (line.field == 0 && !first)
                break;
            entry[line.field] = line.value;
            set |= 1U << line.field;
        }
        first = false;
    }
    return entry;
}

}  // namespace catalogue
