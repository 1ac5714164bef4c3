#pragma once

#include "handoff/HandoffEndpoint.h"
#include "handoff/SharedStringList.h"

#include <QByteArray>
#include <QLocalServer>
#include <QMutex>
#include <QObject>
#include <functional>
#include <optional>

class QLocalSocket;

namespace vorlin::handoff {

// What the instance that holds the shared list keeps: the list and the activation token
// of the last change. The server writes it on its own thread; the window reads it.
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
// request and gets a one-byte answer. A connection from another user, a request that is
// too big or does not parse, and a connection that stays silent are dropped.
class HandoffServer : public QObject
{
    Q_OBJECT
public:
    HandoffServer(SharedState &state, qsizetype maxSize, PeerUidLookup peerUid, int idleTimeoutMs);

    // Listens at `path`; false with the reason in `error` when that fails.
    bool listen(const QString &path, QString *error);

signals:
    // The list has changed; raised after the sender has been answered.
    void changed();

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);

    SharedState &m_state;
    qsizetype m_maxSize;
    PeerUidLookup m_peerUid;
    int m_idleTimeoutMs;
    QLocalServer m_server;
};

} // namespace vorlin::handoff
