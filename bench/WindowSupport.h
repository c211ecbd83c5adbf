// The real window for the benchmarks: the toolkit's start-up and the main window driven as a
// user would drive it. Benchmarks include no toolkit header themselves.
#pragma once

#include <functional>
#include <memory>

#include "platform/ListCtrl.h"

class CSitequillDlg;

namespace sqbench {

/// Starts the toolkit on the display; false when there is none (run under xvfb-run).
bool StartWindowToolkit(int argc, char** argv);
void StopWindowToolkit();

/// The processor time of a Test All, from the click to the closing prompt answered.
struct ClickCpu {
    double thread = 0;   ///< the window's thread
    double process = 0;  ///< every thread of the process
};

/// Runs Test All once in the real window over the catalogue in "sq.dat" (which must hold
/// `rows` tests), from the click to the closing prompt answered, with a fresh report and log;
/// returns its duration in seconds, and its processor time in `cpu` when given.
double RunTestAllInWindow(int rows, ClickCpu* cpu = nullptr);

/// The main window of one dialog object, shown on the display.
class BenchWindow {
public:
    explicit BenchWindow(CSitequillDlg& dlg);
    ~BenchWindow();
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    /// Start-up until the window is shown and painted.
    void Open();
    /// Closing: the window ends and is destroyed, which saves the catalogue.
    void Close();
    /// Closing as a user does (Escape, the window's Cancel): the catalogue is saved before the
    /// window ends, then the window is destroyed.
    void CloseAsUser();
    /// A click on a button; the run's closing prompt is answered with No.
    void ClickAnsweringNo(int buttonId);
    int RowCount() const;

    /// Keys of the test list, pressed as a user presses them.
    enum class ListKey { Home, End, PageDown };
    /// Gives the list the keyboard focus.
    void FocusList();
    /// One key pressed in the list, through the display server; returns once the list has moved
    /// its mark, the program has taken the marked row into its boxes and the window is drawn.
    /// Throws when the mark does not move within 10 s.
    void PressInList(ListKey key);
    /// The row the list has marked (-1: none).
    int MarkedRow() const;

    /// Gives every row of the list the result `result(row)`, as a run would have.
    void SetResults(const std::function<platform::RowResult(int row)>& result);
    /// The list's views as a user changes them, each timed from the key (or the heading's
    /// click) handed to the toolkit to the end of the list's next drawing, the rows the view
    /// shows painted by the toolkit itself. Each throws when nothing is drawn within 30 s.
    enum class ViewKey {
        OnlyNotOk,  ///< Ctrl+Shift+N, anywhere in the window
        Escape,     ///< in the find box (which gets the keyboard first): clears it
    };
    double KeyToRepaint(ViewKey key);
    /// One character typed into the find box (which gets the keyboard first).
    double TypeInFindToRepaint(char c);
    /// A click on the heading of the list's column `shown`.
    double HeadingToRepaint(int shown);
    /// The list's column of the results and of its first detail (Time).
    int ResultColumn() const;
    int TimeColumn() const;
    int ShownRowCount() const;
    int SortColumn() const;
    /// Sets the view directly (no timing), then lets the window draw it.
    void SetView(bool onlyNotOk, int sortShown, bool ascending, const char* find);

    /// The window and what the timings note of it (WindowSupport.cpp's own).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sqbench
