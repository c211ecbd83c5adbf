// CSitequillDlg: the main window object. It owns all program state; the operations declared here
// are defined in ui/: the window's own handlers, its list editing and catalogue file (on the
// catalogue library), its checks and runs (on the run library).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/Store.h"
#include "catalogue/TestEntry.h"
#include "engine/DownloadRun.h"
#include "platform/Dialog.h"
#include "platform/ListCtrl.h"
#include "res/Resource.h"
#include "run/JudgedRow.h"
#include "run/ResultSink.h"
#include "run/RunEvents.h"

namespace ui {
class WindowHistory;
}
namespace catalogue {
struct Removal;
}  // namespace catalogue

/// Besides the window's object, the one that hears a run's events (privately: only its own runs
/// call them).
class CSitequillDlg : public platform::CDialog, private run::IRunEvents {
public:
    CSitequillDlg();
    ~CSitequillDlg() override;

    // --- Members, in declaration order -------------------------------------------------------
    std::string m_pageText;          ///< body of the page downloaded last
    std::string m_resultLine;        ///< result line of the last check, as written to the report
    std::string m_resultText;        ///< result text of the last check
    std::string m_resultTime;        ///< time stamp of the last check
    platform::CListCtrl m_testList;  ///< the catalogue: one row per test, seven columns
    TestEntry m_fields;              ///< the current fields: the test in the seven field boxes
    std::int32_t m_testCount;        ///< number of rows, shown in the test count box
    std::string m_status;            ///< progress text of a run, shown in the status box
    platform::IconHandle m_appIcon;
    engine::DownloadInfo m_lastDownload;  ///< status, final URL, sizes and time of the last fetch

    // --- Catalogue editing (ui/CatalogueEdit.cpp) --------------------------------------------
    void SetupColumns();
    void AutoSizeColumns();
    void AddEntry();
    void UpdateEntry();
    void RemoveEntry();
    /// Remove Selected: the selected rows, after one question when there are several (one is
    /// removed as Remove removes it).
    void RemoveSelectedEntries();
    /// After a removal: the row that took the removed one's place marked and shown in the boxes.
    void AfterRemoval(const catalogue::Removal& removal);
    /// Copies row r into the current fields; a row that does not exist leaves them as they are.
    void SelectEntry(int r);
    bool IsDuplicate();
    /// Turns the list over: row i takes the texts of row n-1-i (the save turns it and back).
    void ReverseRows();
    void RefreshTestCount();
    void ClearFields();
    /// The seven texts of row r ("" each for a row that does not exist).
    TestEntry RowEntry(int r) const;

    // --- Catalogue file (ui/CatalogueFile.cpp) -----------------------------------------------
    /// Fills the list from "sq.dat" (created empty when missing); ends with empty fields.
    void LoadCatalogue();
    /// Replaces "sq.dat" with the list's rows in one step; on any failure says so and leaves it.
    /// Nothing is written again when the save before closing has been made.
    void SaveCatalogue();
    /// The save as the window is about to close; true when it may close. When "sq.dat" cannot be
    /// written and the list holds tests that the file does not, the window stays: a box names
    /// the file and the reason and offers to try again, to save to another file, or to quit
    /// without saving (asked once more); closing the box goes back to the window.
    /// `sessionEnding` (the session's end, a signal): nobody is asked; the list goes to the
    /// recovery file of the folder, and only when that fails too does the window stay and ask.
    bool SaveBeforeClose(bool sessionEnding);
    /// At start-up: when the recovery file of this folder is there, asks whether to restore its
    /// tests into the list or to discard it (closed: it waits for the next start).
    void OfferRecovery();

    // --- Page fetch and check (ui/PageCheck.cpp) ---------------------------------------------
    /// 1 when the URL was opened and its body read into m_pageText, 0 when it was not.
    std::int32_t FetchPage(const std::string& url);
    void CheckCurrentTest();
    void AppendToReport(const std::string& text);
    void AppendToLog(const std::string& text);

    // --- Test runs (ui/TestRuns.cpp) ---------------------------------------------------------
    void OnTestOne();
    void OnTestAll();
    void RunAllTests();
    /// Test Failed: the rows not OK in this session, as one run like Test All's.
    void OnTestFailed();
    /// Test Selected: the selected rows, in catalogue order, as one run like Test All's (whose
    /// button stops it).
    void OnTestSelected();
    /// The whole text of a fragment file; "" when it is empty or cannot be opened.
    std::string LoadFragment(const std::string& fileName);
    /// Asks the run in progress to stop soon: downloads still under way are dropped, the footer
    /// is written and the status reads "Stopped.". `closing`: the window is closing, so the run
    /// ends without its closing prompt. Does nothing when no run is in progress.
    void StopRun(bool closing = false);

    // --- The history of runs (ui/DialogHistory.cpp) -------------------------------------------
    /// Each row's last result from the folder's history, shown as an earlier one (one query).
    void ShowEarlierResults();
    /// The marked row's past results in the History view.
    void OnHistory();
    /// Keep History chosen: the history turned on or off from the next run on, and saved.
    void OnKeepHistory();

