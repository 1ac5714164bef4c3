// A session manager of the X Session Management Protocol, as small as a test needs: it
// listens on a local ICE socket, accepts any client of this host without a cookie, and is
// driven line by line on its standard input. What its clients say comes out on standard
// output, one line for each message.
//
// First line out: "listening <network id>", the value of SESSION_MANAGER for a client.
// Commands in (sent to every registered client):
//   checkpoint any|none    SaveYourself, the session carrying on
//   shutdown any|none      SaveYourself with shutdown: the session is ending
//   cancel                 ShutdownCancelled
//   die                    Die
// Lines out: "registered", "interact-request", "interact-done cancel=0|1",
// "save-yourself-done success=0|1", "phase2-request", "closed", "bad command ...".
// A new client is sent the initial SaveYourself (local, no shutdown, interact style None)
// right after its registration, as the protocol asks of a session manager. The end of
// standard input ends the program.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Client
{
    SmsConn conn = nullptr;
    IceConn ice = nullptr;
    bool registered = false;
};

std::vector<IceConn> connections; // accepted, whether or not XSMP runs on them yet
std::vector<Client> clients;
int nextClientNumber = 1;

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Client *clientOf(SmsConn conn)
{
    for (Client &client : clients) {
        if (client.conn == conn)
            return &client;
    }
    return nullptr;
}

void forget(IceConn ice)
{
    connections.erase(std::remove(connections.begin(), connections.end(), ice), connections.end());
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}

Bool acceptAnyHost(char * /*hostName*/)
{
    // Only this host can reach a local socket: no cookie is needed for a test.
    return True;
}

Status registerClient(SmsConn conn, SmPointer, char *previousId)
{
    std::free(previousId);
    char *id = SmsGenerateClientID(conn);
    std::string own = id ? id : "1vorlin-test-client-" + std::to_string(nextClientNumber++);
    std::free(id);
    if (!SmsRegisterClientReply(conn, own.data()))
        return 0;
    if (Client *client = clientOf(conn))
        client->registered = true;
    say("registered");
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

void interactRequest(SmsConn conn, SmPointer, int)
{
    say("interact-request");
    // The only client may interact at once.
    SmsInteract(conn);
}

void interactDone(SmsConn, SmPointer, Bool cancelShutdown)
{
    say(std::string("interact-done cancel=") + (cancelShutdown ? "1" : "0"));
}

void saveYourselfRequest(SmsConn conn, SmPointer, int saveType, Bool shutdown, int interactStyle,
                         Bool fast, Bool global)
{
    say("save-yourself-request");
    if (!global)
        SmsSaveYourself(conn, saveType, shutdown, interactStyle, fast);
}

void phase2Request(SmsConn conn, SmPointer)
{
    say("phase2-request");
    SmsSaveYourselfPhase2(conn);
}

void saveYourselfDone(SmsConn, SmPointer, Bool success)
{
    say(std::string("save-yourself-done success=") + (success ? "1" : "0"));
}

void closeConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [conn](const Client &client) { return client.conn == conn; }),
                  clients.end());
    SmsCleanUp(conn);
    forget(ice);
    say("closed");
}

void setProperties(SmsConn, SmPointer, int count, SmProp **properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

Status newClient(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks,
                 char ** /*failureReason*/)
{
    std::memset(callbacks, 0, sizeof *callbacks);
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    clients.push_back({conn, SmsGetIceConnection(conn), false});
    return 1;
}

// A client that goes away without closing its session is forgotten; the default handler
// would end this program.
void ignoreIoError(IceConn) {}

bool command(const std::string &line)
{
    char verb[32] = {};
    char style[32] = {};
    const int fields = std::sscanf(line.c_str(), "%31s %31s", verb, style);
    const std::string what = fields >= 1 ? verb : "";
    const bool none = fields == 2 && std::strcmp(style, "none") == 0;
    const bool any = fields == 2 && std::strcmp(style, "any") == 0;
    for (const Client &client : clients) {
        if (!client.registered)
            continue;
        if ((what == "checkpoint" || what == "shutdown") && (none || any)) {
            SmsSaveYourself(client.conn, SmSaveBoth, what == "shutdown",
                            none ? SmInteractStyleNone : SmInteractStyleAny, False);
        } else if (what == "cancel") {
            SmsShutdownCancelled(client.conn);
        } else if (what == "die") {
            SmsDie(client.conn);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main()
{
    char error[256] = {};
    if (!SmsInitialize("vorlin-test", "1.0", newClient, nullptr, acceptAnyHost, sizeof error,
                       error)) {
        std::fprintf(stderr, "SmsInitialize failed: %s\n", error);
        return 1;
    }
    IceSetIOErrorHandler(ignoreIoError);
    int listenCount = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&listenCount, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections failed: %s\n", error);
        return 1;
    }
    std::string networkId;
    for (int i = 0; i < listenCount; ++i) {
        IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        if (id && networkId.empty() && std::strncmp(id, "local/", 6) == 0)
            networkId = id;
        std::free(id);
    }
    if (networkId.empty()) {
        std::fprintf(stderr, "no local ICE socket to listen on\n");
        IceFreeListenObjs(listenCount, listeners);
        return 1;
    }
    say("listening " + networkId);

    std::string pending;
    bool inputOpen = true;
    while (inputOpen) {
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn ice : connections)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                inputOpen = false;
            else
                pending.append(buffer, std::size_t(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!command(line))
                    say("bad command " + line);
            }
        }
        for (int i = 0; i < listenCount; ++i) {
            if (!fds[std::size_t(1 + i)].revents)
                continue;
            IceAcceptStatus status;
            if (IceConn ice = IceAcceptConnection(listeners[i], &status))
                connections.push_back(ice);
        }
        const std::vector<IceConn> open = connections;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (!fds[std::size_t(1 + listenCount) + i].revents)
                continue;
            if (std::find(connections.begin(), connections.end(), open[i]) == connections.end())
                continue; // closed by an earlier message of this round
            if (IceProcessMessages(open[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                for (auto client = clients.begin(); client != clients.end(); ++client) {
                    if (client->ice == open[i]) {
                        SmsCleanUp(client->conn);
                        clients.erase(client);
                        say("closed");
                        break;
                    }
                }
                forget(open[i]);
            }
        }
    }
    for (const Client &client : clients)
        SmsCleanUp(client.conn);
    clients.clear();
    while (!connections.empty())
        forget(connections.front());
    IceFreeListenObjs(listenCount, listeners);
    return 0;
}
