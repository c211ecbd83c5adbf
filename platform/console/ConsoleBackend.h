// The window side of a dialog where there is no window: a list that its owner provides, its boxes
// as plain strings, its questions answered No. What happens during a run is handed to hooks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/Dialog.h"
#include "platform/ListCtrl.h"

namespace platform {

class ConsoleBackend : public IDialogBackend {
public:
    /// What the backend hands on; a hook left empty is not called.
    struct Hooks {
        std::function<void()> keepAlive;  ///< regularly while a run waits
        std::function<void(int total)> runStarted;
        std::function<void(int judged, int total)> rowJudged;
        std::function<void(const std::string& summary)> runEnded;
        /// A box other than a question: something the run could not do. `noticeId` is the
        /// notice's id, or 0 for a box that has none (an error that ended the run).
        std::function<void(int noticeId, const std::string& text, const std::string& caption)>
            problem;
    };

    /// `listId`: the id of the dialog's one list control; `list`: its rows, which must outlive
    /// the backend.
    ConsoleBackend(int listId, IListBackend& list, Hooks hooks)
        : m_listId(listId), m_list(list), m_hooks(std::move(hooks)) {}

    std::string GetDlgItemText(int id) override { return m_controls[id]; }
    void SetDlgItemText(int id, const std::string& text) override { m_controls[id] = text; }
    IListBackend* GetListControl(int id) override { return id == m_listId ? &m_list : nullptr; }
    /// Questions are answered No: nobody is there to answer them.
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int ShowNotice(const Notice& notice) override;
    void ShellOpen(const std::string&, int) override {}
    bool AppendSystemMenuItem(const std::string&, unsigned) override { return false; }
    void SetIcon(IconHandle, bool) override {}
    void EndDialog(int) override {}
    void KeepAlive() override;
    void RunStarted(int buttonId, int total) override;
    void RowJudged(int judged, int total) override;
    void RunEnded(const std::string& summary) override;

private:
    int Problem(int noticeId, const std::string& text, const std::string& caption);

    int m_listId;
    IListBackend& m_list;
    Hooks m_hooks;
    std::map<int, std::string> m_controls;
};

}  // namespace platform
