#include "handoff/TPBShareMap.h"

#include "base/Error.h"
#include "handoff/HandoffServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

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

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A connection to the socket at `path`, waiting at most `timeoutMs` for the holder's
// queue to have room; -1 with errno set when there is none. The descriptor is
// non-blocking.
int connectTo(const QString &path, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // While the holder's queue is full, a blocking connect waits for room up to the
    // send time-out (and then fails with EAGAIN).
    QDeadlineTimer deadline(qMax(timeoutMs, 0));
    for (;;) {
        const qint64 left = qMax<qint64>(deadline.remainingTime(), 1);
        timeval wait{};
        wait.tv_sec = time_t(left / 1000);
        wait.tv_usec = suseconds_t(left % 1000 * 1000);
        if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) == 0 &&
            ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) ==
                0) {
            const timeval none{};
            if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) == 0 &&
                ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK) == 0)
                return descriptor;
            break;
        }
        if (errno != EINTR || deadline.hasExpired())
            break;
    }
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
    return -1;
}

// Waits until `descriptor` is ready for `events` or the deadline passes; the events
// that came, or 0.
short waitFor(int descriptor, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, int(qMax<qint64>(deadline.remainingTime(), 0)));
        if (ready > 0)
            return entry.revents;
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

// Writes all of `bytes` before the deadline; false when the connection failed or the
// time is up.
bool sendAll(int descriptor, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count =
            ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            (waitFor(descriptor, POLLOUT, deadline) & POLLOUT))
            continue;
        return false;
    }
    return true;
}
} // namespace

TPBShareMap::TPBShareMap(QObject *owner) : QObject(owner) {}

TPBShareMap::~TPBShareMap()
{
    // The socket goes before the lock, so that a start that finds the lock free never
    // meets a server that still takes connections.
    closeServer();
    closeSocket();
    m_lock.reset();
}

void TPBShareMap::closeSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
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
    startServing();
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
        closeSocket();
        m_lock.reset();
    }
}

void TPBShareMap::becomeHolder()
{
    // The socket is opened here, so that a failure is known before this start goes on as
    // the holder; the server then accepts on its own thread, and this start does not wait
    // for that thread to come up. (Qt runs a thread's event loop only once the program
    // has its application object.)
    auto server = std::make_unique<HandoffServer>(*m_state, m_maxSize, m_peerUid, m_idleTimeoutMs);
    QString why;
    if (!server->bind(m_endpoint, &why)) {
        m_lock->unlock();
        throw error(QStringLiteral("Cannot listen at %1: %2").arg(m_endpoint, why));
    }
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("handoff"));
    m_server = server.release();
    m_server->moveToThread(m_thread);
    connect(m_server, &HandoffServer::taken, this, &TPBShareMap::OnUpdate, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_server, &HandoffServer::startAccepting, Qt::QueuedConnection);
    startServing();
}

void TPBShareMap::startServing()
{
    if (m_thread && !m_thread->isRunning() && QCoreApplication::instance())
        m_thread->start();
}

void TPBShareMap::closeServer()
{
    if (!m_thread)
        return;
    HandoffServer *server = m_server;
    if (m_thread->isRunning()) {
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    } else {
        // Never started: nothing runs on its thread yet.
        delete server;
    }
    m_server = nullptr;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool TPBShareMap::connectToHolder(int timeoutMs)
{
    const int socket = connectTo(m_endpoint, timeoutMs);
    if (socket < 0)
        return false;
    closeSocket();
    m_socket = socket;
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
    // make their own. One the holder has closed meanwhile (it keeps a silent connection
    // only so long) is replaced: nothing else ever arrives on it before a request.
    int socket = std::exchange(m_socket, -1);
    if (socket >= 0 && waitFor(socket, POLLIN, QDeadlineTimer(0)) != 0) {
        ::close(socket);
        socket = -1;
    }
    if (socket < 0) {
        socket = connectTo(m_endpoint, m_connectTimeoutMs);
        if (socket < 0)
            throw error(QStringLiteral("Cannot reach the running instance: %1").arg(lastError()));
    }
    const auto closing = qScopeGuard([socket] { ::close(socket); });
    // A holder that hangs still has its connections accepted by the system, so only the
    // answer's time-out ends the wait.
    QDeadlineTimer deadline(m_answerTimeoutMs);
    sendAll(socket, encodeRequest({name, value, m_activationToken}), deadline);
    char answer = 0;
    bool answered = false;
    for (;;) {
        const ssize_t count = ::read(socket, &answer, 1);
        if (count > 0) {
            answered = true;
            break;
        }
        if (count == 0)
            break;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
            !(waitFor(socket, POLLIN, deadline) & (POLLIN | POLLHUP | POLLERR)))
            break;
    }
    if (!answered) {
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
        // answer and ends; a start that gave up before never confirms. A confirmation that
        // cannot be sent is a request nobody took: the start must show its page itself.
        if (!sendAll(socket, QByteArray(1, Confirmation), QDeadlineTimer(m_answerTimeoutMs)))
            throw error(QStringLiteral("The running instance closed the connection before "
                                       "the handoff was confirmed"));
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
