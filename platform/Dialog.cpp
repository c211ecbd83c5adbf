// The dialog base: data exchange, message boxes and message dispatch.
#include "platform/Dialog.h"

#include <charconv>
#include <exception>
#include <utility>

namespace platform {

namespace {
// A function-local static exists on first use whatever the order of static initialisation.
std::string& AppName() {
    static std::string name;
    return name;
}
}  // namespace

const std::string& AfxGetAppName() {
    return AppName();
}
void AfxSetAppName(std::string name) {
    AppName() = std::move(name);
}

void DDX_Control(CDataExchange* pDX, int id, CListCtrl& control) {
    // Attaches only once, so later exchanges keep the list already bound.
    if (!control.IsAttached())
        control.Attach(pDX->Backend().GetListControl(id));
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    // Once a binding has failed, each later one returns at once and its member keeps its value.
    if (pDX->Failed())
        return;
    if (pDX->SaveAndValidate())
        value = pDX->Backend().GetDlgItemText(id);
    else
        pDX->Backend().SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* pDX, int id, std::int32_t& value) {
    if (pDX->Failed())
        return;
    if (!pDX->SaveAndValidate()) {
        pDX->Backend().SetDlgItemText(id, std::to_string(value));
        return;
    }
    const std::string text = pDX->Backend().GetDlgItemText(id);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Spaces and tabs are trimmed at both ends and one leading plus is dropped: " +42\t" parses to
    // 42.
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    while (last != first && (last[-1] == ' ' || last[-1] == '\t'))
        --last;
    if (first != last && *first == '+')
        ++first;
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // Fails on text that is empty after trimming, on trailing characters such as "4 2", and on
    // values outside int32 range, where from_chars reports result_out_of_range.
    if (error != std::errc() || end != last || first == last)
        pDX->Fail();  // the member keeps its value; later bindings are not exchanged
    else
        value = parsed;
}

bool CDialog::UpdateData(bool saveAndValidate) {
    // Without a backend nothing is exchanged and the result is false, so OnOK does not end the
    // dialog.
    if (!m_backend)
        return false;
    CDataExchange dx(*m_backend, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

void CDialog::DoDataExchange(CDataExchange*) {}

int CDialog::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    // Without a backend, the result is IDOK, as if the box had been accepted.
    return m_backend ? m_backend->MessageBox(text, caption, type) : IDOK;
}

int CDialog::MessageBox(const Notice& notice) {
    return m_backend ? m_backend->ShowNotice(notice) : IDOK;
}

int CDialog::AfxMessageBox(const std::string& text, unsigned type) {
    // The warning icon is added only when the caller chose no icon.
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONEXCLAMATION;
    return MessageBox(text, AfxGetAppName(), type);
}

int CDialog::ChoiceBox(const std::string& text, const std::string& caption,
                       const std::vector<std::string>& buttons) {
    return m_backend ? m_backend->ChoiceBox(text, caption, buttons) : -1;
}

bool CDialog::OnInitDialog() {
    // The result of this first exchange is ignored; start-up goes on either way.
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    // When validation fails, the dialog stays open.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
    if (m_backend)
        m_backend->EndDialog(result);
}

void CDialog::Default() {
    if (m_backend && m_current)
        m_backend->DefaultProcessing(*m_current);
}

bool CDialog::Dispatch(Message& message) {
    // The outer message is saved and restored after the try block, so Default() in a nested
    // Dispatch sees its own message, even after an exception.
    const Message* outer = std::exchange(m_current, &message);
    bool handled = false;
    try {
        for (const MessageMapEntry& entry : GetMessageMap()) {
            if (entry.code != message.code)
                continue;
            // For WM_COMMAND and WM_NOTIFY, both the control id and the notification must match;
            // other codes match on code alone, and the first matching entry wins.
            if ((message.code == WM_COMMAND || message.code == WM_NOTIFY) &&
                (entry.id != message.id || entry.notification != message.notification))
                continue;
            entry.handler(*this, message);
            handled = true;
            break;
        }
        if (!handled)
            handled = DefaultHandling(message);
    } catch (const std::exception& e) {
        // As the outermost handler of a class library would: say what went wrong, carry on.
        AfxMessageBox(e.what(), MB_OK | MB_ICONEXCLAMATION);
        // An exception counts as handled, so no default processing follows.
        handled = true;
    } catch (...) {
        AfxMessageBox("An unexpected error occurred.", MB_OK | MB_ICONEXCLAMATION);
        handled = true;
    }
    m_current = outer;
    return handled;
}

bool CDialog::DefaultHandling(Message& message) {
    switch (message.code) {
        case WM_INITDIALOG:
            message.result = OnInitDialog() ? 1 : 0;
            return true;
        case WM_COMMAND:
            if (message.id == IDOK) {
                OnOK();
                return true;
            }
            if (message.id == IDCANCEL) {
                OnCancel();
                return true;
            }
            // Other commands are left unhandled and are not passed to Default().
            return false;
        case WM_CLOSE:
            // A dialog asked to close cancels.
            OnCancel();
            return true;
        default:
            // The backend processes the message, but the result is still false.
            Default();
            return false;
    }
}

}  // namespace platform
