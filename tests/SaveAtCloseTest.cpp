// The catalogue that cannot be saved as the window closes: the window stays and offers to try
// again, to save elsewhere or to quit without it (asked once more); the end of the session keeps
// the list in the recovery file, which the next start in the folder offers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Recovery.h"
#include "tests/support/Fixture.h"

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

// The buttons of the box shown when a save at close fails, in order. The k constants below are
// indices into this list, and kClosed stands for the box being shut without pressing any button.
// The box for an unread catalogue shows only the last two buttons, so there index 0 is Save As.
const std::vector<std::string> kChoices{"Try Again", "Save As...", "Quit Without Saving"};
constexpr int kTryAgain = 0;
constexpr int kSaveAs = 1;
constexpr int kQuitWithout = 2;
constexpr int kClosed = -1;
// The yes/no question asked after Quit Without Saving. A No leads back to the box of choices.
constexpr const char* kQuitQuestion =
    "Quit without saving the catalogue?\nThe tests added or changed since it was last saved "
    "will be lost.";
// The exact bytes, with CRLF line ends, of a catalogue that holds only the test OpenAndAdd adds.
// Every save that works in these tests is checked against it.
const std::string kSaved =
    "CREATOR=SITEQUILL 1.0\r\nTITLE=Added\r\nURL=http://127.0.0.1/added\r\nPOS1=\r\nPOS2=\r\n"
    "NEG1=\r\nNEG2=\r\nDESC=\r\n";

/// The working folder and its catalogue made read-only, and the process bound by that, while it
/// lives.
class ReadOnlyFolder {
public:
    // Ownership of the folder and of sq.dat passes to the user first. Then both lose their write
    // bits (0444 for the file, 0555 for the folder), and only then is the WithoutPrivilege made,
    // so the process is bound by those modes while this object lives.
    ReadOnlyFolder() {
        WithoutPrivilege::GiveToUser(".");
        WithoutPrivilege::GiveToUser("sq.dat");
        fs::permissions("sq.dat", fs::perms(0444));
        fs::permissions(".", fs::perms(0555));
        m_user = std::make_unique<WithoutPrivilege>();
    }
    ~ReadOnlyFolder() { Lift(); }
    // This may run more than once: the null check makes the destructor do nothing after a test has
    // lifted early. The privilege object goes first, then the modes return to 0755 and 0644, in
    // the reverse order of the constructor.
    void Lift() {
        if (!m_user)
            return;
        m_user.reset();
        fs::permissions(".", fs::perms(0755));
        fs::permissions("sq.dat", fs::perms(0644));
    }

private:
    std::unique_ptr<WithoutPrivilege> m_user;
};

