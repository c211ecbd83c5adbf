// A session manager (XSMP) for the window tests, on a Unix socket only. It prints the address for
// SESSION_MANAGER as its first line, takes one client, and once the file named by its argument
// exists, ends the session as a logout does: a save for a shutdown, then Die. It reports each
// step on a line of its own ("registered", "property <name>", "save-done <0|1>", "closed") and
// exits 0 once the client has closed its connection, 1 after 30 seconds without that. With the
// second argument "vanish" it exits instead, without a word to the client, once that file exists.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// libICE's transport layer has no public call to keep a manager off TCP; this one is exported.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is libICE's, not ours to choose.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

struct Manager {
    SmsConn client = nullptr;
    bool registered = false;
    bool saveAsked = false;
    bool saveDone = false;
    bool dieSent = false;
    bool closed = false;
    std::vector<IceConn> connections;
};

Manager g_manager;

void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    g_manager.client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    cb->register_client.callback = [](SmsConn c, SmPointer, char* previousId) -> Status {
        std::free(previousId);
        char* id = SmsGenerateClientID(c);
        SmsRegisterClientReply(c, id);
        std::free(id);
        g_manager.registered = true;
        Report("registered");
        return 1;
    };
    cb->interact_request.callback = [](SmsConn, SmPointer, int) {};
    cb->interact_done.callback = [](SmsConn, SmPointer, Bool) {};
    cb->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
    cb->save_yourself_phase2_request.callback = [](SmsConn, SmPointer) {};
    cb->save_yourself_done.callback = [](SmsConn, SmPointer, Bool success) {
        g_manager.saveDone = true;
        Report(std::string("save-done ") + (success ? "1" : "0"));
    };
    cb->close_connection.callback = [](SmsConn c, SmPointer, int count, char** reasons) {
        SmFreeReasons(count, reasons);
        SmsCleanUp(c);
        g_manager.client = nullptr;
        g_manager.closed = true;
        Report("closed");
    };
    cb->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp** props) {
        for (int i = 0; i < count; ++i) {
            Report(std::string("property ") + props[i]->name);
            SmFreeProperty(props[i]);
        }
        std::free(props);
    };
    cb->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    };
    cb->get_properties.callback = [](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); };
    return 1;
}

bool Exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

/// Listens on the Unix socket only, letting in every local client; false (said on stderr) when
/// it cannot.
bool Listen(IceHostBasedAuthProc anyHost, int& count, IceListenObj*& listeners) {
    _IceTransNoListen("tcp");
    _IceTransNoListen("inet");
    _IceTransNoListen("inet6");
    char error[256] = "";
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return false;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    return true;
}

/// Waits up to 50 ms for the sockets, then takes a new connection and the clients' messages.
void Serve(int count, IceListenObj* listeners) {
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (IceConn c : g_manager.connections)
        fds.push_back({IceConnectionNumber(c), POLLIN, 0});
    ::poll(fds.data(), fds.size(), 50);
    for (int i = 0; i < count; ++i)
        if (fds[static_cast<std::size_t>(i)].revents & POLLIN) {
            IceAcceptStatus status;
            if (IceConn c = IceAcceptConnection(listeners[i], &status))
                g_manager.connections.push_back(c);
        }
    for (std::size_t i = static_cast<std::size_t>(count); i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP)) {
            IceConn c = g_manager.connections[i - static_cast<std::size_t>(count)];
            if (IceProcessMessages(c, nullptr, nullptr) != IceProcessMessagesSuccess) {
                IceSetShutdownNegotiation(c, False);
                IceCloseConnection(c);
                std::erase(g_manager.connections, c);
                break;
            }
        }
}

/// Once `goFile` exists: goes away (`vanish`), or asks the client to save for a shutdown and,
/// when it has, tells it to die.
void EndTheSession(const char* goFile, bool vanish) {
    if (vanish && g_manager.registered && Exists(goFile)) {
        Report("vanished");
        std::_Exit(0);
    }
    if (g_manager.client && g_manager.registered && !g_manager.saveAsked && Exists(goFile)) {
        g_manager.saveAsked = true;
        SmsSaveYourself(g_manager.client, SmSaveLocal, True, SmInteractStyleNone, False);
    }
    if (g_manager.client && g_manager.saveDone && !g_manager.dieSent) {
        g_manager.dieSent = true;
        SmsDie(g_manager.client);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc == 3 && std::string(argv[2]) != "vanish") || argc > 3) {
        std::fprintf(stderr, "usage: %s GO-FILE [vanish]\n", argv[0]);
        return 2;
    }
    const bool vanish = argc == 3;
    char error[256] = "";
    // No ICE authority is set up: every local client is let in on its host alone.
    const IceHostBasedAuthProc anyHost = [](char*) -> Bool { return True; };
    if (!SmsInitialize("sitequill-test", "1.0", &NewClient, nullptr, anyHost, sizeof error,
                       error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!Listen(anyHost, count, listeners))
        return 1;
    char* ids = IceComposeNetworkIdList(count, listeners);
    Report(ids);
    std::free(ids);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_manager.closed && std::chrono::steady_clock::now() < deadline) {
        Serve(count, listeners);
        EndTheSession(argv[1], vanish);
    }
    IceFreeListenObjs(count, listeners);
    return g_manager.closed ? 0 : 1;
}
