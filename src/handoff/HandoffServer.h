#pragma once

#include "handoff/HandoffEndpoint.h"
#include "handoff/SharedStringList.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace vorlin::handoff {
class HandoffConnection;
}

namespace vorlin::handoff {

// What the instance that holds the shared list keeps: the list and the activation token
// of the last request taken over. The server writes it on its own thread; the window
// reads it.
struct SharedState
{
    explicit SharedState(qsizetype maxSize) : list(maxSize) {}

    QMutex mutex;
    SharedStringList list;
    QByteArray activationToken;
};

using PeerUidLookup = std::function<std::optional<uid_t>(qintptr socketDescriptor)>;

// The holder's end of the handoff, on a thread of its own so that a start is answered
// at once even while the window is busy or showing a dialog. Each connection carries one
// request and gets a one-byte answer; the request is taken over once its sender has
// confirmed that it got the answer. A connection from another user, a request that is
// too big or does not parse, and a connection that stays silent are dropped.
//
// It listens on a Unix-domain socket of its own for as long as it lives: when the
// process runs out of file descriptors, a waiting connection stays queued until one is
// free again, and at most MaxConnections are kept open at once (the oldest goes first).
class HandoffServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;

    HandoffServer(SharedState &state, qsizetype maxSize, PeerUidLookup peerUid, int idleTimeoutMs);
    // Stops listening and removes the socket.
    ~HandoffServer() override;

    // Listens at `path`, replacing whatever is there (only the holder of the lock may call
    // it); false with the reason in `error` when that fails. Called on the thread that
    // opens the list, before the server moves to its own, so that a failure is known at
    // once.
    bool bind(const QString &path, QString *error);
    // Takes connections, on the server's own thread; the starts that came in since bind()
    // wait in the socket's queue until then.
    void startAccepting();

signals:
    // A request has been taken over, whether or not it changed the list; raised after its
    // sender has confirmed the answer.
    void taken();

private:
    void acceptConnections();
    void adopt(int descriptor);
    void receive(HandoffConnection *connection);
    void serve(HandoffConnection *connection);
    void confirm(HandoffConnection *connection);
    void drop(HandoffConnection *connection);
    HandoffConnection *oldestConnection();
    void stopListening();

    SharedState &m_state;
    qsizetype m_maxSize;
    PeerUidLookup m_peerUid;
    int m_idleTimeoutMs;
    int m_listener = -1;
    QByteArray m_path;
    QSocketNotifier *m_notifier = nullptr;
    // Accepting pauses while the process has no file descriptor to spare.
    QTimer m_resume;
    // Open connections, oldest first.
    QList<HandoffConnection *> m_connections;
};

} // namespace vorlin::handoff
