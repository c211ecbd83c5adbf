// Window test harness: the real main window in a scratch working folder, simulated input, and
// message-box expectations that fail loudly whatever the build type.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include "app/SitequillApp.h"
#include "platform/wx/WxChoiceBox.h"
#include "platform/wx/WxDialog.h"
#include "tests/gui/RunShown.h"
#include "tests/gui/StrictHook.h"
#include "tests/support/Fixture.h"
#include "ui/SitequillDlg.h"

namespace sqgui {

/// A message box with this text (LF line breaks, as shown) and caption, answered with `answer`.
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox> {
public:
    ExpectBox(std::string text, std::string caption, int answer, bool warningIcon = false)
        : m_text(std::move(text)),
          m_caption(std::move(caption)),
          m_answer(answer),
          m_warning(warningIcon) {}

protected:
    int OnInvoked(wxMessageDialog* box) const override {
        EXPECT_EQ(box->GetMessage().utf8_string(), m_text);
        EXPECT_EQ(box->GetCaption().utf8_string(), m_caption);
        EXPECT_EQ((box->GetMessageDialogStyle() & wxICON_WARNING) != 0, m_warning);
        return m_answer;
    }

private:
    std::string m_text;
    std::string m_caption;
    int m_answer;
    bool m_warning;
};

/// A box of choices with this caption and these buttons whose text holds each of `parts`,
/// answered with the button `index` (-1: closed without a choice, as by Escape).
class ExpectChoice : public wxExpectModalBase<platform::wx::ChoiceBox, ExpectChoice> {
public:
    ExpectChoice(std::vector<std::string> parts, std::string caption,
                 std::vector<std::string> buttons, int index)
        : m_parts(std::move(parts)),
          m_caption(std::move(caption)),
          m_buttons(std::move(buttons)),
          m_index(index) {}

protected:
    int OnInvoked(platform::wx::ChoiceBox* box) const override {
        const std::string text = box->Text().utf8_string();
        for (const std::string& part : m_parts)
            EXPECT_NE(text.find(part), std::string::npos) << text << "\nlacks: " << part;
        EXPECT_EQ(box->GetTitle().utf8_string(), m_caption);
        std::vector<std::string> buttons;
        for (const wxString& b : box->Buttons())
            buttons.push_back(b.utf8_string());
        EXPECT_EQ(buttons, m_buttons);
        return m_index < 0 ? wxID_CANCEL : platform::wx::ChoiceBox::IdOf(m_index);
    }

private:
    std::vector<std::string> m_parts;
    std::string m_caption;
    std::vector<std::string> m_buttons;
    int m_index;
};

/// The working folder and its catalogue made read-only, and the process bound by that (root
/// takes the ids of "nobody"), while it lives or until Lift().
class ReadOnlyFolder {
public:
    ReadOnlyFolder();
    ~ReadOnlyFolder() { Lift(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    void Lift();

private:
    std::unique_ptr<sqtest::WithoutPrivilege> m_user;
};

/// Lets the X server and the toolkit deliver what is pending.
void Pump(int rounds = 8);

/// Clicks the middle of a window with the simulated mouse.
void ClickWindow(wxWindow* w);

/// Every static text of a window shows its whole label, nothing cut off.
void ExpectLabelsWhole(wxWindow* window);

/// Pages by path for a mixed run: a shop front, a price list that shows an error, a contact page
/// without "Mail" (a ThreadedServer's handler).
std::string ShopPages(const std::string& request);

class WindowTest : public ::testing::Test {
protected:
    WindowTest();
    ~WindowTest() override;

    /// Creates and starts the main window as the application does, without its modal loop.
    void Open();
    /// After the window ended: its destruction (which saves the catalogue).
    void FinishWindow();
    /// Runs the program as the desktop does (InitInstance and the window's modal loop) until its
    /// window has closed; a window still open after 20 s fails the test and is closed.
    void RunProgramUntilClosed();

    void Focus(int id);
    void TypeInto(int id, const std::string& text);
    void Key(int keyCode, int modifiers = wxMOD_NONE);
    void ClickControl(int id);
    void ClickRow(int row);
    std::string Text(int id);
    std::vector<std::string> Titles();

    sqtest::ScratchDir dir;
    CSitequillDlg dlg;
    platform::wx::WxDialog* window = nullptr;
    wxUIActionSimulator sim;
    std::vector<std::pair<std::string, int>> opened;  ///< shell requests, recorded
    bool finished = false;
};

}  // namespace sqgui
