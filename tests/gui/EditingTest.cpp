// The main window at start-up and while the catalogue is edited with keyboard and mouse: the rows,
// the boxes, the error boxes of Add, and bytes that are not UTF-8.
#include "tests/gui/GuiHarness.h"

#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wx/WxListCtrl.h"
#include "res/Strings.h"
#include "res/Templates.h"
#include "ui/FieldBoxes.h"

using namespace sqgui;

namespace {

const std::string kThreeEntries =
    "CREATOR=SITEQUILL 1.0\r\n"
    "TITLE=Alpha\r\nURL=http://127.0.0.1/a\r\nPOS1=a1\r\nPOS2=\r\nNEG1=\r\nNEG2=\r\nDESC=first\r\n"
    "\r\n"
    "TITLE=Beta\r\nURL=http://127.0.0.1/b\r\nPOS1=\r\nPOS2=b2\r\nNEG1=\r\nNEG2=\r\nDESC=\r\n"
    "\r\n"
    "TITLE=Gamma\r\nURL=http://127.0.0.1/"
    "c\r\nPOS1=\r\nPOS2=\r\nNEG1=c1\r\nNEG2=c2\r\nDESC=last\r\n";

}  // namespace

// File order Alpha, Beta, Gamma must show as Gamma, Beta, Alpha. Until a row is picked, every
// field box and the status stay empty.
TEST_F(WindowTest, StartUpShowsTheCatalogueNewestFirstWithFocusOnTheList) {
    sqtest::WriteBytes("sq.dat", kThreeEntries);
    Open();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "3");
    for (const TestField& field : kTestFields)
        EXPECT_EQ(Text(ui::BoxOf(field)), "") << field.heading;
    EXPECT_EQ(Text(res::IDC_STATUS), "");
    EXPECT_EQ(wxWindow::FindFocus(), window->FirstFocus());
    EXPECT_EQ(window->FirstFocus(), window->List()) << "the first focus is not on Quit";
}

TEST_F(WindowTest, MissingCatalogueGivesZeroAndAnEmptyFile) {
    Open();
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "0");
    EXPECT_EQ(Titles().size(), 0u);
    // The file exists while the window is still open, so it is created at start-up, not when the
    // window closes.
    EXPECT_TRUE(std::filesystem::exists("sq.dat"));
}

