// In-memory stand-ins for the window and the list control: the backend that tests and benchmarks
// drive the program with. Texts are kept as exact bytes.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "platform/ListCtrl.h"
#include "platform/RowStore.h"

namespace platform {

/// A list of rows of text with a selection mark that the test sets, as a user's click would.
class MemoryList : public IListBackend {
public:
    static constexpr int kMaxColumns = 16;
    using Row = std::vector<std::string>;

    int GetItemCount() const override { return m_store.RowCount(); }
    std::string GetItemText(int row, int column) const override {
        return m_store.Text(row, column);
    }
    void SetItemText(int row, int column, const std::string& text) override {
        m_store.SetText(row, column, text);
    }
    void InsertItem(int row, const std::string& text) override { m_store.InsertRow(row, text); }
    void DeleteItem(int row) override { m_store.DeleteRow(row); }
    void DeleteItems(std::vector<int> rows) override { m_store.DeleteRows(std::move(rows)); }
    void SwapItemTexts(int a, int b) override { m_store.SwapTexts(a, b); }
    int GetSelectionMark() const override { return m_store.Mark(); }

    void InsertColumn(int column, const std::string& heading, int format) override;
    int GetHeaderItemCount() const override { return static_cast<int>(m_headings.size()); }
    void SetExtendedStyle(unsigned mask, unsigned style) override;
    void SetColumnWidth(int column, int width) override;
    int GetColumnWidth(int column) const override;
    void SetRedraw(bool redraw) override;
    void Invalidate(bool) override { ++invalidations; }
    void SetRowResult(int row, const RowResult& result) override { m_store.SetResult(row, result); }
    void TakeRowResult(int row, RowResult&& result) override {
        m_store.SetResult(row, std::move(result));
    }
    void SetSourcedResults(const std::shared_ptr<const ResultSource>& source,
                           const std::vector<SourcedRow>& rows) override {
        m_store.SetResults(source, rows);
    }
    RowResult GetRowResult(int row) const override { return m_store.Result(row); }
    RowTone GetRowTone(int row) const override { return m_store.Tone(row); }
    std::optional<double> GetRowDetailValue(int row, std::size_t detail) const override {
        return m_store.DetailValue(row, detail);
    }
    bool ItemTextIs(int row, int column, const std::string& text) const override {
        return m_store.Text(row, column) == text;
    }
    void EnsureVisible(int row) override { ensuredVisible.push_back(row); }

    /// Sets the mark as a user's click on a row would (-1, or a row that does not exist: none).
    void SetSelectionMark(int row) override { m_store.SetMark(m_store.HasRow(row) ? row : -1); }
    /// The rows, top first, each cut to the columns that exist (at least seven).
    std::vector<Row> Rows() const;
    /// Replaces every row (the mark is kept).
    void SetRows(const std::vector<Row>& rows);
    const std::vector<std::string>& Headings() const { return m_headings; }
    const std::vector<int>& Formats() const { return m_formats; }

    /// Width of a text in this list's model of pixels.
    static int TextWidth(const std::string& text) { return 12 + 6 * static_cast<int>(text.size()); }

    unsigned extendedStyle = 0;
    bool redraw = true;
    int redrawOffCount = 0;
    int invalidations = 0;
    std::vector<int> ensuredVisible;  ///< every row asked to be scrolled into view, in order

private:
    RowStore m_store{kMaxColumns, TextWidth};
    std::vector<std::string> m_headings;
    std::vector<int> m_formats;
    std::vector<int> m_widths;
};

/// A dialog backend whose controls are strings kept by id. It records every exchange towards
/// the controls, every message box and every shell request, and answers questions from a script.
class MemoryBackend : public IDialogBackend {
public:
    static constexpr int kNoList = 0;
    /// `listId`: the id of its one list control (kNoList: it has none).
    explicit MemoryBackend(int listId) : m_listId(listId) {}

    std::string GetDlgItemText(int id) override { return controls[id]; }
    void SetDlgItemText(int id, const std::string& text) override;
    IListBackend* GetListControl(int id) override { return id == m_listId ? &list : nullptr; }
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int ChoiceBox(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& buttons) override;
    std::string ChooseFileToSave(const std::string& title,
                                 const std::string& suggestedName) override;
    void ShellOpen(const std::string& target, int showCommand) override;
    bool AppendSystemMenuItem(const std::string& text, unsigned command) override;
    void SetIcon(IconHandle icon, bool big) override;
    bool IsIconic() override { return iconic; }
    void DrawIcon(IconHandle icon) override { drawnIcons.push_back(icon); }
    void DefaultProcessing(const Message& message) override { defaultProcessed.push_back(message); }
    void EndDialog(int result) override { endResults.push_back(result); }
    void RunAboutBox() override { ++aboutBoxes; }
    void KeepAlive() override;
    void RunStarted(int buttonId, int total) override;
    void RowJudged(int judged, int total) override;
    void RunEnded(const std::string& summary) override;

    /// Texts written to one control, in order, with immediate repeats folded: what a user would
    /// have seen that control show.
    std::vector<std::string> TextsShown(int id) const;

    struct Write {
        int id;
        std::string text;
    };
    struct Box {
        std::string text;
        std::string caption;
        unsigned type;
        int answer;
    };
    struct Open {
        std::string target;
        int showCommand;
    };

    std::map<int, std::string> controls;
    MemoryList list;
    bool recordWrites = true;     ///< benchmarks switch this off
    std::vector<Write> writes;    ///< every exchange towards a control
    std::vector<Box> boxes;       ///< every message box, in order
    std::deque<int> answers;      ///< answers for Yes/No questions, used in order
    int unansweredQuestions = 0;  ///< questions asked with no scripted answer (answered No)
    std::vector<Open> opened;
    struct Choice {
        std::string text;
        std::string caption;
        std::vector<std::string> buttons;
        int answer;
    };
    std::vector<Choice> choices;    ///< every box of choices, in order
    std::deque<int> choiceAnswers;  ///< answers to them, used in order; none left: closed (-1)
    std::deque<std::string> chosenFiles;    ///< answers to the file chooser; none left: ""
    std::vector<std::string> fileChoosers;  ///< the title of every file chooser, in order
    bool hasSystemMenu = true;
    std::vector<std::pair<std::string, unsigned>> systemMenuItems;
    std::vector<std::pair<IconHandle, bool>> icons;
    bool iconic = false;
    std::vector<IconHandle> drawnIcons;
    std::vector<Message> defaultProcessed;
    std::vector<int> endResults;
    int aboutBoxes = 0;
    int keepAlives = 0;

    struct RunStart {
        int button;
        int total;
    };
    std::vector<RunStart> runStarts;            ///< every run begun, in order
    std::vector<std::pair<int, int>> progress;  ///< every (judged, total) reported, in order
    int runsEnded = 0;
    bool running = false;  ///< between RunStarted and RunEnded
    /// Called on every keep-alive and after every judged row: where a test acts during a run,
    /// as a user's click while the window waits would.
    std::function<void()> onKeepAlive;
    std::function<void(int judged, int total)> onRowJudged;

private:
    int m_listId;
};

}  // namespace platform