    // --- Window handlers (ui/SitequillDlg.cpp) -----------------------------------------------
    void OnSysCommand(unsigned nID, long lParam);
    void OnPaint();
    void OnHelpButton();
    void OnDestroy();
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    void OnRemoveSelected();
    void OnClickTestList(long* pResult);
    /// The list moved its mark off a row it no longer shows: the boxes show the newly marked
    /// row, or nothing when no row is marked.
    void OnTestListMarkMoved();
    /// The window is asked to close: a run in progress stops first, without its prompt.
    /// `ask`: a test typed into the boxes and in no row is not dropped without a question (the
    /// session's end and signals never ask).
    void OnClose(bool ask = true);
    /// The boxes hold a test that is neither empty nor the texts of a row: closing would lose it.
    bool TypedTestWouldBeLost();
    /// That test, when there is one.
    std::optional<TestEntry> TypedTest();

protected:
    void DoDataExchange(platform::CDataExchange* pDX) override;
    std::span<const platform::MessageMapEntry> GetMessageMap() const override;
    bool OnInitDialog() override;
    /// Quit and Enter: close the window, after a question when a typed test would be lost.
    void OnOK() override;
    /// Escape: stops a run in progress, otherwise closes the window (after the same question).
    void OnCancel() override;

private:
    /// Whether closing may go on: true when no typed test would be lost or the user agrees.
    bool MayCloseWithTypedTest();
    /// The catalogue has been saved: nothing to save at the destruction, and a recovery file
    /// restored into the list has served.
    void SavedCatalogue();
    /// At the session's end: writes the recovery file with the list's `bytes` and the test typed
    /// into the boxes, unless the list is `saved` and no typed test would be lost. True when
    /// nothing is lost.
    bool KeepForRecovery(const std::string& bytes, bool saved);
    /// The box after a failed save of the list's `bytes` (`outcome`, `why`), until the user
    /// saves them somewhere, lets them go (true) or goes back to the window (false).
    bool AskAfterFailedSave(const std::string& bytes, catalogue::SaveOutcome outcome,
                            std::string why);

    /// The catalogue was saved (or the user let it go) before the window closed.
    bool m_savedBeforeClose = false;
    /// A recovery file restored into the list at start-up, removed once the catalogue is saved.
    std::string m_restoredRecovery;

    /// "sq.dat": when its load could not read it, the save does not put the (incomplete) list in
    /// its place.
    catalogue::Store m_catalogueStore;
    bool m_running = false;        ///< a run is in progress
    bool m_stopRequested = false;  ///< the run in progress is to stop
    bool m_closing = false;        ///< ... because the window closes: no closing prompt
    bool m_fetchDropped = false;   ///< the last FetchPage was cut off by a stop
    int m_runRow = -1;             ///< the list row being checked
    int m_runButton = 0;           ///< the button whose run over rows is in progress
    /// The list rows of the run over rows in progress, in run order (none outside one).
    const std::vector<int>* m_runRows = nullptr;
    int m_runTotal = 0;  ///< the rows of the run in progress or the last one
    /// When the run in progress began, and the elapsed second its progress shows.
    std::chrono::steady_clock::time_point m_runStart;
    long m_shownSeconds = -1;
    /// Rows were judged since the progress was last shown: it is shown at the next keep-alive,
    /// not once a row, since the window shows it only at its turns.
    bool m_progressStale = false;
    /// Where the runs are recorded and the earlier results come from.
    std::unique_ptr<ui::WindowHistory> m_history;
    run::Counts m_counts;  ///< the outcomes of the run in progress or the last
    /// What the run in progress or the last holds each test to, from the user's setting.
    run::Limits m_limits;

    /// Checks `rows` (list rows, in the order given) as one run, framed by the header and the
    /// footer, then asks whether to show the report, as Test All does.
    void RunRows(int buttonId, const std::vector<int>& rows);
    /// The pages of `urls`, downloaded while the run waits, with the window kept alive.
    std::unique_ptr<engine::DownloadRun> MakeDownloads(std::vector<std::string> urls);
    /// Marks the start and the end of a run for the window (the Stop button, progress).
    void BeginRun(int buttonId, int total);
    void EndRun();
    /// Takes the record of the check just made into the result members and the run's counts.
    void TakeResult(const run::JudgedRow& record);
    /// The outputs of a run, in the order each judged row reaches them: the log and the report,
    /// the list's row, the history (ui/WindowOutputs.cpp).
    std::vector<std::unique_ptr<run::IResultSink>> MakeOutputs();
    /// Shows the run's progress; `onlyWhenTimeMoved`: only when its elapsed second changed.
    void ShowProgress(bool onlyWhenTimeMoved = false);

    // --- How a run shows in the window (ui/TestRuns.cpp) -------------------------------------
    void Started(std::size_t total) override;
    void Downloading() override;
    void RowStarting(std::size_t index) override;
    void PageOpened() override;
    void Searching() override;
    void RowJudged(run::JudgedRow& row) override;
    void Ended(const run::Counts& counts, bool stopped) override;
    /// A file the run could not use, shown in its notice's box.
    void Problem(const run::RunProblem& problem) override;
    void KeepAlive() override;
    bool StopRequested() override;
};
