// The real window for the benchmarks.
#include "WindowSupport.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>

#include "app/SitequillApp.h"
#include "platform/wx/WxDialog.h"
#include "platform/wx/WxListCtrl.h"
#include "platform/wx/WxShell.h"
#include "tests/gui/StrictHook.h"
#include "ui/SitequillDlg.h"

wxIMPLEMENT_APP_NO_MAIN(CSitequillApp);

namespace sqbench {

namespace {

/// Lets the toolkit deliver and paint what is pending.
void Settle() {
    for (int i = 0; i < 3; ++i)
        wxTheApp->Yield(true);
}

}  // namespace

bool StartWindowToolkit(int argc, char** argv) {
    // No accessibility bridge unless asked for: without a session bus, GTK would try to start
    // one through the X server, which can hang a test; the accessibility test starts its own bus.
    setenv("NO_AT_BRIDGE", "1", 0);
    wxApp::SetInstance(new CSitequillApp);
    return wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
}

void StopWindowToolkit() {
    wxTheApp->OnExit();
    wxEntryCleanup();
}

struct BenchWindow::Impl {
    platform::wx::WxDialog* window = nullptr;
    bool closed = false;
};

BenchWindow::BenchWindow(CSitequillDlg& dlg) : m_impl(std::make_unique<Impl>()) {
    m_impl->window = new platform::wx::WxDialog(
        dlg, CSitequillApp::WindowSettingsFor(dlg.TemplateId()), nullptr);
    // No document viewer starts during a benchmark.
    platform::wx::SetShellOpenForTesting([](const std::string&, int) {});
}

BenchWindow::~BenchWindow() {
    if (!m_impl->closed)
        Close();
}

void BenchWindow::Open() {
    m_impl->window->Start();
    m_impl->window->Update();
    Settle();
}

void BenchWindow::Close() {
    m_impl->closed = true;
    m_impl->window->EndDialog(platform::IDCANCEL);
    m_impl->window->Finish();
    Settle();
}

void BenchWindow::ClickAnsweringNo(int buttonId) {
    wxTEST_DIALOG(m_impl->window->Deliver(platform::Message::Command(buttonId)),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    Settle();
}

int BenchWindow::RowCount() const {
    return m_impl->window->List()->RowCount();
}

double RunTestAllInWindow(int rows) {
    std::filesystem::remove("tester.log");
    std::filesystem::remove("report.htm");
    CSitequillDlg dlg;
    BenchWindow window(dlg);
    window.Open();
    if (window.RowCount() != rows)
        throw std::runtime_error("the window loaded " + std::to_string(window.RowCount()) +
                                 " tests");
    const auto start = Clock::now();
    window.ClickAnsweringNo(res::IDC_TEST_ALL);
    const double seconds = Seconds(start, Clock::now());
    CheckAllGood(rows);
    return seconds;
}

}  // namespace sqbench
