#include "handoff/HandoffServer.h"

#include <QBuffer>
#include <QFile>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlin::handoff {

namespace {
// How long accepting pauses when the process has no file descriptor to spare.
constexpr int ResumeAcceptingMs = 100;

// Appends what has arrived on `descriptor` to `received`, until it holds `limit` bytes or
// nothing more is waiting. False when the other end has closed, or the connection failed.
bool fill(int descriptor, QByteArray &received, qsizetype limit)
{
    while (received.size() < limit) {
        const qsizetype had = received.size();
        received.resize(limit);
        const ssize_t count = ::read(descriptor, received.data() + had, size_t(limit - had));
        received.resize(had + qMax<qsizetype>(count, 0));
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}
} // namespace

// One accepted connection: its descriptor, what has arrived on it, and once its request
// has been answered, that request, waiting for the sender's confirmation.
class HandoffConnection : public QObject
{
public:
    HandoffConnection(int descriptor, QObject *parent)
        : QObject(parent), descriptor(descriptor),
          notifier(new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this)),
          idle(this)
    {
        idle.setSingleShot(true);
    }
    ~HandoffConnection() override { close(); }

    void close()
    {
        idle.stop();
        if (descriptor < 0)
            return;
        // The notifier lets go of the descriptor before it is closed; it may be the one
        // whose signal is being handled, so it goes with its connection.
        notifier->setEnabled(false);
        ::close(descriptor);
        descriptor = -1;
    }

    int descriptor;
    QSocketNotifier *notifier;
    QTimer idle;
    QByteArray received;
    std::optional<Request> request;
};

HandoffServer::HandoffServer(SharedState &state, qsizetype maxSize, PeerUidLookup peerUid,
                             int idleTimeoutMs)
    : m_state(state), m_maxSize(maxSize), m_peerUid(std::move(peerUid)),
      m_idleTimeoutMs(idleTimeoutMs), m_resume(this)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(ResumeAcceptingMs);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptConnections();
    });
}

HandoffServer::~HandoffServer()
{
    stopListening();
}

void HandoffServer::stopListening()
{
    if (m_listener < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    ::unlink(m_path.constData());
}

bool HandoffServer::bind(const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const auto failWithErrno = [&fail] {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    };
    stopListening();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return fail(QStringLiteral("the path is too long for a socket"));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return failWithErrno();
    // What a holder that was killed left behind; only the lock's holder gets here.
    ::unlink(name.constData());
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        const int saved = errno;
        ::close(listener);
        errno = saved;
        return failWithErrno();
    }
    m_listener = listener;
    m_path = name;
    return true;
}

void HandoffServer::startAccepting()
{
    if (m_listener < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HandoffServer::acceptConnections);
}

void HandoffServer::acceptConnections()
{
    while (m_listener >= 0) {
        const int descriptor =
            ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            adopt(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of file descriptors: the oldest connection makes room for the waiting one,
        // so a flood of connections cannot keep a start out for long.
        if (errno == EMFILE || errno == ENFILE) {
            if (HandoffConnection *oldest = oldestConnection()) {
                drop(oldest);
                continue;
            }
        }
        // Still out of them (or of memory): the connection stays queued, and accepting
        // resumes a little later instead of spinning on a socket that stays readable.
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_resume.start();
        return;
    }
}

void HandoffServer::adopt(int descriptor)
{
    const std::optional<uid_t> uid = m_peerUid(qintptr(descriptor));
    if (!uid || *uid != ::geteuid()) {
        // Another user's process gets no answer and changes nothing.
        ::close(descriptor);
        return;
    }
    if (m_connections.size() >= MaxConnections)
        drop(m_connections.constFirst());
    auto *connection = new HandoffConnection(descriptor, this);
    m_connections.append(connection);
    connect(&connection->idle, &QTimer::timeout, connection,
            [this, connection] { drop(connection); });
    connection->idle.start(m_idleTimeoutMs);
    connect(connection->notifier, &QSocketNotifier::activated, connection,
            [this, connection] { receive(connection); });
    // What has already arrived is read on the next round of the event loop, after the
    // connections that were ready before this one: a confirmation already on its way is
    // taken before a later request is answered.
}

HandoffConnection *HandoffServer::oldestConnection()
{
    return m_connections.isEmpty() ? nullptr : m_connections.constFirst();
}

void HandoffServer::drop(HandoffConnection *connection)
{
    m_connections.removeAll(connection);
    connection->close();
    connection->deleteLater();
}

void HandoffServer::receive(HandoffConnection *connection)
{
    if (connection->descriptor < 0)
        return;
    if (!connection->request) {
        // Nothing beyond one request is ever buffered.
        const bool open = fill(connection->descriptor, connection->received, m_maxSize);
        QBuffer buffer(&connection->received);
        buffer.open(QIODevice::ReadOnly);
        Request request;
        switch (readRequest(buffer, m_maxSize, request)) {
        case ReadStatus::Incomplete:
            if (!open || connection->received.size() >= m_maxSize)
                drop(connection);
            return;
        case ReadStatus::Invalid:
            drop(connection);
            return;
        case ReadStatus::Complete:
            break;
        }
        connection->received.remove(0, qsizetype(buffer.pos()));
        buffer.close();
        connection->request = std::move(request);
        serve(connection);
        if (connection->descriptor < 0)
            return;
        // One request per connection: after it, only the confirmation is read.
        connection->idle.start(m_idleTimeoutMs);
        if (!connection->received.isEmpty() || !open) {
            confirm(connection);
            return;
        }
    }
    const bool open = fill(connection->descriptor, connection->received, 1);
    if (!connection->received.isEmpty() || !open)
        confirm(connection);
}

void HandoffServer::serve(HandoffConnection *connection)
{
    const Request &request = *connection->request;
    SharedStringList::SetResult result;
    {
        QMutexLocker locker(&m_state.mutex);
        result = m_state.list.check(request.name, request.value);
    }
    Answer answer = Answer::Unchanged;
    if (result == SharedStringList::SetResult::Changed)
        answer = Answer::Changed;
    else if (result == SharedStringList::SetResult::TooBig)
        answer = Answer::Refused;
    const char byte = char(answer);
    // A fresh connection has room for one byte; a sender that has gone gets nothing.
    while (::send(connection->descriptor, &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    if (answer == Answer::Refused)
        drop(connection);
}

void HandoffServer::confirm(HandoffConnection *connection)
{
    // A sender that gave up has closed its end without confirming: the request is
    // dropped with the connection.
    const bool ok = !connection->received.isEmpty() && connection->received.at(0) == Confirmation;
    const Request taking = *connection->request;
    drop(connection);
    if (!ok)
        return;
    {
        QMutexLocker locker(&m_state.mutex);
        // Another request taken over since the answer may have filled the list.
        if (m_state.list.set(taking.name, taking.value) == SharedStringList::SetResult::TooBig)
            return;
        m_state.activationToken = taking.activationToken;
    }
    emit taken();
}

} // namespace vorlin::handoff
