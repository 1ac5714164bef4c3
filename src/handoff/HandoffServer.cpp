#include "handoff/HandoffServer.h"

#include <QLocalSocket>
#include <QMutexLocker>
#include <QTimer>
#include <unistd.h>

namespace vorlin::handoff {

HandoffServer::HandoffServer(SharedState &state, qsizetype maxSize, PeerUidLookup peerUid,
                             int idleTimeoutMs)
    : m_state(state), m_maxSize(maxSize), m_peerUid(std::move(peerUid)),
      m_idleTimeoutMs(idleTimeoutMs), m_server(this)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &HandoffServer::acceptConnections);
}

bool HandoffServer::listen(const QString &path, QString *error)
{
    if (m_server.listen(path))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void HandoffServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<uid_t> uid = m_peerUid(socket->socketDescriptor());
        if (!uid || *uid != ::geteuid()) {
            // Another user's process gets no answer and changes nothing.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Nothing beyond one request is ever buffered.
        socket->setReadBufferSize(m_maxSize);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(m_idleTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void HandoffServer::serve(QLocalSocket *socket)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    Request request;
    switch (readRequest(*socket, m_maxSize, request)) {
    case ReadStatus::Incomplete:
        return;
    case ReadStatus::Invalid:
        socket->abort();
        socket->deleteLater();
        return;
    case ReadStatus::Complete:
        break;
    }
    // One request per connection: whatever follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);

    SharedStringList::SetResult result;
    {
        QMutexLocker locker(&m_state.mutex);
        result = m_state.list.set(request.name, request.value);
        if (result == SharedStringList::SetResult::Changed)
            m_state.activationToken = request.activationToken;
    }
    Answer answer = Answer::Unchanged;
    if (result == SharedStringList::SetResult::Changed)
        answer = Answer::Changed;
    else if (result == SharedStringList::SetResult::TooBig)
        answer = Answer::Refused;
    const char byte = char(answer);
    socket->write(&byte, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (answer == Answer::Changed)
        emit changed();
}

} // namespace vorlin::handoff
