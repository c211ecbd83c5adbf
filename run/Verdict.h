// The verdict on a downloaded page: how a test came out, decided once, as a typed value that the
// window, the files and sitequill-check all take their result from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/TestEntry.h"

namespace run {

enum class Outcome {
    Ok,               ///< every needed text is on the page and no forbidden one
    NegativeFound,    ///< a forbidden text (NEG1 or NEG2) is on the page
    PositiveMissing,  ///< a needed text (POS1 or POS2) is not, or the test has none
    NotDownloaded,    ///< the page could not be downloaded
};

/// One of the four texts a page is searched for.
enum class TestText { None, Pos1, Pos2, Neg1, Neg2 };

struct Verdict {
    Outcome outcome = Outcome::NotDownloaded;
    /// NegativeFound: the forbidden text that the result names (NEG1 when both are there).
    TestText found = TestText::None;
    /// NegativeFound: the byte at which that text's first occurrence begins.
    std::size_t foundAt = 0;
    /// PositiveMissing: which needed texts are not empty and not on the page. Both false when
    /// POS1 and POS2 are both empty.
    bool pos1Missing = false;
    bool pos2Missing = false;

    friend bool operator==(const Verdict&, const Verdict&) = default;
};

/// Where `text` first occurs in `page`; npos when it does not, or when it is empty. Every byte
/// counts, NUL included; letter case matters.
std::size_t FindText(std::string_view page, std::string_view text);

/// Judges a downloaded page against a test. Forbidden texts are looked for first (NEG1, then
/// NEG2); otherwise the page passes when each needed text that is not empty is on it and at least
/// one of them is not empty. An empty text is never on a page.
Verdict Judge(std::string_view page, const TestEntry& test);

/// The verdict on a page that could not be downloaded.
inline Verdict NotDownloaded() {
    return {};
}

/// The test's text that `which` names ("" for None).
const std::string& TextOf(const TestEntry& test, TestText which);
/// "POS1", "POS2", "NEG1", "NEG2" ("" for None).
const char* NameOf(TestText which);
/// The outcome as scripts read it: "ok", "negative_found", "positive_missing", "not_downloaded"
/// (JSON Lines' "outcome", the history's outcome column).
const char* CodeOf(Outcome outcome);

/// The result text of a verdict, as the log and the report carry it.
std::string ResultText(const Verdict& verdict, const TestEntry& test);

}  // namespace run
