// The program as a client of the desktop's session manager (XSMP), so that the end of the
// session closes the main window as its close box does.
#pragma once

#include <functional>
#include <memory>

namespace app {

/// While it lives, the program is registered with the session manager that SESSION_MANAGER
/// names (nothing happens when there is none). When the session ends, the manager's Die message
/// calls `onDie` from the event loop. Every save request is answered at once as done: the
/// program's one piece of state, the catalogue, is saved when its window closes. The program
/// asks not to be restarted with the next session.
class SessionClient {
public:
    explicit SessionClient(std::function<void()> onDie);
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace app