class SaveAtCloseTest : public DialogTest {
protected:
    SaveAtCloseTest() {
        // Recovery files go to the scratch folder, never the user's own.
        const char* old = std::getenv("XDG_STATE_HOME");
        // When the variable is unset, m_oldState stays empty, and the destructor then unsets the
        // variable instead of setting it to an empty value.
        if (old)
            m_oldState = old;
        fs::create_directory("state");
        WithoutPrivilege::GiveToUser("state");
        ::setenv("XDG_STATE_HOME", (dir.Path() / "state").c_str(), 1);
        // A folder that the user may write in while the working folder is read-only.
        fs::create_directory("elsewhere");
        WithoutPrivilege::GiveToUser("elsewhere");
    }
    ~SaveAtCloseTest() override {
        if (m_oldState)
            ::setenv("XDG_STATE_HOME", m_oldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }

    /// Opens the window on an empty catalogue and adds one test.
    void OpenAndAdd() {
        Open();
        Add(Titled("Added", "http://127.0.0.1/added"));
    }
    std::string CataloguePath() const { return (dir.Path() / "sq.dat").string(); }
    // The recovery file sits at XDG_STATE_HOME/sitequill/, under the name RecoveryFileName derives
    // from the working folder.
    std::string RecoveryPath() const {
        return (dir.Path() / "state" / "sitequill" /
                catalogue::RecoveryFileName(dir.Path().string()))
            .string();
    }
    // The window counts as ended once the backend has recorded any end result.
    bool Ended() const { return !backend.endResults.empty(); }

    std::optional<std::string> m_oldState;
};

TEST_F(SaveAtCloseTest, AReadOnlyFolderKeepsTheWindowAndNamesTheFileAndTheReason) {
    OpenAndAdd();
    ReadOnlyFolder readOnly;
    // The first box is answered Try Again, which writes into the still read-only folder and fails
    // again, so a second identical box appears. Closing that box (kClosed) leaves the window open.
    backend.choiceAnswers = {kTryAgain, kClosed};
    Click(platform::IDOK);
    // Lifting here, before the checks, lets the later Click save for real.
    readOnly.Lift();
    EXPECT_FALSE(Ended()) << "the window closed with a catalogue it could not save";
    ASSERT_EQ(backend.choices.size(), 2u) << "Try Again tries once more and says so again";
    for (const auto& choice : backend.choices) {
        EXPECT_EQ(choice.caption, "Error Writing File");
        // The text in brackets is the system's reason for the failed write, here a permission
        // error.
        EXPECT_EQ(choice.text, "Save to File\n\nThe catalogue could not be written to:\n" +
                                   CataloguePath() +
                                   "\n(Permission denied)\n\nThe list holds tests that are not "
                                   "saved. Try again, save the catalogue to another file, or "
                                   "quit without saving it.");
        EXPECT_EQ(choice.buttons, kChoices);
    }
    // No plain message box is shown beside the boxes of choices.
    EXPECT_TRUE(backend.boxes.empty());
    EXPECT_EQ(ReadBytes("sq.dat"), "");
    // Once the folder may be written again, Quit saves and closes.
    Click(platform::IDOK);
    EXPECT_TRUE(Ended());
    Close();
    EXPECT_EQ(ReadBytes("sq.dat"), kSaved);
    // The save that works shows no further box of choices.
    EXPECT_EQ(backend.choices.size(), 2u);
}

/// A way through the box after a failed save, and where it ends.
struct CloseCase {
    const char* name;
    // Answers to the successive boxes of choices, taken in order.
    std::vector<int> choices;
    std::vector<std::string> files;  ///< what the file chooser answers, in order ("": none)
    std::vector<int> questions;      ///< answers to "Quit without saving?"
    // Whether the window ends after the last answer.
    bool ended;
    std::size_t boxesOfChoices;
    const char* savedAs;  ///< the file that holds the catalogue afterwards (nullptr: none)
};

// Makes gtest print only the case name in failure messages, not the raw fields.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseChoiceTest : public SaveAtCloseTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseChoiceTest, NothingIsLostWithoutTheUsersWord) {
    const CloseCase& c = GetParam();
    OpenAndAdd();
    {
        // The block ends ReadOnlyFolder before the checks, so the reads and Close below run with
        // the folder writable again.
        ReadOnlyFolder readOnly;
        backend.choiceAnswers.assign(c.choices.begin(), c.choices.end());
        backend.chosenFiles.assign(c.files.begin(), c.files.end());
        backend.answers.assign(c.questions.begin(), c.questions.end());
        Click(platform::IDOK);
    }
    EXPECT_EQ(Ended(), c.ended);
    EXPECT_EQ(backend.choices.size(), c.boxesOfChoices);
    EXPECT_EQ(backend.fileChoosers.size(), c.files.size());
    EXPECT_EQ(backend.unansweredQuestions, 0);
    ASSERT_EQ(backend.boxes.size(), c.questions.size());
    for (const auto& box : backend.boxes) {
        EXPECT_EQ(box.text, kQuitQuestion);
        EXPECT_EQ(box.type,
                  platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_ICONEXCLAMATION);
    }
    // sq.dat stays empty on every path, even when the list went elsewhere or was dropped.
    EXPECT_EQ(ReadBytes("sq.dat"), "");
    if (c.savedAs) {
        EXPECT_EQ(ReadBytes(c.savedAs), kSaved);
    }
    // Once ended, Close must write nothing more and ask no further question.
    if (c.ended) {
        Close();
        EXPECT_EQ(ReadBytes("sq.dat"), "") << "nothing is written after the user's choice";
        EXPECT_EQ(backend.boxes.size(), c.questions.size());
    }
}

