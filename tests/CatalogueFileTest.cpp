// The catalogue file "sq.dat" through the window's start-up and destruction: its bytes, the
// reading rules, exact round trips, and failed saves that keep the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "catalogue/CatalogueFormat.h"
#include "platform/TextFile.h"
#include "tests/support/Fixture.h"

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

// Second on top, First below it with the POS1 Welcome, saved.
const std::string kExample =
    "CREATOR=SITEQUILL 1.0\r\n"
    "TITLE=First\r\nURL=\r\nPOS1=Welcome\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n"
    "\r\n"
    "TITLE=Second\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n";
// Entry initialisers fill title, URL, POS1, POS2, NEG1, NEG2 and DESC in that order. kFirst
// therefore matches the first block of kExample, with POS1 Welcome, and kSecond is a title alone.
const Entry kFirst{"First", "", "Welcome"};
const Entry kSecond{"Second"};

// Names gives the bare file names in a directory. The tests use it to show that a save left no
// temporary or extra file beside the catalogue.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class CatalogueFileTest : public DialogTest {
protected:
    /// What a fresh start of the program in the same directory shows: its rows, top first.
    std::vector<Entry> RowsAfterRestart() {
        // A second window with its own in-memory backend reads sq.dat as a new start would. It
        // shares only the current directory with the window under test, and it must show no box
        // and a count matching its rows.
        platform::MemoryBackend other{res::IDC_TEST_LIST};
        CSitequillDlg window;
        window.SetBackend(&other);
        window.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
        EXPECT_TRUE(other.boxes.empty());
        std::vector<Entry> rows;
        for (const auto& row : other.list.Rows())
            rows.push_back(FromRow(row));
        EXPECT_EQ(other.controls[res::IDC_TEST_COUNT], std::to_string(rows.size()));
        return rows;
    }

    // A failed save shows exactly this box, once: "Save to File" under the caption "Error Writing
    // File", with an OK button only.
    void ExpectErrorBoxOnce() {
        ASSERT_EQ(backend.boxes.size(), 1u);
        EXPECT_EQ(backend.boxes[0].text, "Save to File");
        EXPECT_EQ(backend.boxes[0].caption, "Error Writing File");
        EXPECT_EQ(backend.boxes[0].type, platform::MB_OK);
    }
};

// Second is added last, so it is on top, yet the file lists First first as kExample shows: the
// save writes the list from bottom to top. After closing, the list keeps its order, the boxes are
// empty and the list is redrawn.
TEST_F(CatalogueFileTest, SavesTheExampleByteForByteAndKeepsTheList) {
    Open();
    Add(kFirst);
    Add(kSecond);
    Close();
    EXPECT_EQ(ReadBytes("sq.dat"), kExample);
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(Rows(), (std::vector<Entry>{kSecond, kFirst})) << "the save restores the order";
    EXPECT_EQ(Boxes(), Entry{});
    EXPECT_TRUE(backend.list.redraw);
}

// The file's last entry ends up on top, the reverse of the order the save writes. A save followed
// by a load therefore gives back the same list.
TEST_F(CatalogueFileTest, LoadsTheExampleAsSecondOverFirstWithEmptyBoxes) {
    WriteBytes("sq.dat", kExample);
    Type(Entry{});
    Open();
    EXPECT_EQ(Rows(), (std::vector<Entry>{kSecond, kFirst}));
    EXPECT_EQ(Boxes(), Entry{});
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "2");
    EXPECT_TRUE(backend.boxes.empty());
}

// Each ClickRow(0) marks the current top row before Remove. With both rows gone, the close writes
// a file of zero bytes rather than a creator line, and a restart reads it as an empty list.
TEST_F(CatalogueFileTest, AnEmptyListSavesAnEmptyFile) {
    WriteBytes("sq.dat", kExample);
    Open();
    for (int i = 0; i < 2; ++i) {
        ClickRow(0);
        Click(res::IDC_REMOVE);
    }
    Close();
    EXPECT_TRUE(fs::exists("sq.dat"));
    EXPECT_EQ(ReadBytes("sq.dat"), "");
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_TRUE(RowsAfterRestart().empty());
}

struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::vector<Entry> rows;          // top first, so the file's last entry comes first
};

// PrintTo makes gtest show a case by its name instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadingRulesTest : public CatalogueFileTest,
                         public ::testing::WithParamInterface<ReadCase> {};

// Each case is read twice, through the window's start-up and through ParseCatalogue directly, so
// the two must agree. A missing file reads as "" and is then created empty.
TEST_P(ReadingRulesTest, LoadsTheRowsThatTheRulesGive) {
    const ReadCase& c = GetParam();
    if (c.file)
        WriteBytes("sq.dat", *c.file);
    Open();
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(catalogue::ParseCatalogue(c.file.value_or("")), c.rows);
    EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], std::to_string(c.rows.size()));
    EXPECT_EQ(Boxes(), Entry{});
    EXPECT_TRUE(backend.boxes.empty());
    if (!c.file) {
        EXPECT_TRUE(fs::is_regular_file("sq.dat")) << "a missing file is created";
        EXPECT_EQ(ReadBytes("sq.dat"), "");
    }
}

// In MissingKeysTakeTheEntryBefore, B has no NEG2 line and so keeps A's "n". In KeyWithoutEquals,
// the bare URL line gives B an empty URL instead of A's "u". In
// EmptyTitleIsNoEntryButPassesItsFieldsOn, neither "TITLE=" nor "TITLE" makes a row, yet the URL
// and POS1 after them go to B. CtrlZEndsTheInput stops at the 0x1a byte, so C is never read and
// B's URL ends at "u".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRulesTest,
    ::testing::Values(
        ReadCase{"CrLf",
                 "TITLE=A\r\nURL=u\r\nPOS1=p\r\nPOS2=q\r\nNEG1=n\r\nNEG2=m\r\nDESC=d\r\n",
                 {{"A", "u", "p", "q", "n", "m", "d"}}},
        ReadCase{"LfOnly",
                 "TITLE=A\nURL=u\nPOS1=p\nPOS2=q\nNEG1=n\nNEG2=m\nDESC=d\n",
                 {{"A", "u", "p", "q", "n", "m", "d"}}},
        ReadCase{"EqualsInsideAValue", "TITLE=a=b\r\nPOS1=x==y=\r\n", {{"a=b", "", "x==y="}}},
        ReadCase{"KeysComparedExactly",
                 "TITLE=A\r\ntitle=B\r\nurl=x\r\nURL =y\r\n URL=z\r\nPOS1:w\r\nDESCRIPTION=v\r\n",
                 {{"A"}}},
        ReadCase{"KeyWithoutEquals", "TITLE=A\r\nURL=u\r\nTITLE=B\r\nURL\r\n", {{"B"}, {"A", "u"}}},
        ReadCase{"MissingKeysTakeTheEntryBefore",
                 "TITLE=A\r\nNEG2=n\r\nDESC=d\r\nTITLE=B\r\nDESC=e\r\n",
                 {{"B", "", "", "", "", "n", "e"}, {"A", "", "", "", "", "n", "d"}}},
        ReadCase{"EmptyTitleIsNoEntryButPassesItsFieldsOn",
                 "TITLE=A\r\nTITLE=\r\nURL=u\r\nTITLE\r\nPOS1=p\r\nTITLE=B\r\n",
                 {{"B", "u", "p"}, {"A"}}},
        ReadCase{"KeysBeforeTheFirstTitle", "URL=u\r\nPOS1=p\r\nTITLE=A\r\n", {{"A", "u", "p"}}},
        ReadCase{"CtrlZEndsTheInput",
                 "TITLE=A\r\nTITLE=B\r\nURL=u\x1a"
                 "v\r\nTITLE=C\r\n",
                 {{"B", "u"}, {"A"}}},
        ReadCase{"CtrlZAtALineStart", "TITLE=A\r\n\x1aTITLE=C\r\n", {{"A"}}},
        ReadCase{"LastLineWithoutLineEnd",
                 "TITLE=A\r\nDESC=a\r\nTITLE=New test",
                 {{"New test", "", "", "", "", "", "a"}, {"A", "", "", "", "", "", "a"}}},
        ReadCase{"LastDescWithoutLineEnd",
                 "TITLE=A\r\nDESC=a\r\nTITLE=B\r\nDESC=x",
                 {{"B", "", "", "", "", "", "x"}, {"A", "", "", "", "", "", "a"}}},
        ReadCase{"BlanksKept",
                 "TITLE= A \t\r\nURL=\tu \r\nPOS1=  \r\nTITLE=   \r\n",
                 {{"   ", "\tu ", "  "}, {" A \t", "\tu ", "  "}}},
        ReadCase{"StrayCrKept", "TITLE=A\rB\r\nURL=u\r\r\nPOS1=p\r", {{"A\rB", "u\r", "p\r"}}},
        ReadCase{"NonAsciiBytes",
                 "TITLE=caf\xc3\xa9\r\nURL=\xff\xfe\x80\r\n",
                 {{"caf\xc3\xa9", "\xff\xfe\x80"}}},
        ReadCase{"OtherCreatorLine", "CREATOR=SOMETHING ELSE 9\r\nTITLE=A\r\n", {{"A"}}},
        ReadCase{"NoCreatorLineAndExtraEmptyLines",
                 "\r\nTITLE=A\r\n\r\n\r\nTITLE=B\r\n\r\n",
                 {{"B"}, {"A"}}},
        ReadCase{"CreatorLineOnly", "CREATOR=SITEQUILL 1.0\r\n", {}}, ReadCase{"ZeroBytes", "", {}},
        ReadCase{"MissingFile", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts include blanks at either end, tabs, lone CRs, bytes that are not UTF-8, and values
// that look like key or creator lines. All must come back unchanged through a restart and through
// ParseCatalogue. FormatCatalogue of the parsed rows must then reproduce the saved bytes exactly.
TEST_F(CatalogueFileTest, SaveAndLoadGiveBackEveryRowExactly) {
    const std::vector<Entry> added{
        {" lead", "trail ", " both ", "\ttab\t", "a=b", "=", "URL=x"},
        {"   ", "", "", "", "", "", " "},
        {"caf\xc3\xa9", "\xff\xfe", "\x80\x81", "TITLE=Other", "NEG1=", "CREATOR=SITEQUILL 1.0",
         ""},
        {"cr\r", "a\rb", "\r", "", "", "", ""},
        {"Plain", "http://127.0.0.1/", "", "", "", "", ""},
    };
    Open();
    for (const Entry& e : added)
        Add(e);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), added.size());
    Close();
    const std::string saved = ReadBytes("sq.dat");

    EXPECT_EQ(RowsAfterRestart(), rows);
    const std::vector<TestEntry> parsed = catalogue::ParseCatalogue(saved);
    EXPECT_EQ(parsed, rows);
    EXPECT_EQ(catalogue::FormatCatalogue(parsed), saved);

    // A second save of what was loaded writes the same bytes.
    CSitequillDlg again;
    platform::MemoryBackend againBackend{res::IDC_TEST_LIST};
    again.SetBackend(&againBackend);
    again.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    // A window opened and destroyed with no edits saves again. Its bytes must equal the first
    // save, so load-then-save is stable.
    again.Dispatch(platform::Message::Plain(platform::WM_DESTROY));
    EXPECT_EQ(ReadBytes("sq.dat"), saved);
}

