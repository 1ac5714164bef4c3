#pragma once

#include "handoff/HandoffEndpoint.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QLockFile;
class QThread;

namespace vorlin::handoff {
class HandoffServer;
struct SharedState;
} // namespace vorlin::handoff

// A list of named strings shared by the running instances of the program that use the
// same MapName, for one user.
//
// The first instance to open the list holds it for its whole life: a lock file decides
// who that is (a holder that was killed leaves a lock that the next start takes over at
// once), and it answers the others on a local socket in the user's private runtime
// folder, on a thread of its own. Any later instance finds the list already open and
// hands its changes to the holder, which raises OnUpdate for every request it takes over.
// A request is taken over only once its sender has confirmed the answer, so one that the
// sender gave up on (the holder was stopped, say) is never acted on later. Values are
// bytes, kept exactly as given. Another user's process is never heard.
class TPBShareMap : public QObject
{
    Q_OBJECT
public:
    enum TOpenMapWhen
    {
        omOnCreate, // opened when the owner has been built (loaded())
        omOnDemand  // opened by open() or the first use
    };
    Q_ENUM(TOpenMapWhen)

    using PeerUidLookup = std::function<std::optional<uid_t>(qintptr socketDescriptor)>;

    explicit TPBShareMap(QObject *owner = nullptr);
    ~TPBShareMap() override;

    // Settings; they take effect when the list is opened.
    QString MapName() const { return m_mapName; }
    void setMapName(const QString &name) { m_mapName = name; }
    int MaxSize() const { return m_maxSize; }
    void setMaxSize(int bytes) { m_maxSize = bytes; }
    TOpenMapWhen OpenMapWhen() const { return m_openMapWhen; }
    void setOpenMapWhen(TOpenMapWhen when) { m_openMapWhen = when; }
    // On: every change is published at once. Off: changes wait for synchronize().
    bool AutoSynchronize() const { return m_autoSynchronize; }
    void setAutoSynchronize(bool on) { m_autoSynchronize = on; }

    // How long a later start waits for the holder to accept it, and for its answer; how
    // long the holder keeps a connection that has not sent its request.
    void setTimeouts(int connectMs, int answerMs, int idleMs);
    // Which user is at the other end of a connection; the holder hears only its own.
    void setPeerUidLookup(PeerUidLookup lookup) { m_peerUid = std::move(lookup); }

    // The owner has been built: opens the list when OpenMapWhen is omOnCreate. A holder
    // opened before the program had its application object answers from the first call
    // made once there is one: the starts that come in meanwhile wait in its socket's queue.
    void loaded();
    void open();
    bool isOpen() const { return m_opened; }
    // Why the list could not be shared, or empty. The list then serves this instance
    // alone, which counts as the first.
    QString openError() const { return m_openError; }
    // This instance holds the list.
    bool isHolder() const { return m_server != nullptr; }
    // The list already existed when this instance opened it: another instance holds it.
    bool alreadyRunning();
    // Where the holder listens.
    QString endpoint() const { return m_endpoint; }

    // Sets the value under `name` when it differs; an empty value removes the entry.
    // Returns whether anything changed. In a later instance the request goes to the
    // holder even when nothing changes, and counts as taken over once this returns.
    // Raises vorlin::Error when the holder does not answer in time, refuses, or the value
    // does not fit.
    bool setIfDifferent(const QString &name, const QByteArray &value);
    // The value under `name`, or an empty value.
    QByteArray read(const QString &name);
    // Publishes the changes kept back while AutoSynchronize is off.
    void synchronize();

    // The window activation token sent with this instance's changes, and the one that
    // came with the last change taken over (given once).
    void setActivationToken(const QByteArray &token) { m_activationToken = token; }
    QByteArray takeActivationToken();

signals:
    // This instance holds the list and has taken over a request of another instance,
    // which may or may not have changed the list: the same value handed over again may
    // still mean something to the owner.
    void OnUpdate();

private:
    void becomeHolder();
    void startServing();
    bool connectToHolder(int timeoutMs);
    void closeSocket();
    bool publish(const QString &name, const QByteArray &value);
    void closeServer();

    QString m_mapName;
    int m_maxSize = 4096;
    TOpenMapWhen m_openMapWhen = omOnCreate;
    bool m_autoSynchronize = true;
    int m_connectTimeoutMs = 3000;
    int m_answerTimeoutMs = 3000;
    int m_idleTimeoutMs = 5000;
    PeerUidLookup m_peerUid = vorlin::handoff::peerUid;

    bool m_opened = false;
    bool m_alreadyRunning = false;
    QString m_openError;
    QString m_endpoint;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<vorlin::handoff::SharedState> m_state;
    QThread *m_thread = nullptr;
    vorlin::handoff::HandoffServer *m_server = nullptr;
    // The connection made when the list was opened, kept for the first request.
    int m_socket = -1;
    QByteArray m_activationToken;
    // Changes kept back while AutoSynchronize is off, in order.
    std::vector<std::pair<QString, QByteArray>> m_pending;
};
