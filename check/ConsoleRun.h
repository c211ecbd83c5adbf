// sitequill-check's side of a run: the main dialog on the console backend, with the catalogue's
// rows as its list; each judged test is read from the dialog's record and handed to the terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/TestEntry.h"
#include "check/Monitoring.h"
#include "check/SelectedTests.h"
#include "check/Terminal.h"
#include "platform/console/ConsoleBackend.h"
#include "platform/memory/MemoryBackend.h"
#include "run/JudgedRow.h"

class CSitequillDlg;

namespace check {

class ConsoleRun {
public:
    /// `signal`: set by the signal handler (0: none); a signal stops the run as Stop does.
    /// `limits`: what each judged test is held to besides its texts.
    ConsoleRun(CSitequillDlg& dlg, const TestList& rows, Terminal& terminal,
               const volatile std::sig_atomic_t& signal, Limits limits = {});
    ConsoleRun(CSitequillDlg& dlg, const std::vector<TestEntry>& rows, Terminal& terminal,
               const volatile std::sig_atomic_t& signal, Limits limits = {})
        : ConsoleRun(dlg, TestVector(rows), terminal, signal, limits) {}
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    /// What the dialog is to be given as its window.
    platform::IDialogBackend& Backend() { return m_backend; }

    const Tally& Counts() const { return m_tally; }
    /// Boxes other than the closing question: files that could not be read or written.
    int Problems() const { return m_problems; }
    double Seconds() const;
    /// Called with each judged test and its row's record, as it is judged (for the outputs
    /// written as the run goes, the terminal's lines among them).
    void OnJudged(std::function<void(const JudgedTest&, const run::JudgedRow&)> hook) {
        m_onJudged = std::move(hook);
    }

private:
    platform::ConsoleBackend::Hooks Hooks();
    void StopOnSignal();
    void RowJudged(int judged, int total);
    void Problem(int noticeId, const std::string& text, const std::string& caption);

    CSitequillDlg& m_dlg;
    Terminal& m_terminal;
    const volatile std::sig_atomic_t& m_signal;
    Limits m_limits;
    platform::MemoryList m_rows;  ///< the list the dialog runs
    platform::ConsoleBackend m_backend;
    std::function<void(const JudgedTest&, const run::JudgedRow&)> m_onJudged;
    Tally m_tally;
    std::set<std::string> m_said;  ///< each problem is said once
    int m_problems = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace check
