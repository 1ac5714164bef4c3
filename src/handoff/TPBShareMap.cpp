#include "handoff/TPBShareMap.h"

#include "handoff/HandoffServer.h"
#include "text/Error.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutexLocker>
#include <QThread>

using namespace vorlin::handoff;

namespace {
vorlin::Error error(const QString &message)
{
    return vorlin::Error(message.toStdString());
}

QString seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}
} // namespace

TPBShareMap::TPBShareMap(QObject *owner) : QObject(owner) {}

TPBShareMap::~TPBShareMap()
{
    // The socket goes before the lock, so that a start that finds the lock free never
    // meets a server that still takes connections.
    closeServer();
    m_socket.reset();
    m_lock.reset();
}

void TPBShareMap::setTimeouts(int connectMs, int answerMs, int idleMs)
{
    m_connectTimeoutMs = connectMs;
    m_answerTimeoutMs = answerMs;
    m_idleTimeoutMs = idleMs;
}

void TPBShareMap::loaded()
{
    if (m_openMapWhen == omOnCreate)
        open();
}

void TPBShareMap::open()
{
    if (m_opened)
        return;
    m_opened = true;
    m_state = std::make_unique<SharedState>(m_maxSize);
    try {
        m_endpoint = privateFolder() + QLatin1Char('/') + m_mapName;
        m_lock = std::make_unique<QLockFile>(m_endpoint + QStringLiteral(".lock"));
        // A holder that is gone leaves a lock that is taken over at once; a live one,
        // even a stopped one, keeps it.
        m_lock->setStaleLockTime(0);
        QDeadlineTimer deadline(m_connectTimeoutMs);
        for (;;) {
            if (m_lock->tryLock(0)) {
                becomeHolder();
                return;
            }
            if (m_lock->error() != QLockFile::LockFailedError) {
                throw error(
                    QStringLiteral("Cannot lock %1: %2")
                        .arg(m_lock->fileName(), m_lock->error() == QLockFile::PermissionError
                                                     ? QStringLiteral("permission denied")
                                                     : QStringLiteral("unknown error")));
            }
            // Held: the holder may have only just taken the lock, or be on its way out,
            // so both are tried again until the time is up.
            if (connectToHolder(int(deadline.remainingTime()))) {
                m_alreadyRunning = true;
                return;
            }
            if (deadline.hasExpired()) {
                throw error(QStringLiteral("Another instance holds %1 but does not accept "
                                           "connections")
                                .arg(m_lock->fileName()));
            }
            QThread::msleep(10);
        }
    } catch (const vorlin::Error &e) {
        m_openError = QString::fromStdString(e.what());
        m_socket.reset();
        m_lock.reset();
    }
}

void TPBShareMap::becomeHolder()
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("handoff"));
    m_server = new HandoffServer(*m_state, m_maxSize, m_peerUid, m_idleTimeoutMs);
    m_server->moveToThread(m_thread);
    connect(m_server, &HandoffServer::taken, this, &TPBShareMap::OnUpdate, Qt::QueuedConnection);
    m_thread->start();
    bool listening = false;
    QString why;
    QMetaObject::invokeMethod(
        m_server, [&] { listening = m_server->listen(m_endpoint, &why); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        closeServer();
        m_lock->unlock();
        throw error(QStringLiteral("Cannot listen at %1: %2").arg(m_endpoint, why));
    }
}

void TPBShareMap::closeServer()
{
    if (!m_thread)
        return;
    HandoffServer *server = m_server;
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_server = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool TPBShareMap::connectToHolder(int timeoutMs)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(m_endpoint);
    if (!socket->waitForConnected(qMax(timeoutMs, 0)))
        return false;
    m_socket = std::move(socket);
    return true;
}

bool TPBShareMap::alreadyRunning()
{
    open();
    return m_alreadyRunning;
}