// sq.dat is a symbolic link into store, and the save goes through it. The link survives, the
// target keeps owner read/write and group read, and store gains no second file. ClickRow(1) marks
// First, so only Second is left.
TEST_F(CatalogueFileTest, SavingThroughALinkKeepsTheLinkAndThePermissions) {
    fs::create_directory("store");
    WriteBytes("store/catalogue.dat", kExample);
    const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions("store/catalogue.dat", perms);
    fs::create_symlink("store/catalogue.dat", "sq.dat");

    Open();
    EXPECT_EQ(Rows(), (std::vector<Entry>{kSecond, kFirst}));
    ClickRow(1);
    Click(res::IDC_REMOVE);
    Close();

    EXPECT_TRUE(backend.boxes.empty());
    ASSERT_TRUE(fs::is_symlink("sq.dat"));
    EXPECT_EQ(fs::read_symlink("sq.dat"), "store/catalogue.dat");
    EXPECT_EQ(fs::status("store/catalogue.dat").permissions(), perms);
    EXPECT_EQ(ReadBytes("store/catalogue.dat"),
              "CREATOR=SITEQUILL 1.0\r\n"
              "TITLE=Second\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n");
    EXPECT_EQ(Names("store"), std::set<std::string>{"catalogue.dat"});
}

