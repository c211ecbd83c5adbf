// The real window closing on a catalogue it cannot save: a folder that turned read-only and a
// full disk keep the window open with the choice of what to do; text beyond Unicode on the way
// through the window.
#include "tests/gui/GuiHarness.h"

#include <sys/resource.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxText.h"
#include "res/Resource.h"

using namespace sqgui;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kChoices{"Try Again", "Save As...", "Quit Without Saving"};
constexpr const char* kQuitQuestion =
    "Quit without saving the catalogue?\nThe tests added or changed since it was last saved "
    "will be lost.";
const std::string kSaved =
    "CREATOR=SITEQUILL 1.0\r\nTITLE=Typed\r\nURL=http://127.0.0.1/typed\r\nPOS1=\r\nPOS2=\r\n"
    "NEG1=\r\nNEG2=\r\nDESC=\r\n";

/// The file chooser, answered with `path` after `meanwhile` has run (what the user did while it
/// was open).
class ExpectFileChooser : public wxExpectModalBase<wxFileDialog, ExpectFileChooser> {
public:
    ExpectFileChooser(std::string path, std::function<void()> meanwhile = {})
        : m_path(std::move(path)), m_meanwhile(std::move(meanwhile)) {}

protected:
    int OnInvoked(wxFileDialog* chooser) const override {
        EXPECT_EQ(chooser->GetMessage().utf8_string(), "Save the Catalogue As");
        EXPECT_NE(chooser->GetWindowStyle() & wxFD_OVERWRITE_PROMPT, 0);
        if (m_meanwhile)
            m_meanwhile();
        chooser->SetPath(wxString::FromUTF8(m_path));
        return wxID_OK;
    }

private:
    std::string m_path;
    std::function<void()> m_meanwhile;
};

/// A disk that is full for this process while it lives: every file write beyond a few bytes
/// fails (RLIMIT_FSIZE, with SIGXFSZ ignored so the write fails with EFBIG). It binds root as
/// any user, and needs no mount.
class FullDisk {
public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = 16;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ADD_FAILURE() << "cannot lower the file size limit";
    }
    ~FullDisk() { Free(); }
    void Free() {
        if (m_freed)
            return;
        m_freed = true;
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_freed = false;
};

class UnsavedCloseTest : public WindowTest {
protected:
    void OpenAndAdd() {
        Open();
        TypeInto(res::IDC_TITLE, "Typed");
        TypeInto(res::IDC_URL, "http://127.0.0.1/typed");
        ClickControl(res::IDC_ADD);
        ASSERT_EQ(Titles(), std::vector<std::string>{"Typed"});
        ASSERT_EQ(sqtest::ReadBytes("sq.dat"), "");
    }
    std::string Catalogue() const { return (dir.Path() / "sq.dat").string(); }
};

TEST_F(UnsavedCloseTest, AFolderTurnedReadOnlyKeepsTheWindowOpenUntilItCanSave) {
    OpenAndAdd();
    {
        ReadOnlyFolder readOnly;
        const std::vector<std::string> said{
            "Save to File\n\nThe catalogue could not be written "
            "to:\n" +
            Catalogue() + "\n(Permission denied)"};
        // The Quit button's message, as its click delivers it: the simulated mouse would need
        // a display connection of its own, which "nobody" may not open.
        wxTEST_DIALOG(window->Deliver(platform::Message::Command(res::IDC_QUIT)),
                      ExpectChoice(said, "Error Writing File", kChoices, 0),  // Try Again
                      ExpectChoice(said, "Error Writing File", kChoices, -1));
    }
    Pump();
    EXPECT_FALSE(window->Ended()) << "the window closed on a catalogue it could not save";
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(Titles(), std::vector<std::string>{"Typed"});
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), "");
    // The folder may be written again: Quit saves and closes without a word.
    ClickControl(res::IDC_QUIT);
    EXPECT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), kSaved);
}

TEST_F(UnsavedCloseTest, AFullDiskOffersAnotherFileAndQuittingWithoutItAsksOnceMore) {
    OpenAndAdd();
    fs::create_directory("elsewhere");
    const std::string elsewhere = (dir.Path() / "elsewhere" / "kept.dat").string();
    {
        FullDisk full;
        const std::vector<std::string> sqDat{Catalogue() + "\n(File too large)"};
        const std::vector<std::string> kept{elsewhere + "\n(File too large)"};
        wxTEST_DIALOG(ClickControl(res::IDC_QUIT),
                      ExpectChoice(sqDat, "Error Writing File", kChoices, 1),  // Save As
                      ExpectFileChooser(elsewhere),  // still full: that fails too
                      ExpectChoice(kept, "Error Writing File", kChoices, 2),  // Quit Without
                      ExpectBox(kQuitQuestion, "Sitequill", wxID_NO, true),
                      ExpectChoice(kept, "Error Writing File", kChoices, 1),  // Save As
                      // space is made while the chooser is open
                      ExpectFileChooser(elsewhere, [&full] { full.Free(); }));
    }
    Pump();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(sqtest::ReadBytes(elsewhere), kSaved);
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), "") << "nothing written after the user's choice";
}