bool TPBShareMap::setIfDifferent(const QString &name, const QByteArray &value)
{
    open();
    if (m_alreadyRunning) {
        const Request request{name, value, m_activationToken};
        if (frameSize(request) > m_maxSize) {
            throw error(QStringLiteral("The value is too long to share: at most %1 bytes fit")
                            .arg(m_maxSize));
        }
        if (!m_autoSynchronize) {
            m_pending.emplace_back(name, value);
            QMutexLocker locker(&m_state->mutex);
            return m_state->list.set(name, value) == SharedStringList::SetResult::Changed;
        }
        return publish(name, value);
    }
    QMutexLocker locker(&m_state->mutex);
    switch (m_state->list.set(name, value)) {
    case SharedStringList::SetResult::Changed:
        return true;
    case SharedStringList::SetResult::Unchanged:
        return false;
    case SharedStringList::SetResult::TooBig:
        break;
    }
    throw error(
        QStringLiteral("The value is too long to share: at most %1 bytes fit").arg(m_maxSize));
}

void TPBShareMap::synchronize()
{
    open();
    if (!m_alreadyRunning)
        return;
    while (!m_pending.empty()) {
        const auto [name, value] = m_pending.front();
        m_pending.erase(m_pending.begin());
        publish(name, value);
    }
}

bool TPBShareMap::publish(const QString &name, const QByteArray &value)
{
    // The connection made when the list was opened carries the first request; later ones
    // make their own.
    std::unique_ptr<QLocalSocket> socket = std::move(m_socket);
    if (!socket || socket->state() != QLocalSocket::ConnectedState) {
        socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(m_endpoint);
        if (!socket->waitForConnected(m_connectTimeoutMs)) {
            throw error(
                QStringLiteral("Cannot reach the running instance: %1").arg(socket->errorString()));
        }
    }
    socket->write(encodeRequest({name, value, m_activationToken}));
    // A holder that hangs still has its connections accepted by the system, so only the
    // answer's time-out ends the wait.
    QDeadlineTimer deadline(m_answerTimeoutMs);
    while (socket->bytesToWrite() > 0 && !deadline.hasExpired())
        socket->waitForBytesWritten(int(deadline.remainingTime()));
    while (socket->bytesAvailable() < 1 && socket->state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired())
        socket->waitForReadyRead(int(deadline.remainingTime()));
    char answer = 0;
    if (!socket->getChar(&answer)) {
        if (deadline.hasExpired()) {
            throw error(QStringLiteral("The running instance did not answer within %1 seconds")
                            .arg(seconds(m_answerTimeoutMs)));
        }
        throw error(QStringLiteral("The running instance closed the connection without "
                                   "answering"));
    }
    switch (Answer(answer)) {
    case Answer::Changed:
    case Answer::Unchanged: {
        // The holder acts on the request only once it hears that this start has the
        // answer and ends; a start that gave up before never confirms.
        socket->write(&Confirmation, 1);
        socket->flush();
        while (socket->bytesToWrite() > 0 && socket->state() == QLocalSocket::ConnectedState &&
               socket->waitForBytesWritten(m_answerTimeoutMs)) {
        }
        QMutexLocker locker(&m_state->mutex);
        m_state->list.set(name, value);
        return Answer(answer) == Answer::Changed;
    }
    case Answer::Refused:
        throw error(QStringLiteral("The running instance refused the value: it does not fit "
                                   "in %1 bytes")
                        .arg(m_maxSize));
    }
    throw error(QStringLiteral("The running instance gave an answer that makes no sense"));
}

QByteArray TPBShareMap::read(const QString &name)
{
    open();
    QMutexLocker locker(&m_state->mutex);
    return m_state->list.value(name);
}

QByteArray TPBShareMap::takeActivationToken()
{
    if (!m_state)
        return {};
    QMutexLocker locker(&m_state->mutex);
    return std::exchange(m_state->activationToken, QByteArray());
}