struct SaveFailure {
    const char* name;
    std::function<void()> beforeOpen;   // as an ordinary user owning the directory and sq.dat
    std::function<void()> beforeClose;  // likewise
    bool fails;
};

void PrintTo(const SaveFailure& c, std::ostream* os) {
    *os << c.name;
}

// TearDown clears any injected write failure even when a test stops early, so it cannot carry over
// into later tests.
class SaveFailureTest : public CatalogueFileTest,
                        public ::testing::WithParamInterface<SaveFailure> {
protected:
    void TearDown() override { platform::SetWriteFailureForTesting(std::nullopt); }
};

// The directory and sq.dat are handed to an ordinary user, and the window runs while a
// WithoutPrivilege object lives, so the permission changes really deny access. Each fault is set
// up after the rows are read and before Close, so it hits only the save. The write failure is
// cleared right after Close so the later checks read normally.
TEST_P(SaveFailureTest, KeepsTheOldFileAndSaysSoOnce) {
    const SaveFailure& c = GetParam();
    WriteBytes("sq.dat", kExample);
    WithoutPrivilege::GiveToUser(".");
    WithoutPrivilege::GiveToUser("sq.dat");
    {
        WithoutPrivilege user;
        if (c.beforeOpen)
            c.beforeOpen();
        Open();
        Add(Titled("New", "http://127.0.0.1/new"));
        const auto rows = Rows();
        if (c.beforeClose)
            c.beforeClose();
        Close();
        platform::SetWriteFailureForTesting(std::nullopt);
        EXPECT_EQ(Rows(), rows);
        EXPECT_EQ(Boxes(), Entry{});
        EXPECT_TRUE(backend.list.redraw);
    }
    // Checked after the user scope ends: whether the save worked or not, sq.dat is the only name
    // in the directory.
    EXPECT_EQ(Names("."), std::set<std::string>{"sq.dat"}) << "no temporary file is left";
    if (c.fails) {
        ExpectErrorBoxOnce();
        EXPECT_EQ(ReadBytes("sq.dat"), kExample);
    } else {
        EXPECT_TRUE(backend.boxes.empty());
        EXPECT_EQ(RowsAfterRestart().front(), Titled("New", "http://127.0.0.1/new"));
    }
}

