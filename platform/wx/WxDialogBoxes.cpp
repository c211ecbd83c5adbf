// The window's boxes: message boxes, the choice of several answers, the file chooser. Each is
// modal over the window and answers as the class library's boxes do.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <gtk/gtk.h>

#include "platform/wx/WxChoiceBox.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

/// Message texts use CR LF line breaks; the toolkit wants LF.
wxString BoxText(const std::string& text) {
    wxString shown = ToWx(text);
    shown.Replace("\r\n", "\n");
    return shown;
}

}  // namespace

int WxDialog::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    long style = (type & MB_TYPEMASK) == MB_YESNO ? wxYES_NO : wxOK;
    if ((type & MB_DEFBUTTON2) != 0 && (style & wxYES_NO) != 0)
        style |= wxNO_DEFAULT;
    style |= (type & MB_ICONMASK) == MB_ICONEXCLAMATION ? wxICON_WARNING : wxICON_NONE;
    ShowRun();  // a box in the middle of a run shows the window as it is: running
    // The boxes show what the program holds while the user reads the box; the box's own loop
    // draws them with the rest of the window.
    FlushBoxes();
    wxMessageDialog box(this, BoxText(text), ToWx(caption), style);
    m_messageBox = &box;
    // Toolkit workaround: GTK has a screen reader announce a message box by its kind
    // ("Warning"). Once the box is up it is named by its caption, or by the window's title when
    // it is the window's own (after a run that title carries the run's counts).
    const wxString name = ToWx(caption) == m_caption ? GetTitle() : ToWx(caption);
    CallAfter([this, name] {
        if (m_messageBox && m_messageBox->GetHandle())
            if (AtkObject* accessible = gtk_widget_get_accessible(m_messageBox->GetHandle()))
                atk_object_set_name(accessible, name.utf8_str());
    });
    const int answer = box.ShowModal();
    m_messageBox = nullptr;
    switch (answer) {
        case wxID_YES:
            return IDYES;
        case wxID_NO:
            return IDNO;
        default:
            return IDOK;
    }
}

int WxDialog::ChoiceBox(const std::string& text, const std::string& caption,
                        const std::vector<std::string>& buttons) {
    ShowRun();
    FlushBoxes();
    std::vector<wxString> labels;
    labels.reserve(buttons.size());
    for (const std::string& button : buttons)
        labels.push_back(ToWx(button));
    platform::wx::ChoiceBox box(this, BoxText(text), ToWx(caption), labels);
    m_choiceBox = &box;
    const int answer = box.Choose();
    m_choiceBox = nullptr;
    return answer;
}

std::string WxDialog::ChooseFileToSave(const std::string& title, const std::string& suggestedName) {
    FlushBoxes();
    wxFileDialog chooser(this, ToWx(title), wxGetCwd(), ToWx(suggestedName),
                         wxFileSelectorDefaultWildcardStr, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    m_messageBox = &chooser;
    const int answer = chooser.ShowModal();
    m_messageBox = nullptr;
    if (answer != wxID_OK)
        return {};
    wxString chosen = chooser.GetPath();
    if (chosen.empty() && !chooser.GetFilename().empty())  // GTK's, for a chooser never mapped
        chosen = chooser.GetDirectory() + "/" + chooser.GetFilename();
    const wxScopedCharBuffer path = chosen.fn_str();
    return std::string(path.data(), path.length());
}

}  // namespace platform::wx
