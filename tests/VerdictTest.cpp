// The verdict on a page, decided from the page's bytes and the test's texts alone: no server, no
// window.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/Status.h"
#include "run/Verdict.h"
#include "ui/RowResult.h"

using run::Outcome;
using run::TestText;
using run::Verdict;

namespace {

// The exact result text for a PositiveMissing verdict. ResultByTheRule returns it when no other
// branch matches, so the table and the random test share one spelling.
constexpr const char* kMissing = "Bad - Test String text Not Found";

// One row of the table: the page bytes, the test whose texts are searched, the whole Verdict that
// run::Judge should return and the string that run::ResultText should make from it. The name is
// streamed into every expectation, so a failure says which row broke.
struct VerdictCase {
    const char* name;
    std::string page;
    TestEntry test;  // only the four texts matter
    Verdict expected;
    std::string resultText;
};

// Builds a TestEntry whose four texts are POS1, POS2, NEG1 and NEG2, in that order. The negatives
// default to empty, and an empty text is never looked for.
TestEntry Texts(std::string pos1, std::string pos2, std::string neg1 = "", std::string neg2 = "") {
    return {"t", "u", std::move(pos1), std::move(pos2), std::move(neg1), std::move(neg2), ""};
}

// Expected verdict when no negative text is on the page and the positive texts pass: no text is
// named, the offset is 0, and neither missing flag is set.
Verdict Ok() {
    return {Outcome::Ok, TestText::None, 0, false, false};
}
// Expected verdict naming the negative text found and the byte offset of its first occurrence. The
// missing flags stay false, because a negative finding decides the verdict before the positives
// are judged (see NegBeatsMissingPos).
Verdict Found(TestText which, std::size_t at) {
    return {Outcome::NegativeFound, which, at, false, false};
}
// Expected verdict for positive texts that do not pass. BothPosEmpty expects Missing(false,
// false): neither text is missing, yet with nothing to look for the test still fails.
Verdict Missing(bool pos1, bool pos2) {
    return {Outcome::PositiveMissing, TestText::None, 0, pos1, pos2};
}

// Five bytes with a NUL in the middle. The length is given explicitly because the const char*
// constructor would stop at the NUL and keep only "ab". With it, "cd" is found at byte 3 and the
// "Fatal" appended in NegAfterNul at byte 5.
const std::string kNul("ab\0cd", 5);

// Offsets traced: in "all is Fatal", "Fatal" starts at byte 7. In "Oops, Fatal", NEG1 "Fatal" at
// byte 6 is named although NEG2 "Oops" occurs earlier at byte 0, so which text is named follows
// NEG1-before-NEG2, not position on the page.
const std::vector<VerdictCase> kCases{
    {"BothPosInOrder", "Welcome to the shop", Texts("Welcome", "shop"), Ok(), "OK"},
    {"BothPosReversedOnPage", "the shop says Welcome", Texts("Welcome", "shop"), Ok(), "OK"},
    {"OnlyPos1Given", " Welcome", Texts("Welcome", ""), Ok(), "OK"},
    {"OnlyPos2Given", "a shop", Texts("", "shop"), Ok(), "OK"},
    {"Pos1Missing", "the shop", Texts("Welcome", "shop"), Missing(true, false), kMissing},
    {"Pos2Missing", "Welcome", Texts("Welcome", "shop"), Missing(false, true), kMissing},
    {"BothPosMissing", "nothing", Texts("Welcome", "shop"), Missing(true, true), kMissing},
    {"OnlyPos2GivenAndMissing", "Welcome", Texts("", "shop"), Missing(false, true), kMissing},
    {"BothPosEmpty", "anything at all", Texts("", ""), Missing(false, false), kMissing},
    {"LetterCaseCounts", "welcome", Texts("Welcome", ""), Missing(true, false), kMissing},
    {"PosAtByteZero", "Welcome", Texts("Welcome", ""), Ok(), "OK"},
    {"PosEndsAtLastByte", "say Welcome", Texts("Welcome", ""), Ok(), "OK"},
    {"OneBytePosAtLastByte", "abcz", Texts("z", ""), Ok(), "OK"},
    {"PosOneByteTooLong", "Welcom", Texts("Welcome", ""), Missing(true, false), kMissing},
    {"EmptyPage", "", Texts("Welcome", ""), Missing(true, false), kMissing},
    {"EmptyPageNoTexts", "", Texts("", ""), Missing(false, false), kMissing},
    {"Neg1AtByteZero", "Fatal error", Texts("", "", "Fatal"), Found(TestText::Neg1, 0),
     "Error String Found:Fatal"},
    {"Neg2AtLastByte", "all is Fatal", Texts("", "", "", "Fatal"), Found(TestText::Neg2, 7),
     "Error String Found:Fatal"},
    {"BothNegNamesNeg1", "Oops, Fatal", Texts("", "", "Fatal", "Oops"), Found(TestText::Neg1, 6),
     "Error String Found:Fatal"},
    {"NegFirstOccurrence", "x Fatal Fatal", Texts("", "", "Fatal"), Found(TestText::Neg1, 2),
     "Error String Found:Fatal"},
    {"NegBeatsPassingPos", "Welcome Fatal", Texts("Welcome", "", "Fatal"), Found(TestText::Neg1, 8),
     "Error String Found:Fatal"},
    {"NegBeatsMissingPos", "Fatal", Texts("Welcome", "shop", "", "Fatal"), Found(TestText::Neg2, 0),
     "Error String Found:Fatal"},
    {"EmptyNegsNeverFound", "Welcome", Texts("Welcome", "", "", ""), Ok(), "OK"},
    {"NegAbsent", "Welcome", Texts("Welcome", "", "Fatal", "Oops"), Ok(), "OK"},
    {"PosAfterNul", kNul, Texts("cd", ""), Ok(), "OK"},
    {"PosHoldingNul", kNul, Texts(std::string("b\0c", 3), ""), Ok(), "OK"},
    {"NegAfterNul", kNul + "Fatal", Texts("ab", "", "Fatal"), Found(TestText::Neg1, 5),
     "Error String Found:Fatal"},
    {"NulPageNulText", std::string(3, '\0'), Texts(std::string(1, '\0'), ""), Ok(), "OK"},
    {"NegWithMarkupNamedAsIs", "<b>&amp;</b>", Texts("", "", "<b>&amp;"), Found(TestText::Neg1, 0),
     "Error String Found:<b>&amp;"},
};

// Each field is compared on its own, so a failure names both the row and the field. ResultText is
// given the test as well, because the NegativeFound text ends with the negative text itself.
TEST(VerdictTest, JudgesEachPageAndNamesTheResult) {
    for (const VerdictCase& c : kCases) {
        const Verdict v = run::Judge(c.page, c.test);
        EXPECT_EQ(v.outcome, c.expected.outcome) << c.name;
        EXPECT_EQ(v.found, c.expected.found) << c.name;
        EXPECT_EQ(v.foundAt, c.expected.foundAt) << c.name;
        EXPECT_EQ(v.pos1Missing, c.expected.pos1Missing) << c.name;
        EXPECT_EQ(v.pos2Missing, c.expected.pos2Missing) << c.name;
        EXPECT_EQ(run::ResultText(v, c.test), c.resultText) << c.name;
    }
}

// The not-downloaded verdict takes no page and no texts. The loop checks that "404" comes out both
// for a test with no texts and for one with all four.
TEST(VerdictTest, APageNotDownloadedIs404WhateverTheTest) {
    for (const TestEntry& test : {Texts("", ""), Texts("Welcome", "shop", "Fatal", "Oops")}) {
        EXPECT_EQ(run::NotDownloaded().outcome, Outcome::NotDownloaded);
        EXPECT_EQ(run::ResultText(run::NotDownloaded(), test), "404");
    }
}

TEST(VerdictTest, EachOutcomeHasItsKindInTheList) {
    // The window holds a test to no limit: its status is its outcome's group.
    const auto kindOf = [](Outcome outcome) { return ui::ToneOf(run::StatusOf(outcome, {})); };
    EXPECT_EQ(kindOf(Outcome::Ok), platform::RowTone::Good);
    // Both ways of failing share the Bad tone, while a page that never arrived gets its own
    // Unreachable tone.
    EXPECT_EQ(kindOf(Outcome::NegativeFound), platform::RowTone::Bad);
    EXPECT_EQ(kindOf(Outcome::PositiveMissing), platform::RowTone::Bad);
    EXPECT_EQ(kindOf(Outcome::NotDownloaded), platform::RowTone::Unreachable);
}

/// The rule as the page check has always put it: present means not empty and found; NEG1, then
/// NEG2, then one of three ways for the positive texts to pass.
std::string ResultByTheRule(const std::string& page, const TestEntry& t) {
    // An empty text is never present. std::string::find("") returns 0 on any page, so without the
    // empty check an unset NEG1 would fire on every page.
    const auto present = [&](const std::string& s) {
        return !s.empty() && page.find(s) != std::string::npos;
    };
    // NEG1 is checked before NEG2, which is why BothNegNamesNeg1 names "Fatal" although "Oops"
    // comes first on the page.
    if (present(t.neg1))
        return "Error String Found:" + t.neg1;
    if (present(t.neg2))
        return "Error String Found:" + t.neg2;
    const bool p1 = present(t.pos1);
    const bool p2 = present(t.pos2);
    // Example: POS1 "Welcome" is found and POS2 "shop" is not. Then p1 && p2 fails, and neither
    // text is empty, so the result is kMissing. With both texts empty, no clause holds, which
    // gives kMissing as in BothPosEmpty.
    if ((p1 && p2) || (t.pos1.empty() && p2) || (p1 && t.pos2.empty()))
        return "OK";
    return kMissing;
}

TEST(VerdictTest, AgreesWithTheRuleOnManySmallPages) {
    // Pages and texts over three letters and NUL, so that texts are often found, often not,
    // and sometimes empty; the seed is fixed, so every run judges the same cases.
    std::mt19937 random(18);
    const auto text = [&](std::size_t maxLength) {
        // The length runs from 0 to maxLength, so with maxLength 3 about a quarter of the texts
        // are empty.
        std::string s(random() % (maxLength + 1), 'a');
        for (char& c : s)
            c = "ab\0c"[random() % 4];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string page = text(12);
        const TestEntry test = Texts(text(3), text(3), text(3), text(3));
        const Verdict v = run::Judge(page, test);
        // ASSERT stops at the first disagreement instead of flooding 20000 failures. PrintToString
        // shows the page with its NUL bytes visible.
        ASSERT_EQ(run::ResultText(v, test), ResultByTheRule(page, test))
            << ::testing::PrintToString(page);
        if (v.outcome == Outcome::NegativeFound) {
            // foundAt must be the first occurrence of the named text, which is what page.find
            // returns.
            ASSERT_EQ(page.find(run::TextOf(test, v.found)), v.foundAt);
        }
    }
}

}  // namespace
