// The program as a client of the desktop's session manager (XSMP).
#include "app/SessionClient.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace app {

struct SessionClient::State {
    std::function<void()> onDie;
    SmcConn conn = nullptr;
    bool broken = false;  ///< the manager went away: nothing more is sent to it
    std::unique_ptr<wxEventLoopSourceHandler> input;
    std::unique_ptr<wxEventLoopSource> source;
};

namespace {

/// While it lives, a write to a manager that has gone away fails instead of ending the program.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() { ::sigaction(SIGPIPE, &kIgnore, &m_old); }
    ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &m_old, nullptr); }

private:
    static inline const struct sigaction kIgnore = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        return ignore;
    }();
    struct sigaction m_old {};
};

/// The ICE connection's messages, read when its socket has some.
class IceInput : public wxEventLoopSourceHandler {
public:
    IceInput(IceConn conn, SessionClient::State& state) : m_conn(conn), m_state(state) {}
    void OnReadWaiting() override {
        IgnoreSigpipe quiet;
        if (IceProcessMessages(m_conn, nullptr, nullptr) == IceProcessMessagesIOError) {
            // The manager has gone: stop listening (the handler itself stays until the end).
            m_state.broken = true;
            m_state.source.reset();
        }
    }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    IceConn m_conn;
    SessionClient::State& m_state;
};

/// Follows the ICE connection that the session connection opens and closes.
void WatchIce(IceConn conn, IcePointer clientData, Bool opening, IcePointer*) {
    auto* state = static_cast<SessionClient::State*>(clientData);
    if (opening) {
        state->input = std::make_unique<IceInput>(conn, *state);
        state->source.reset(wxEventLoopBase::AddSourceForFD(
            IceConnectionNumber(conn), state->input.get(), wxEVENT_SOURCE_INPUT));
    } else {
        state->source.reset();
        state->input.reset();
    }
}

void SetProperty(SmcConn conn, const char* name, const char* type,
                 std::vector<std::string> values) {
    std::vector<SmPropValue> vals;
    vals.reserve(values.size());
    for (std::string& v : values)
        vals.push_back({static_cast<int>(v.size()), v.data()});
    SmProp prop{const_cast<char*>(name), const_cast<char*>(type), static_cast<int>(vals.size()),
                vals.data()};
    SmProp* props[] = {&prop};
    SmcSetProperties(conn, 1, props);
}

}  // namespace

SessionClient::SessionClient(std::function<void()> onDie) : m_state(std::make_unique<State>()) {
    m_state->onDie = std::move(onDie);
    if (!std::getenv("SESSION_MANAGER"))
        return;
    // ICE's own answer to a broken connection is to end the program; here the program goes on
    // without a session manager.
    IceSetIOErrorHandler([](IceConn) {});
    IgnoreSigpipe quiet;
    IceAddConnectionWatch(&WatchIce, m_state.get());

    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = [](SmcConn conn, SmPointer, int, Bool, int, Bool) {
        SmcSaveYourselfDone(conn, True);
    };
    callbacks.die.callback = [](SmcConn, SmPointer data) {
        auto* state = static_cast<State*>(data);
        if (state->onDie)
            state->onDie();
    };
    callbacks.die.client_data = m_state.get();
    callbacks.save_complete.callback = [](SmcConn, SmPointer) {};
    callbacks.shutdown_cancelled.callback = [](SmcConn, SmPointer) {};

    char* clientId = nullptr;
    char error[256] = "";
    m_state->conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                      SmcSaveYourselfProcMask | SmcDieProcMask |
                                          SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
                                      &callbacks, nullptr, &clientId, sizeof error, error);
    std::free(clientId);
    if (!m_state->conn) {
        IceRemoveConnectionWatch(&WatchIce, m_state.get());
        return;
    }

    // What the protocol asks every client to say about itself; never restarted.
    const passwd* pw = ::getpwuid(::getuid());
    SetProperty(m_state->conn, SmProgram, SmARRAY8, {"sitequill"});
    SetProperty(m_state->conn, SmUserID, SmARRAY8, {pw ? pw->pw_name : std::to_string(::getuid())});
    SetProperty(m_state->conn, SmRestartCommand, SmLISTofARRAY8, {"sitequill"});
    SetProperty(m_state->conn, SmCloneCommand, SmLISTofARRAY8, {"sitequill"});
    SetProperty(m_state->conn, SmRestartStyleHint, SmCARD8, {std::string(1, SmRestartNever)});
}

SessionClient::~SessionClient() {
    if (m_state->conn) {
        IgnoreSigpipe quiet;
        if (m_state->broken)
            IceSetShutdownNegotiation(SmcGetIceConnection(m_state->conn), False);
        SmcCloseConnection(m_state->conn, 0, nullptr);
        IceRemoveConnectionWatch(&WatchIce, m_state.get());
    }
    m_state->source.reset();
}

}  // namespace app
