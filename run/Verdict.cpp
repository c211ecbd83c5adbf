// The verdict on a downloaded page.
#include "run/Verdict.h"

#include <cstring>

namespace run {

// Judges a page against a test's texts and names the result for the outputs: a forbidden text
// found ends the judgement, and otherwise every needed text must be there. FindText is the one
// search each check uses, via memmem, and an empty text never matches. TextOf and NameOf map a
// TestText to the entry's text and to its label, with None giving an empty one.
std::size_t FindText(std::string_view page, std::string_view text) {
    if (text.empty())
        return std::string_view::npos;
    // memmem stays linear in the page's size whatever the page holds; a plain find can take
    // page size times text length on a page made of near-matches.
    const void* hit = ::memmem(page.data(), page.size(), text.data(), text.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - page.data())
               : std::string_view::npos;
}

Verdict Judge(std::string_view page, const TestEntry& test) {
    Verdict v;
    // NEG1 is searched before NEG2, and the first hit is the one reported, with its byte offset.
    for (const TestText which : {TestText::Neg1, TestText::Neg2}) {
        const std::size_t at = FindText(page, TextOf(test, which));
        if (at != std::string_view::npos) {
            v.outcome = Outcome::NegativeFound;
            v.found = which;
            v.foundAt = at;
            return v;
        }
    }
    // An empty needed text is never missing.
    v.pos1Missing = !test.pos1.empty() && FindText(page, test.pos1) == std::string_view::npos;
    v.pos2Missing = !test.pos2.empty() && FindText(page, test.pos2) == std::string_view::npos;
    // A test with neither POS1 nor POS2 set is PositiveMissing even when nothing forbidden was
    // found.
    const bool anyNeeded = !test.pos1.empty() || !test.pos2.empty();
    v.outcome =
        anyNeeded && !v.pos1Missing && !v.pos2Missing ? Outcome::Ok : Outcome::PositiveMissing;
    return v;
}

const std::string& TextOf(const TestEntry& test, TestText which) {
    // Static, so the reference returned for None outlives the call.
    static const std::string kNone;
    switch (which) {
        case TestText::Pos1:
            return test.pos1;
        case TestText::Pos2:
            return test.pos2;
        case TestText::Neg1:
            return test.neg1;
        case TestText::Neg2:
            return test.neg2;
        case TestText::None:
            break;
    }
    return kNone;
}

const char* NameOf(TestText which) {
    switch (which) {
        case TestText::Pos1:
            return "POS1";
        case TestText::Pos2:
            return "POS2";
        case TestText::Neg1:
            return "NEG1";
        case TestText::Neg2:
            return "NEG2";
        case TestText::None:
            break;
    }
    return "";
}

const char* CodeOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::NegativeFound:
            return "negative_found";
        case Outcome::PositiveMissing:
            return "positive_missing";
        case Outcome::NotDownloaded:
            break;
    }
    return "not_downloaded";
}

// found is set only for NegativeFound, so only that case reads it; a NotDownloaded outcome is
// written as 404.
std::string ResultText(const Verdict& verdict, const TestEntry& test) {
    switch (verdict.outcome) {
        case Outcome::Ok:
            return "OK";
        case Outcome::NegativeFound:
            return "Error String Found:" + TextOf(test, verdict.found);
        case Outcome::PositiveMissing:
            return "Bad - Test String text Not Found";
        case Outcome::NotDownloaded:
            break;
    }
    return "404";
}

}  // namespace run