TEST_F(UnsavedCloseTest, QuittingWithoutSavingEndsOnlyOnTheSecondYes) {
    OpenAndAdd();
    {
        FullDisk full;
        wxTEST_DIALOG(ClickControl(res::IDC_QUIT),
                      ExpectChoice({Catalogue()}, "Error Writing File", kChoices, 2),
                      ExpectBox(kQuitQuestion, "Sitequill", wxID_YES, true));
    }
    Pump();
    EXPECT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), "");
}

/// Bytes as the window shows them.
struct Shown {
    const char* name;
    std::string bytes;
    std::wstring text;
};

void PrintTo(const Shown& c, std::ostream* os) {
    *os << c.name;
}

class ShownTextTest : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownTextTest, NeverGivesTheToolkitWhatItCannotHold) {
    EXPECT_EQ(platform::wx::ToWx(GetParam().bytes).ToStdWstring(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownTextTest,
    ::testing::Values(Shown{"Utf8", "caf\xC3\xA9 \xF0\x9F\x98\x80", L"caf\u00E9 \U0001F600"},
                      Shown{"Latin1", "caf\xE9", L"caf\u00E9"},
                      Shown{"BeyondUnicode",
                            "A\xF4\x90\x80\x80"
                            "B",
                            L"A\uFFFDB"},
                      Shown{"HighestLead", "\xF7\xBF\xBF\xBF", L"\uFFFD"},
                      Shown{"Surrogate", "x\xED\xA0\x80y\xC3\xA9", L"x\uFFFDy\u00E9"},
                      Shown{"LastCharacter", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
                      // Not of UTF-8's form at all: Latin-1, every byte a character.
                      Shown{"BeyondUnicodeWithAStrayByte", "\xF4\x90\x80\x80\xFF",
                            L"\u00F4\u0090\u0080\u0080\u00FF"},
                      Shown{"Overlong", "\xC0\xAF", L"\u00C0\u00AF"},
                      Shown{"CutOff", "ab\xE2\x82", L"ab\u00E2\u0082"}),
    [](const auto& info) { return std::string(info.param.name); });

class BeyondUnicodeTest : public WindowTest {};

TEST_F(BeyondUnicodeTest, IsShownReplacedWithoutAnAssertionAndKeptByteForByte) {
    // The harness turns any assertion of the toolkit into a failure of the test.
    const std::string catalogue =
        "CREATOR=SITEQUILL 1.0\r\nTITLE=Shop \xF4\x90\x80\x80 front\r\nURL=http://127.0.0.1/\r\n"
        "POS1=\xF5\x80\x80\x80\r\nPOS2=caf\xE9\r\nNEG1=\r\nNEG2=\r\nDESC=\xED\xBF\xBF\r\n";
    sqtest::WriteBytes("sq.dat", catalogue);
    Open();
    ASSERT_EQ(window->List()->RowCount(), 1);
    ClickRow(0);
    EXPECT_EQ(Text(res::IDC_TITLE), "Shop \xEF\xBF\xBD front");
    EXPECT_EQ(Text(res::IDC_POS1), "\xEF\xBF\xBD");
    EXPECT_EQ(Text(res::IDC_POS2), "caf\xC3\xA9");
    EXPECT_EQ(Text(res::IDC_DESCRIPTION), "\xEF\xBF\xBD");
    // An edit elsewhere leaves the shown texts' bytes as they were.
    TypeInto(res::IDC_NEG1, "Sold out");
    ClickControl(res::IDC_UPDATE);
    ClickControl(res::IDC_QUIT);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"),
              "CREATOR=SITEQUILL 1.0\r\nTITLE=Shop \xF4\x90\x80\x80 front\r\nURL=http://127.0.0.1/"
              "\r\nPOS1=\xF5\x80\x80\x80\r\nPOS2=caf\xE9\r\nNEG1=Sold out\r\nNEG2=\r\nDESC="
              "\xED\xBF\xBF\r\n");
}

TEST_F(BeyondUnicodeTest, AnOpenAndCloseLeavesTheCatalogueByteForByte) {
    const std::string catalogue =
        "CREATOR=SITEQUILL 1.0\r\nTITLE=\xF4\x90\x80\x80\r\nURL=\r\nPOS1=\r\nPOS2=\r\nNEG1=\r\n"
        "NEG2=\r\nDESC=\r\n";
    sqtest::WriteBytes("sq.dat", catalogue);
    Open();
    ClickControl(res::IDC_QUIT);
    ASSERT_TRUE(window->Ended());
    FinishWindow();
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), catalogue);
}

}  // namespace