// A trace of ElsewhereFailsToo: Save As, then the chooser gives a path in a folder that does not
// exist, so the write fails and a second box appears. Try Again fails again without opening the
// chooser, so there is one chooser, and the third box is closed. That makes three boxes, and the
// window stays.
INSTANTIATE_TEST_SUITE_P(
    Ways, CloseChoiceTest,
    ::testing::Values(
        CloseCase{"BoxClosed", {kClosed}, {}, {}, false, 1, nullptr},
        CloseCase{
            "SavedElsewhere", {kSaveAs}, {"elsewhere/kept.dat"}, {}, true, 1, "elsewhere/kept.dat"},
        CloseCase{"ChooserCancelled", {kSaveAs, kClosed}, {""}, {}, false, 2, nullptr},
        CloseCase{"ElsewhereFailsToo",
                  {kSaveAs, kTryAgain, kClosed},
                  {"no-such-folder/kept.dat"},
                  {},
                  false,
                  3,
                  nullptr},
        CloseCase{
            "QuitWithoutThenNo", {kQuitWithout, kClosed}, {}, {platform::IDNO}, false, 2, nullptr},
        CloseCase{"QuitWithoutThenYes", {kQuitWithout}, {}, {platform::IDYES}, true, 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The second box names the file chosen, resolved against the working folder, with the system's
// reason.
TEST_F(SaveAtCloseTest, ASaveElsewhereThatFailsNamesThatFile) {
    OpenAndAdd();
    {
        ReadOnlyFolder readOnly;
        backend.choiceAnswers = {kSaveAs, kClosed};
        backend.chosenFiles = {"no-such-folder/kept.dat"};
        Click(platform::IDOK);
    }
    ASSERT_EQ(backend.choices.size(), 2u);
    EXPECT_NE(backend.choices[1].text.find("could not be written to:\n" +
                                           (dir.Path() / "no-such-folder/kept.dat").string() +
                                           "\n(No such file or directory)"),
              std::string::npos)
        << backend.choices[1].text;
}

// Here the list matches the file already on disk, so a failed save at Cancel loses nothing. The
// window then ends after a single plain error box and no choices.
TEST_F(SaveAtCloseTest, AFailedSaveThatLosesNothingClosesWithTheOldBox) {
    WriteBytes("sq.dat", kSaved);
    Open();
    {
        ReadOnlyFolder readOnly;
        Click(platform::IDCANCEL);
    }
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(backend.choices.empty());
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, "Save to File");
    EXPECT_EQ(backend.boxes[0].caption, "Error Writing File");
    Close();
    EXPECT_EQ(backend.boxes.size(), 1u) << "told once";
}

TEST_F(SaveAtCloseTest, AnUnreadCatalogueIsNotTriedAgainButMayBeSavedElsewhere) {
    // A folder named sq.dat makes the catalogue unreadable when the window opens.
    fs::create_directory("sq.dat");
    Open();
    ASSERT_EQ(backend.boxes.size(), 1u);  // it cannot be read
    Add(Titled("Added", "http://127.0.0.1/added"));
    backend.choiceAnswers = {0};  // Save As: there is no Try Again
    backend.chosenFiles = {"elsewhere/kept.dat"};
    Click(platform::IDOK);
    EXPECT_TRUE(Ended());
    ASSERT_EQ(backend.choices.size(), 1u);
    EXPECT_EQ(backend.choices[0].buttons,
              (std::vector<std::string>{"Save As...", "Quit Without Saving"}));
    EXPECT_NE(backend.choices[0].text.find("could not be read when the window opened"),
              std::string::npos);
    EXPECT_EQ(ReadBytes("elsewhere/kept.dat"), kSaved);
    // The unreadable sq.dat is never replaced.
    EXPECT_TRUE(fs::is_directory("sq.dat"));
}

/// What the next start does with the recovery file, by the answer to its box.
struct RecoveryCase {
    const char* name;
    // An index into {"Restore", "Discard"}, or kClosed for the box shut without a button.
    int answer;
    std::vector<std::string> titles;  ///< the list afterwards
    bool fileStays;                   ///< until the next save
};

void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionEndRecoveryTest : public SaveAtCloseTest,
                               public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(SessionEndRecoveryTest, KeepsTheListForTheNextStart) {
    const RecoveryCase& c = GetParam();
    WriteBytes("sq.dat",
               "CREATOR=SITEQUILL 1.0\r\nTITLE=Old\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\n"
               "NEG2=\r\nDESC=\r\n");
    OpenAndAdd();
    {
        ReadOnlyFolder readOnly;
        // A WM_CLOSE whose param is kCloseSessionEnding is the end of the session. The window asks
        // nothing and, with the folder read-only, the list ends up in the recovery file.
        platform::Message close = platform::Message::Plain(platform::WM_CLOSE);
        close.param = platform::kCloseSessionEnding;
        dlg.Dispatch(close);
    }
    EXPECT_TRUE(Ended()) << "the end of the session asks nothing";
    EXPECT_TRUE(backend.choices.empty());
    EXPECT_TRUE(backend.boxes.empty());
    Close();
    EXPECT_TRUE(backend.boxes.empty());
    ASSERT_TRUE(fs::exists(RecoveryPath()));
    // The recovery file holds the old test and the added one, separated by an empty line.
    EXPECT_EQ(ReadBytes(RecoveryPath()),
              "CREATOR=SITEQUILL 1.0\r\nTITLE=Old\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\n"
              "DESC=\r\n\r\nTITLE=Added\r\nURL=http://127.0.0.1/added\r\nPOS1=\r\nPOS2=\r\n"
              "NEG1=\r\nNEG2=\r\nDESC=\r\n");
    // Masked to the permission bits, the state folder must be the owner's alone (0700).
    EXPECT_EQ(fs::status(dir.Path() / "state" / "sitequill").permissions() & fs::perms::all,
              fs::perms::owner_all);

    // The next start in the folder.
    platform::MemoryBackend next{res::IDC_TEST_LIST};
    CSitequillDlg window;
    window.SetBackend(&next);
    next.choiceAnswers = {c.answer};
    window.Dispatch(platform::Message::Plain(platform::WM_INITDIALOG));
    ASSERT_EQ(next.choices.size(), 1u);
    EXPECT_EQ(next.choices[0].caption, "Unsaved Tests Found");
    EXPECT_NE(next.choices[0].text.find(RecoveryPath()), std::string::npos);
    EXPECT_EQ(next.choices[0].buttons, (std::vector<std::string>{"Restore", "Discard"}));
    std::vector<std::string> titles;
    for (const auto& row : next.list.Rows())
        titles.push_back(row[0]);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(next.controls[res::IDC_TEST_COUNT], std::to_string(c.titles.size()));
    // Right after the box, Restore and Later keep the file, while Discard has already deleted it.
    EXPECT_EQ(fs::exists(RecoveryPath()), c.fileStays);
    window.Dispatch(platform::Message::Command(platform::IDOK));
    window.Dispatch(platform::Message::Plain(platform::WM_DESTROY));
    // OK saves into the folder, now writable. After that and WM_DESTROY, the file remains only
    // when the start box was closed, so the restored list's file goes with that save.
    EXPECT_EQ(fs::exists(RecoveryPath()), c.answer == kClosed);
}

// Restore brings back the added test beside the old one, while Discard and Later start from the
// saved catalogue alone.
INSTANTIATE_TEST_SUITE_P(Answers, SessionEndRecoveryTest,
                         ::testing::Values(RecoveryCase{"Restore", 0, {"Added", "Old"}, true},
                                           RecoveryCase{"Discard", 1, {"Old"}, false},
                                           RecoveryCase{"Later", kClosed, {"Old"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecoveryFileName, TellsTheFolderAndNeverSharesOne) {
    // Each '/' is written as %2F.
    EXPECT_EQ(catalogue::RecoveryFileName("/home/ann/sites/shop"),
              "%2Fhome%2Fann%2Fsites%2Fshop.sq.dat");
    // Each '%' becomes %25, so "/a%2Fb" cannot give the same name as "/a/b".
    EXPECT_EQ(catalogue::RecoveryFileName("/a%2Fb"), "%2Fa%252Fb.sq.dat");
    EXPECT_NE(catalogue::RecoveryFileName("/a/b"), catalogue::RecoveryFileName("/a%2Fb"));
    // A long path is cut within the file systems' 255 bytes and told apart by a digest.
    const std::string longA = "/" + std::string(300, 'x') + "/a";
    const std::string longB = "/" + std::string(300, 'x') + "/b";
    const std::string nameA = catalogue::RecoveryFileName(longA);
    EXPECT_LE(nameA.size(), 255u);
    EXPECT_EQ(nameA.rfind("%2F" + std::string(20, 'x'), 0), 0u);
    EXPECT_NE(nameA, catalogue::RecoveryFileName(longB));
    EXPECT_EQ(nameA, catalogue::RecoveryFileName(longA));
}

/// An environment variable set (or unset) while it lives.
class Environment {
public:
    // Only the name pointer is kept, so the string must outlive the object. A null value unsets
    // the variable for the object's lifetime.
    Environment(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(RecoveryFolder, IsTheUsersStateFolder) {
    // HOME is fixed so the fallback folder is known.
    const Environment home("HOME", "/home/ann");
    {
        const Environment state("XDG_STATE_HOME", "/somewhere/state");
        EXPECT_EQ(catalogue::RecoveryFolder(), "/somewhere/state/sitequill");
    }
    // Unset, empty and relative values are all ignored, and each falls back to
    // HOME/.local/state/sitequill.
    for (const char* unused : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        const Environment state("XDG_STATE_HOME", unused);
        EXPECT_EQ(catalogue::RecoveryFolder(), "/home/ann/.local/state/sitequill");
    }
}

}  // namespace
