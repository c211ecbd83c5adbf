// CSitequillDlg: the main window object. It owns all program state; the operations declared here
// are defined in ui/ (window), catalogue/ (list editing and the catalogue file) and run/ (checks
// and runs).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/TestEntry.h"
#include "engine/DownloadRun.h"
#include "platform/Dialog.h"
#include "platform/ListCtrl.h"
#include "res/Resource.h"
#include "run/JudgedRow.h"

class CSitequillDlg : public platform::CDialog {
public:
    CSitequillDlg();
    ~CSitequillDlg() override = default;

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

    // --- Catalogue editing (catalogue/CatalogueEdit.cpp) -------------------------------------
    void SetupColumns();
    void AutoSizeColumns();
    void AddEntry();
    void UpdateEntry();
    void RemoveEntry();
    /// Copies row r into the current fields; a row that does not exist leaves them as they are.
    void SelectEntry(int r);
    bool IsDuplicate();
    /// One of the dialog's operations by design; kept though the save no longer uses it.
    void ReverseRows();
    void RefreshTestCount();
    void ClearFields();
    /// The seven texts of row r ("" each for a row that does not exist).
    TestEntry RowEntry(int r) const;
    /// A new row r holding the entry; the rows from there move down.
    void InsertRow(int r, const TestEntry& entry);
    /// Puts the entry's seven texts into row r.
    void SetRow(int r, const TestEntry& entry);

    // --- Catalogue file (catalogue/CatalogueFile.cpp) ----------------------------------------
    /// Fills the list from "sq.dat" (created empty when missing); ends with empty fields.
    void LoadCatalogue();
    /// Replaces "sq.dat" with the list's rows in one step; on any failure says so and leaves it.
    void SaveCatalogue();

    // --- Page fetch and check (run/PageCheck.cpp) --------------------------------------------
    /// 1 when the URL was opened and its body read into m_pageText, 0 when it was not.
    std::int32_t FetchPage(const std::string& url);
    void CheckCurrentTest();
    void AppendToReport(const std::string& text);
    void AppendToLog(const std::string& text);
    /// The records of the rows judged in the run in progress or the last one, in order.
    const std::vector<run::JudgedRow>& JudgedRows() const { return m_judged; }

    // --- Test runs (run/TestRuns.cpp) --------------------------------------------------------
    void OnTestOne();
    void OnTestAll();
    void RunAllTests();
    /// Test Failed: the rows not OK in this session, as one run like Test All's.
    void OnTestFailed();
    /// The whole text of a fragment file; "" when it is empty or cannot be opened.
    std::string LoadFragment(const std::string& fileName);
    /// Asks the run in progress to stop soon: downloads still under way are dropped, the footer
    /// is written and the status reads "Stopped.". `closing`: the window is closing, so the run
    /// ends without its closing prompt. Does nothing when no run is in progress.
    void StopRun(bool closing = false);
    bool RunInProgress() const { return m_running; }

    // --- Window handlers (ui/SitequillDlg.cpp) -----------------------------------------------
    void OnSysCommand(unsigned nID, long lParam);
    void OnPaint();
    void OnHelpButton();
    void OnDestroy();
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    void OnClickTestList(long* pResult);
    /// The window is asked to close: a run in progress stops first, without its prompt.
    /// `ask`: a test typed into the boxes and in no row is not dropped without a question (the
    /// session's end and signals never ask).
    void OnClose(bool ask = true);
    /// The boxes hold a test that is neither empty nor the texts of a row: closing would lose it.
    bool TypedTestWouldBeLost();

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

    /// Set when "sq.dat" exists but the load could not read it: the save must then not put the
    /// (incomplete) list in its place.
    bool m_catalogueUnread = false;
    bool m_running = false;        ///< a run is in progress
    bool m_stopRequested = false;  ///< the run in progress is to stop
    bool m_closing = false;        ///< ... because the window closes: no closing prompt
    bool m_fetchDropped = false;   ///< the last FetchPage was cut off by a stop
    std::unique_ptr<engine::DownloadRun> m_downloads;  ///< Test All's pages, downloaded ahead
    int m_runRow = -1;   ///< the list row being checked (in Test All also its page's row)
    int m_runTotal = 0;  ///< the rows of the run in progress or the last one
    int m_runPage = -1;  ///< in a run over rows, the place of the row's page among its downloads
    /// The run in progress as its progress shows it: the rows judged and how they came out,
    /// and when it began.
    struct {
        int judged = 0, ok = 0, notOk = 0, notDownloaded = 0;
        std::chrono::steady_clock::time_point start;
        long shownSeconds = -1;
    } m_progress;
    std::vector<run::JudgedRow> m_judged;  ///< see JudgedRows()

    /// The pages of `urls`, downloaded while the run waits, with the window kept alive.
    std::unique_ptr<engine::DownloadRun> MakeDownloads(std::vector<std::string> urls);
    /// Marks the start and the end of a run for the window (the Stop button, progress).
    void BeginRun(int buttonId, int total);
    void EndRun();
    /// Counts a judged row for the run's progress.
    void CountForProgress(run::Outcome outcome);
    /// Shows the run's progress; `onlyWhenTimeMoved`: only when its elapsed second changed.
    void ShowProgress(bool onlyWhenTimeMoved = false);
    /// A run over `rows` (in catalogue order), framed by the header and footer, ending with Test
    /// All's prompt; `buttonId`'s button stops it.
    void RunRows(int buttonId, const std::vector<int>& rows);
    /// Keeps the record of the check just made and shows its result on its row.
    void RecordResult(const run::Verdict& verdict, run::PageFacts facts);

    /// The one append behind AppendToReport and AppendToLog.
    void AppendToFile(const char* fileName, const std::string& text);
};