// The folder and file are handed to the unprivileged user first. Inside the block the process runs
// as that user, and sq.dat is made write-only, so opening the window fails to read it.
TEST_F(WindowTest, AnUnreadableCatalogueIsReportedAsTheWindowOpensAndKept) {
    sqtest::WriteBytes("sq.dat", kThreeEntries);
    sqtest::WithoutPrivilege::GiveToUser(".");
    sqtest::WithoutPrivilege::GiveToUser("sq.dat");
    {
        sqtest::WithoutPrivilege user;
        std::filesystem::permissions("sq.dat", std::filesystem::perms::owner_write);
        wxTEST_DIALOG(Open(), ExpectBox("The catalogue sq.dat cannot be read.\nThe list starts "
                                        "empty, and sq.dat will be left as it is.",
                                        "Error Reading File", wxID_OK));
        EXPECT_EQ(Titles().size(), 0u);
        EXPECT_EQ(Text(res::IDC_TEST_COUNT), "0");
        TypeInto(res::IDC_TITLE, "New");
        // By keyboard: the simulated mouse has no access to the display as this user.
        Focus(res::IDC_ADD);
        Key(WXK_SPACE);
        ASSERT_EQ(Titles(), std::vector<std::string>{"New"});
        // The added test cannot go into the unread file: it is not dropped without a word.
        wxTEST_DIALOG(
            Key(WXK_ESCAPE),
            ExpectChoice({"could not be read when the window opened"}, "Error Writing File",
                         {"Save As...", "Quit Without Saving"}, 1),
            ExpectBox("Quit without saving the catalogue?\nThe tests added or changed since it "
                      "was last saved will be lost.",
                      "Sitequill", wxID_YES, true));
        ASSERT_TRUE(window->Ended());
        StrictHook noBox;  // the window closes without a second message
        FinishWindow();
        noBox.CheckUnmetExpectations();
        // Read permission is given back before the block ends, so that the check after it can read
        // sq.dat, which must be byte for byte as written.
        std::filesystem::permissions(
            "sq.dat", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(sqtest::ReadBytes("sq.dat"), kThreeEntries);
}

TEST_F(WindowTest, TypedTestIsAddedOnTopAndBlankTitleIsRefused) {
    Open();
    TypeInto(res::IDC_TITLE, "First");
    TypeInto(res::IDC_URL, "http://127.0.0.1/1");
    ClickControl(res::IDC_ADD);
    TypeInto(res::IDC_TITLE, "Second");
    ClickControl(res::IDC_ADD);
    // New tests go on top, so Second sits above First. Row 1, column 1 holds First's URL.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Second", "First"}));
    EXPECT_EQ(window->List()->CellText(1, 1), "http://127.0.0.1/1");
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "2");

    // Title box emptied by the keyboard: Add shows the program's own error box.
    Focus(res::IDC_TITLE);
    // Select-all plus Delete empties the box by keyboard, as a user would; Add must refuse it and
    // leave both rows.
    static_cast<wxTextCtrl*>(window->Control(res::IDC_TITLE))->SelectAll();
    Key(WXK_DELETE);
    wxTEST_DIALOG(ClickControl(res::IDC_ADD),
                  ExpectBox("Course Name Blank.\nNo entry added.", "Error", wxID_OK));
    EXPECT_EQ(Titles().size(), 2u);
}

TEST_F(WindowTest, MouseClickOnRowFillsTheBoxesAndUpdateRemoveActOnIt) {
    Open();
    for (const char* title : {"One", "Two", "Three"}) {
        TypeInto(res::IDC_TITLE, title);
        TypeInto(res::IDC_DESCRIPTION, std::string("about ") + title);
        ClickControl(res::IDC_ADD);
    }
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Three", "Two", "One"}));
    ClickRow(1);
    EXPECT_EQ(Text(res::IDC_TITLE), "Two");
    EXPECT_EQ(Text(res::IDC_DESCRIPTION), "about Two");
    EXPECT_EQ(window->List()->SelectionMark(), 1);

    // A keyboard move loads the boxes as a click does.
    Key(WXK_DOWN);
    EXPECT_EQ(window->List()->SelectionMark(), 2);
    EXPECT_EQ(Text(res::IDC_TITLE), "One");

    // Update replaces the clicked row in place. Removing row 2 drops One, and the selection mark
    // becomes -1.
    ClickRow(0);
    TypeInto(res::IDC_TITLE, "Three bis");
    ClickControl(res::IDC_UPDATE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Three bis", "Two", "One"}));

    ClickRow(2);
    ClickControl(res::IDC_REMOVE);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Three bis", "Two"}));
    EXPECT_EQ(Text(res::IDC_TEST_COUNT), "2");
    EXPECT_EQ(window->List()->SelectionMark(), -1);
}

// Bytes that are not UTF-8 show as Latin-1. E9 shows as é and FF as ÿ, which read as UTF-8 C3 A9
// and C3 BF. GetDlgItemText must return the original bytes, and valid UTF-8 passes through
// unchanged.
TEST_F(WindowTest, BytesThatAreNotUtf8AreShownAsLatin1AndComeBackExact) {
    Open();
    const std::string latin1 = "caf\xE9 \xFF";
    const std::string utf8 = "caf\xC3\xA9";
    window->SetDlgItemText(res::IDC_TITLE, latin1);
    window->SetDlgItemText(res::IDC_URL, utf8);
    auto* title = static_cast<wxTextCtrl*>(window->Control(res::IDC_TITLE));
    EXPECT_EQ(title->GetValue(), wxString::FromUTF8("caf\xC3\xA9 \xC3\xBF"));
    EXPECT_EQ(window->GetDlgItemText(res::IDC_TITLE), latin1);
    EXPECT_EQ(window->GetDlgItemText(res::IDC_URL), utf8);
    // Typed on, the text becomes the user's (UTF-8).
    Focus(res::IDC_TITLE);
    title->SetInsertionPointEnd();
    sim.Text("x");
    Pump();
    // Once typed in, the box returns the UTF-8 of what it shows, with x at the end, not the
    // original bytes.
    EXPECT_EQ(window->GetDlgItemText(res::IDC_TITLE), "caf\xC3\xA9 \xC3\xBFx");

    // List cells keep the same round trip: Latin-1 bytes put in through the backend come back
    // exact.
    window->List()->Backend().InsertItem(0, latin1);
    EXPECT_EQ(window->List()->CellText(0, 0), latin1);
}