// The count given to SetWriteFailureForTesting is where writing fails: 0 fails at once, and half
// of kExample's length fails part way. A read-only directory alone still lets sq.dat be rewritten
// in place, but adding a part-way write failure makes the save fail, and the old bytes must
// remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailureTest,
    ::testing::Values(
        SaveFailure{"NoFault", nullptr, nullptr, false},
        // No new file may be made there, but sq.dat itself may be written: it is, in place.
        SaveFailure{"ReadOnlyDirectory", nullptr,
                    [] { fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec); },
                    false},
        SaveFailure{"ReadOnlyDirectoryAndDiskFull", nullptr,
                    [] {
                        fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
                        platform::SetWriteFailureForTesting(kExample.size() / 2);
                    },
                    true},
        SaveFailure{"FirstWriteFails", nullptr, [] { platform::SetWriteFailureForTesting(0); },
                    true},
        SaveFailure{"WriteFailsPartWay", nullptr,
                    [] { platform::SetWriteFailureForTesting(kExample.size() / 2); }, true},
        SaveFailure{"ReadOnlyFile", nullptr,
                    [] { fs::permissions("sq.dat", fs::perms::owner_read); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The save rewrites the shared file in place, so both names still name one file with a link count
// of 2. The new entry is appended after a blank line, and no third name appears.
TEST_F(CatalogueFileTest, AHardLinkedCatalogueKeepsItsLinkAndBothNamesGetTheNewBytes) {
    WriteBytes("sq.dat", kExample);
    fs::create_hard_link("sq.dat", "copy.dat");
    Open();
    Add(Titled("New", "http://127.0.0.1/new"));
    Close();
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(fs::hard_link_count("sq.dat"), 2u);
    EXPECT_TRUE(fs::equivalent("sq.dat", "copy.dat"));
    const std::string saved = ReadBytes("sq.dat");
    EXPECT_EQ(saved, kExample +
                         "\r\nTITLE=New\r\nURL=http://127.0.0.1/new\r\nPOS1=\r\nPOS2=\r\n"
                         "NEG1=\r\nNEG2=\r\nDESC=\r\n");
    EXPECT_EQ(Names("."), (std::set<std::string>{"copy.dat", "sq.dat"}));
}

// With write-only permission the catalogue cannot be read. Start-up shows one box and an empty
// list, and the close neither saves over the file nor shows a second box. Read permission is given
// back inside the scope so the final check can read the unchanged bytes.
TEST_F(CatalogueFileTest, AnUnreadableCatalogueIsReportedAtStartUpAndLeftAsItWas) {
    WriteBytes("sq.dat", kExample);
    WithoutPrivilege::GiveToUser(".");
    WithoutPrivilege::GiveToUser("sq.dat");
    {
        WithoutPrivilege user;
        fs::permissions("sq.dat", fs::perms::owner_write);
        Open();
        ASSERT_EQ(backend.boxes.size(), 1u);
        EXPECT_EQ(backend.boxes[0].text,
                  "The catalogue sq.dat cannot be read.\nThe list starts empty, and sq.dat will "
                  "be left as it is.");
        EXPECT_EQ(backend.boxes[0].caption, "Error Reading File");
        EXPECT_EQ(backend.boxes[0].type, platform::MB_OK);
        EXPECT_TRUE(Rows().empty());
        EXPECT_EQ(backend.controls[res::IDC_TEST_COUNT], "0");

        Add(Titled("New"));
        Close();
        EXPECT_EQ(backend.boxes.size(), 1u) << "no second message when the window closes";
        fs::permissions("sq.dat", fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(ReadBytes("sq.dat"), kExample);
    EXPECT_EQ(Names("."), std::set<std::string>{"sq.dat"});
}

TEST_F(CatalogueFileTest, ALinkToNowhereIsReportedAtStartUpAndKept) {
    // Its target may be on a disk that is not mounted yet: the link is neither followed to make
    // a file nor replaced by the list when the window closes.
    fs::create_symlink("gone/sq.dat", "sq.dat");
    // The dangling link gets the same single start-up box as an unreadable file, and the close
    // neither follows it to create a file nor replaces it.
    Open();
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text,
              "The catalogue sq.dat cannot be read.\nThe list starts empty, and sq.dat will be "
              "left as it is.");
    EXPECT_EQ(backend.boxes[0].caption, "Error Reading File");
    Add(Titled("New"));
    Close();
    EXPECT_EQ(backend.boxes.size(), 1u) << "no second message when the window closes";
    EXPECT_TRUE(fs::is_symlink("sq.dat"));
    EXPECT_EQ(fs::read_symlink("sq.dat"), "gone/sq.dat");
    EXPECT_EQ(Names("."), std::set<std::string>{"sq.dat"});
}

}  // namespace
