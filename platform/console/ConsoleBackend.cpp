// The window side of a dialog where there is no window.
#include "platform/console/ConsoleBackend.h"

namespace platform {

// A yes/no question is answered IDNO at once and never reaches the hooks. Every other box type
// goes to Problem with notice id 0 and is answered IDOK.
int ConsoleBackend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    if ((type & MB_TYPEMASK) == MB_YESNO)
        return IDNO;
    return Problem(0, text, caption);
}

// As MessageBox, but the problem hook receives the notice's own id.
int ConsoleBackend::ShowNotice(const Notice& notice) {
    if ((notice.type & MB_TYPEMASK) == MB_YESNO)
        return IDNO;
    return Problem(notice.id, notice.text, notice.caption);
}

// Returns IDOK whether or not a problem hook is set, so a box shows the same answer with or
// without one.
int ConsoleBackend::Problem(int noticeId, const std::string& text, const std::string& caption) {
    if (m_hooks.problem)
        m_hooks.problem(noticeId, text, caption);
    return IDOK;
}

void ConsoleBackend::KeepAlive() {
    if (m_hooks.keepAlive)
        m_hooks.keepAlive();
}

// The button id is dropped: the runStarted hook receives only the total.
void ConsoleBackend::RunStarted(int, int total) {
    if (m_hooks.runStarted)
        m_hooks.runStarted(total);
}

void ConsoleBackend::RowJudged(int judged, int total) {
    if (m_hooks.rowJudged)
        m_hooks.rowJudged(judged, total);
}

void ConsoleBackend::RunEnded(const std::string& summary) {
    if (m_hooks.runEnded)
        m_hooks.runEnded(summary);
}

}  // namespace platform
