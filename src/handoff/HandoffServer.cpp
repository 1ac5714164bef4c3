#include "handoff/HandoffServer.h"

#include <QFile>
#include <QLocalSocket>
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
} // namespace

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

bool HandoffServer::listen(const QString &path, QString *error)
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
    m_notifier = new QSocketNotifier(qintptr(listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HandoffServer::acceptConnections);
    return true;
}

void HandoffServer::acceptConnections()
{
    while (m_listener >= 0) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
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
            if (QLocalSocket *oldest = oldestConnection()) {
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
    m_connections.removeAll(nullptr);
    if (m_connections.size() >= MaxConnections)
        drop(m_connections.constFirst());
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(qintptr(descriptor))) {
        ::close(descriptor);
        delete socket;
        return;
    }
    m_connections.append(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Nothing beyond one request is ever buffered.
    socket->setReadBufferSize(m_maxSize);
    auto *idle = new QTimer(socket);
    idle->setObjectName(QStringLiteral("idle"));
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [this, socket] { drop(socket); });
    idle->start(m_idleTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    if (socket->bytesAvailable() > 0)
        serve(socket);
}

QLocalSocket *HandoffServer::oldestConnection()
{
    m_connections.removeAll(nullptr);
    return m_connections.isEmpty() ? nullptr : m_connections.constFirst().data();
}

void HandoffServer::drop(QLocalSocket *socket)
{
    m_connections.removeAll(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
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
        drop(socket);
        return;
    case ReadStatus::Complete:
        break;
    }
    // One request per connection: after it, only the confirmation is read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);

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
    socket->write(&byte, 1);
    socket->flush();
    if (answer == Answer::Refused) {
        socket->disconnectFromServer();
        return;
    }
    awaitConfirmation(socket, request);
}

void HandoffServer::awaitConfirmation(QLocalSocket *socket, const Request &request)
{
    const auto confirmed = [this, socket, request] {
        if (socket->bytesAvailable() < 1)
            return;
        char byte = 0;
        const bool ok = socket->getChar(&byte) && byte == Confirmation;
        const Request taking = request;
        drop(socket);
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
    };
    if (auto *idle = socket->findChild<QTimer *>(QStringLiteral("idle")))
        idle->start(m_idleTimeoutMs);
    connect(socket, &QLocalSocket::readyRead, this, confirmed);
    // A sender that gave up has closed its end: the request is dropped with the socket.
    confirmed();
}

} // namespace vorlin::handoff
