// CSitequillDlg: construction, data exchange, the message map and the window's own handlers.
#include "ui/SitequillDlg.h"

#include <array>

#include "res/HelpPage.h"
#include "res/Strings.h"
#include "res/WindowTexts.h"
#include "ui/FieldBoxes.h"
#include "ui/WindowHistory.h"

using namespace platform;

CSitequillDlg::CSitequillDlg()
    : CDialog(res::IDD_SITEQUILL_DIALOG),
      m_testCount(0),
      m_status(""),
      m_appIcon{res::IDR_MAINFRAME} {
    // Box captions name the product unless the program running the dialog named itself.
    if (AfxGetAppName().empty())
        AfxSetAppName(res::kAppName);
    m_history = std::make_unique<ui::WindowHistory>();
}

CSitequillDlg::~CSitequillDlg() = default;

void CSitequillDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, res::IDC_TEST_LIST, m_testList);
    for (const TestField& field : kTestFields)
        DDX_Text(pDX, ui::BoxOf(field), m_fields.*field.member);
    DDX_Text(pDX, res::IDC_TEST_COUNT, m_testCount);
    DDX_Text(pDX, res::IDC_STATUS, m_status);
}

namespace {

/// Asked before the window closes with a typed test that no row holds.
constexpr const char* kTypedTestQuestion =
    "The test in the boxes is not in the list.\r\nQuit without it?";

CSitequillDlg& Dlg(CDialog& d) {
    return static_cast<CSitequillDlg&>(d);
}

constexpr std::array kMessageMap{
    MessageMapEntry{
        WM_SYSCOMMAND, 0, 0,
        [](CDialog& d, Message& m) { Dlg(d).OnSysCommand(static_cast<unsigned>(m.id), m.param); }},
    MessageMapEntry{WM_PAINT, 0, 0, [](CDialog& d, Message&) { Dlg(d).OnPaint(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_HELP_BUTTON, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnHelpButton(); }},
    MessageMapEntry{WM_DESTROY, 0, 0, [](CDialog& d, Message&) { Dlg(d).OnDestroy(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_ADD, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnAdd(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_UPDATE, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnUpdate(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_REMOVE, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnRemove(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_TEST_ONE, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnTestOne(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_TEST_ALL, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnTestAll(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_TEST_FAILED, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnTestFailed(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_HISTORY, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnHistory(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_KEEP_HISTORY, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnKeepHistory(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_TEST_SELECTED, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnTestSelected(); }},
    MessageMapEntry{WM_COMMAND, res::IDC_REMOVE_SELECTED, BN_CLICKED,
                    [](CDialog& d, Message&) { Dlg(d).OnRemoveSelected(); }},
    MessageMapEntry{WM_NOTIFY, res::IDC_TEST_LIST, NM_CLICK,
                    [](CDialog& d, Message& m) { Dlg(d).OnClickTestList(&m.result); }},
    MessageMapEntry{WM_NOTIFY, res::IDC_TEST_LIST, LVN_ITEMCHANGED,
                    [](CDialog& d, Message&) { Dlg(d).OnTestListMarkMoved(); }},
    MessageMapEntry{WM_CLOSE, 0, 0,
                    [](CDialog& d, Message& m) { Dlg(d).OnClose(m.param != kCloseSessionEnding); }},
};

}  // namespace

std::span<const MessageMapEntry> CSitequillDlg::GetMessageMap() const {
    return kMessageMap;
}

bool CSitequillDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The About item at the end of the system menu (where the window has one).
    const std::string aboutMenu = res::LoadString(res::IDS_ABOUTBOX);
    if (!aboutMenu.empty() && Backend())
        Backend()->AppendSystemMenuItem(aboutMenu, res::IDM_ABOUTBOX);

    if (Backend()) {
        Backend()->SetIcon(m_appIcon, true);
        Backend()->SetIcon(m_appIcon, false);
    }

    m_history->ReadLastResults();  // read while the catalogue loads
    SetupColumns();
    LoadCatalogue();
    return true;  // the focus goes to the first tab stop, Quit
}

void CSitequillDlg::OnSysCommand(unsigned nID, long) {
    if ((nID & 0xFFF0u) == res::IDM_ABOUTBOX) {
        if (Backend())
            Backend()->RunAboutBox();
    } else {
        Default();
    }
}

void CSitequillDlg::OnPaint() {
    if (Backend() && Backend()->IsIconic())
        Backend()->DrawIcon(m_appIcon);
    else
        Default();
}

void CSitequillDlg::OnHelpButton() {
    UpdateData(true);
    // The web site's page goes to the browser as the shell's open with SW_HIDE; the page that
    // ships with the program opens as F1 opens it.
    if (Backend())
        Backend()->ShellOpen(res::HelpAddress(), res::SiteName().empty() ? SW_SHOWNORMAL : SW_HIDE);
    UpdateData(false);
}

void CSitequillDlg::OnDestroy() {
    Default();  // the base class's destroy handling
    if (!m_savedBeforeClose) {
        SaveCatalogue();
        return;
    }
    ClearFields();
    RefreshTestCount();
}

namespace {

/// A button's handling: the boxes into the members, the operation, the members into the boxes.
void WithExchange(CSitequillDlg& d, void (CSitequillDlg::*operation)()) {
    d.UpdateData(true);
    (d.*operation)();
    d.UpdateData(false);
}

}  // namespace

void CSitequillDlg::OnAdd() {
    WithExchange(*this, &CSitequillDlg::AddEntry);
}

void CSitequillDlg::OnUpdate() {
    WithExchange(*this, &CSitequillDlg::UpdateEntry);
}

void CSitequillDlg::OnRemove() {
    WithExchange(*this, &CSitequillDlg::RemoveEntry);
}

void CSitequillDlg::OnRemoveSelected() {
    WithExchange(*this, &CSitequillDlg::RemoveSelectedEntries);
}

void CSitequillDlg::OnClickTestList(long* pResult) {
    SelectEntry(m_testList.GetSelectionMark());
    UpdateData(false);
    *pResult = 0;
}

void CSitequillDlg::OnTestListMarkMoved() {
    const int mark = m_testList.GetSelectionMark();
    if (mark >= 0)
        SelectEntry(mark);
    else
        ClearFields();  // the boxes never show a test the list hides
}

void CSitequillDlg::OnClose(bool ask) {
    if (m_running)
        StopRun(true);
    else if ((!ask || MayCloseWithTypedTest()) && SaveBeforeClose(!ask))
        CDialog::OnCancel();
}

void CSitequillDlg::OnOK() {
    // The boxes into the members, as the base's OK does, before the save that may keep the
    // window open.
    if (MayCloseWithTypedTest() && UpdateData(true) && SaveBeforeClose(false))
        EndDialog(IDOK);
}

void CSitequillDlg::OnCancel() {
    if (m_running)
        StopRun();
    else if (MayCloseWithTypedTest() && SaveBeforeClose(false))
        CDialog::OnCancel();
}

bool CSitequillDlg::TypedTestWouldBeLost() {
    return TypedTest().has_value();
}

std::optional<TestEntry> CSitequillDlg::TypedTest() {
    if (!Backend())
        return std::nullopt;
    // Read from the boxes themselves: Escape and the close box do not exchange.
    TestEntry typed;
    for (const TestField& field : kTestFields)
        typed.*field.member = Backend()->GetDlgItemText(ui::BoxOf(field));
    if (typed == TestEntry{})
        return std::nullopt;
    const int rows = m_testList.GetItemCount();
    for (int r = 0; r < rows; ++r)
        if (RowEntry(r) == typed)
            return std::nullopt;
    return typed;
}

bool CSitequillDlg::MayCloseWithTypedTest() {
    return !TypedTestWouldBeLost() || AfxMessageBox(kTypedTestQuestion, MB_YESNO) == IDYES;
}
