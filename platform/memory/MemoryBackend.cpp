// In-memory window and list control for tests and benchmarks.
#include "platform/memory/MemoryBackend.h"

#include <algorithm>

namespace platform {

// The position is clamped into 0..column count, so -1 inserts at the front and any larger number
// appends. Headings, formats and widths are kept the same length, and a new column's width starts
// as its heading's text width.
void MemoryList::InsertColumn(int column, const std::string& heading, int format) {
    column = std::clamp(column, 0, static_cast<int>(m_headings.size()));
    m_headings.insert(m_headings.begin() + column, heading);
    m_formats.insert(m_formats.begin() + column, format);
    m_widths.insert(m_widths.begin() + column, TextWidth(heading));
}

void MemoryList::SetExtendedStyle(unsigned mask, unsigned style) {
    // A mask of 0 replaces the whole style; otherwise only the masked bits change. For example, a
    // style of 1010 with mask 0011 and style 0001 gives 1000 | 0001 = 1001.
    extendedStyle = mask == 0 ? style : ((extendedStyle & ~mask) | (style & mask));
}

// A column out of range is passed over. LVSCW_AUTOSIZE takes the widest cell from the store,
// LVSCW_AUTOSIZE_USEHEADER the heading's width, and any other value is stored as given.
void MemoryList::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(m_widths.size()))
        return;
    if (width == LVSCW_AUTOSIZE) {
        width = m_store.Widest(column);
    } else if (width == LVSCW_AUTOSIZE_USEHEADER) {
        width = TextWidth(m_headings[static_cast<std::size_t>(column)]);
    }
    m_widths[static_cast<std::size_t>(column)] = width;
}

// Returns 0 for a column out of range rather than failing.
int MemoryList::GetColumnWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(m_widths.size()))
        return 0;
    return m_widths[static_cast<std::size_t>(column)];
}

// Every call that turns redraw off is counted, including repeats, while redraw keeps only the last
// state.
void MemoryList::SetRedraw(bool on) {
    if (!on)
        ++redrawOffCount;
    redraw = on;
}

std::vector<MemoryList::Row> MemoryList::Rows() const {
    // Each row is cut to max(7, heading count) cells, so 3 headings still give 7 cells. Each
    // stored row must hold at least that many cells.
    const std::size_t columns = std::max<std::size_t>(7, m_headings.size());
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(m_store.RowCount()));
    for (int r = 0; r < m_store.RowCount(); ++r) {
        const Row& cells = m_store.Cells(r);
        rows.emplace_back(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(columns));
    }
    return rows;
}

void MemoryList::SetRows(const std::vector<Row>& rows) {
    m_store.SetRows(rows);
}

// With recordWrites set, each write is also logged in order for TextsShown.
void MemoryBackend::SetDlgItemText(int id, const std::string& text) {
    controls[id] = text;
    if (recordWrites)
        writes.push_back({id, text});
}

// A yes/no question takes the next queued answer; with none left it is counted as unanswered and
// answered IDNO. Other types are answered IDOK, and every box is recorded with its answer.
int MemoryBackend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    int answer = IDOK;
    if ((type & MB_TYPEMASK) == MB_YESNO) {
        if (answers.empty()) {
            ++unansweredQuestions;
            answer = IDNO;
        } else {
            answer = answers.front();
            answers.pop_front();
        }
    }
    boxes.push_back({text, caption, type, answer});
    return answer;
}

int MemoryBackend::ChoiceBox(const std::string& text, const std::string& caption,
                             const std::vector<std::string>& buttons) {
    // Returns -1 when no choice is queued.
    int answer = -1;
    if (!choiceAnswers.empty()) {
        answer = choiceAnswers.front();
        choiceAnswers.pop_front();
    }
    choices.push_back({text, caption, buttons, answer});
    return answer;
}

std::string MemoryBackend::ChooseFileToSave(const std::string& title, const std::string&) {
    fileChoosers.push_back(title);
    // Returns "" when no file is queued, after recording the title.
    if (chosenFiles.empty())
        return {};
    std::string chosen = std::move(chosenFiles.front());
    chosenFiles.pop_front();
    return chosen;
}

void MemoryBackend::ShellOpen(const std::string& target, int showCommand) {
    opened.push_back({target, showCommand});
}

bool MemoryBackend::AppendSystemMenuItem(const std::string& text, unsigned command) {
    if (!hasSystemMenu)
        return false;
    systemMenuItems.emplace_back(text, command);
    return true;
}

void MemoryBackend::SetIcon(IconHandle icon, bool big) {
    icons.emplace_back(icon, big);
}

// Repeated writes in a row collapse into one entry, so writes "a", "a", "b", "a" to the id give
// "a", "b", "a".
std::vector<std::string> MemoryBackend::TextsShown(int id) const {
    std::vector<std::string> shown;
    for (const Write& w : writes)
        if (w.id == id && (shown.empty() || shown.back() != w.text))
            shown.push_back(w.text);
    return shown;
}

void MemoryBackend::KeepAlive() {
    ++keepAlives;
    if (onKeepAlive)
        onKeepAlive();
}

// running stays true until RunEnded clears it; the summary is ignored.
void MemoryBackend::RunStarted(int buttonId, int total) {
    runStarts.push_back({buttonId, total});
    running = true;
}

void MemoryBackend::RowJudged(int judged, int total) {
    progress.emplace_back(judged, total);
    if (onRowJudged)
        onRowJudged(judged, total);
}

void MemoryBackend::RunEnded(const std::string& /*summary*/) {
    running = false;
    ++runsEnded;
}

}  // namespace platform
