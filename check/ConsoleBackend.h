// The window side of the main dialog when there is no window: the rows to run as its list, its
// boxes as plain strings, its questions answered No, and each judged test handed to the terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "catalogue/TestEntry.h"
#include "check/Terminal.h"
#include "platform/Dialog.h"
#include "platform/ListCtrl.h"

class CSitequillDlg;

namespace check {

/// The catalogue's rows as a list control that only the run reads.
class RowList : public platform::IListBackend {
public:
    explicit RowList(std::vector<TestEntry> rows) : m_rows(std::move(rows)) {}

    int GetItemCount() const override { return static_cast<int>(m_rows.size()); }
    std::string GetItemText(int row, int column) const override;
    void SetItemText(int row, int column, const std::string& text) override;
    void InsertItem(int row, const std::string& text) override;
    void DeleteItem(int row) override;
    int GetSelectionMark() const override { return -1; }
    void InsertColumn(int, const std::string&, int) override {}
    int GetHeaderItemCount() const override { return kTestFieldCount; }
    void SetExtendedStyle(unsigned, unsigned) override {}
    void SetColumnWidth(int, int) override {}
    int GetColumnWidth(int) const override { return 0; }
    void SetRedraw(bool) override {}
    void Invalidate(bool) override {}

private:
    bool Exists(int row, int column) const;
    std::vector<TestEntry> m_rows;
};

class ConsoleBackend : public platform::IDialogBackend {
public:
    /// `signal`: set by the signal handler (0: none); a signal stops the run as Stop does.
    ConsoleBackend(CSitequillDlg& dlg, std::vector<TestEntry> rows, Terminal& terminal,
                   const volatile std::sig_atomic_t& signal);

    std::string GetDlgItemText(int id) override { return m_controls[id]; }
    void SetDlgItemText(int id, const std::string& text) override { m_controls[id] = text; }
    platform::IListBackend* GetListControl(int id) override;
    /// Questions are answered No; any other box is a failure of the run, said on stderr.
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    void ShellOpen(const std::string&, int) override {}
    bool AppendSystemMenuItem(const std::string&, unsigned) override { return false; }
    void SetIcon(platform::IconHandle, bool) override {}
    void EndDialog(int) override {}
    void KeepAlive() override;
    void RunStarted(int buttonId, int total) override;
    void RowJudged(int judged, int total) override;
    void RunEnded(const platform::RunCounts& counts) override;

    const std::vector<JudgedTest>& Judged() const { return m_judged; }
    const Tally& Counts() const { return m_tally; }
    /// Boxes other than the closing question: files that could not be read or written.
    int Problems() const { return m_problems; }
    double Seconds() const;

private:
    void StopOnSignal();

    CSitequillDlg& m_dlg;
    RowList m_list;
    Terminal& m_terminal;
    const volatile std::sig_atomic_t& m_signal;
    std::map<int, std::string> m_controls;
    std::vector<JudgedTest> m_judged;
    Tally m_tally;
    std::vector<std::string> m_boxesSaid;  ///< each box's text is said once
    int m_problems = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace check
