/*
 * Runs several TPBShareMap instances in one process: the first to open a name becomes its holder,
 * and later ones pass their changes to it through a local socket guarded by a lock file. Since
 * openMap() gives its maps one shared name, the order in which a test opens them, and how long
 * each lives, decides their roles. Where a holder has to misbehave, the test takes the lock itself
 * and plays the server. Updates reach the holder's owner through the event loop, so tests wait for
 * them with QTRY_COMPARE, or process events before checking that none came. The last tests cover
 * the choice of the folder that holds the socket.
 */
#include "base/Error.h"
#include "handoff/HandoffEndpoint.h"
#include "handoff/TPBShareMap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using PeerUidLookup = TPBShareMap::PeerUidLookup;

namespace {
constexpr uid_t Nobody = 65534;

// Short time-outs keep the failure cases quick; the ones that must not expire stay long.
std::unique_ptr<TPBShareMap> openMap(PeerUidLookup lookup = vorlin::handoff::peerUid)
{
    auto map = std::make_unique<TPBShareMap>();
    map->setMapName(QStringLiteral("PBShareMap-test"));
    // The tests on sizes are worked out from this limit; changing it means choosing their lengths
    // again.
    map->setMaxSize(4096);
    map->setOpenMapWhen(TPBShareMap::omOnDemand);
    map->setTimeouts(500, 1500, 400);
    map->setPeerUidLookup(std::move(lookup));
    // A failure to open is kept in openError() and not thrown, so a caller has to look there or at
    // isHolder() and alreadyRunning().
    map->open();
    return map;
}

// Gives the text of the vorlin::Error that the call throws, or an empty string when it throws
// nothing. A missing error therefore fails the caller's contains() check. Exceptions of other
// types pass through.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const vorlin::Error &e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}
} // namespace

class TestPBShareMap : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstHoldsAndLaterOnesHandOver();
    void nextStartHoldsOnceTheHolderIsGone();
    void anotherUsersRequestIsIgnored_data();
    void anotherUsersRequestIsIgnored();
    void hungHolderEndsTheWait();
    void unconfirmedHandoffFails();
    void heldLockWithoutServerIsReported();
    void socketThatCannotBeOpenedIsReportedAndFreesTheLock();
    void badClientsAreDropped_data();
    void badClientsAreDropped();
    void valuesThatDoNotFitAreRefused();
    void changesWaitForSynchronizeWhenAutoSynchronizeIsOff();
    void privateFolders_data();
    void privateFolders();
    void fallbackFolderMustBeOurs();

private:
    std::unique_ptr<QTemporaryDir> m_run;
};

void TestPBShareMap::init()
{
    // Runs before each test and each data row, so a socket or lock file from one case cannot
    // decide who holds in the next. Replacing the pointer also deletes the previous folder.
    m_run = std::make_unique<QTemporaryDir>();
    QVERIFY(m_run->isValid());
    // Has to be set before a map is opened, because the endpoint is placed in this folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_run->path()));
}

void TestPBShareMap::firstHoldsAndLaterOnesHandOver()
{
    auto holder = openMap();
    QVERIFY2(holder->openError().isEmpty(), qPrintable(holder->openError()));
    QVERIFY(holder->isHolder());
    QVERIFY(!holder->alreadyRunning());
    QCOMPARE(holder->endpoint(), m_run->filePath(QStringLiteral("PBShareMap-test")));
    QSignalSpy updates(holder.get(), &TPBShareMap::OnUpdate);

    auto later = openMap();
    QVERIFY(later->alreadyRunning());
    QVERIFY(!later->isHolder());
    // The token travels with the request that follows, and the holder hands it out once: the
    // second take below finds it empty.
    later->setActivationToken("token-1");
    QVERIFY(later->setIfDifferent(QString(), QByteArray("/w/a.htm")));
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(holder->read(QString()), QByteArray("/w/a.htm"));
    QCOMPARE(holder->takeActivationToken(), QByteArray("token-1"));
    QCOMPARE(holder->takeActivationToken(), QByteArray());

    // The same value again is no change, but the request is still taken over: what it
    // means is for the owner to decide.
    auto again = openMap();
    QVERIFY(!again->setIfDifferent(QString(), QByteArray("/w/a.htm")));
    QTRY_COMPARE(updates.count(), 2);
    // An empty value removes the entry, which counts as a change here because "/w/a.htm" was
    // stored.
    QVERIFY(again->setIfDifferent(QString(), QByteArray()));
    QTRY_COMPARE(updates.count(), 3);
    QCOMPARE(holder->read(QString()), QByteArray());
    // Removing what is not there is no change either.
    QVERIFY(!again->setIfDifferent(QString(), QByteArray()));
    QVERIFY(again->setIfDifferent(QString(), QByteArray("/w/b.htm")));
    // Five, not four: the removal that changed nothing was still a request and raised the fourth
    // update, and "/w/b.htm" raises the fifth.
    QTRY_COMPARE(updates.count(), 5);
    QCOMPARE(holder->read(QString()), QByteArray("/w/b.htm"));

    // The holder's own changes are not updates from another instance.
    QVERIFY(holder->setIfDifferent(QString(), QByteArray("/w/c.htm")));
    // An update sent by mistake could still be queued; without this the count would look right
    // merely because nothing had delivered it.
    QCoreApplication::processEvents();
    QCOMPARE(updates.count(), 5);
}

void TestPBShareMap::nextStartHoldsOnceTheHolderIsGone()
{
    auto first = openMap();
    QVERIFY(first->isHolder());
    const QString endpoint = first->endpoint();
    // Destroying the holder has to remove both the socket and the lock file. The path is copied
    // beforehand because the map can no longer be asked for it.
    first.reset();
    QVERIFY(!QFile::exists(endpoint));
    QVERIFY(!QFile::exists(endpoint + QStringLiteral(".lock")));

    auto next = openMap();
    QVERIFY(next->isHolder());
    QVERIFY(!next->alreadyRunning());
}

void TestPBShareMap::anotherUsersRequestIsIgnored_data()
{
    QTest::addColumn<bool>("known");
    QTest::newRow("peer is another user") << true;
    QTest::newRow("peer cannot be told") << false;
}

void TestPBShareMap::anotherUsersRequestIsIgnored()
{
    QFETCH(bool, known);
    // Only the holder gets the false lookup. It ignores the descriptor and reports either no user
    // at all or a user other than the one running the test; both must be turned away.
    auto holder = openMap([known](qintptr) -> std::optional<uid_t> {
        if (!known)
            return std::nullopt;
        // The reported user must differ from ours even when the tests run as 65534 themselves;
        // then 65533 is reported.
        return ::geteuid() == Nobody ? Nobody - 1 : Nobody;
    });
    QSignalSpy updates(holder.get(), &TPBShareMap::OnUpdate);

    auto other = openMap();
    QVERIFY(other->alreadyRunning());
    const QString error =
        errorOf([&] { other->setIfDifferent(QString(), QByteArray("/w/evil.htm")); });
    // The holder sends no refusal, so the other side sees only a connection that ends without an
    // answer.
    QVERIFY2(error.contains(QStringLiteral("without answering")), qPrintable(error));
    QCoreApplication::processEvents();
    QCOMPARE(updates.count(), 0);
    QCOMPARE(holder->read(QString()), QByteArray());
}

void TestPBShareMap::hungHolderEndsTheWait()
{
    // A holder that hangs: its lock is held and the system still accepts connections, but
    // nothing ever answers (this thread is busy waiting, so the server never accepts).
    const QString endpoint = m_run->filePath(QStringLiteral("PBShareMap-test"));
    QLockFile lock(endpoint + QStringLiteral(".lock"));
    // Taken before the map opens, since a free lock would make that map the holder. A wait of 0
    // means the attempt fails at once instead of blocking.
    QVERIFY(lock.tryLock(0));
    QLocalServer hung;
    QVERIFY(hung.listen(endpoint));

    auto later = openMap();
    QVERIFY(later->alreadyRunning());
    QElapsedTimer clock;
    clock.start();
    const QString error =
        errorOf([&] { later->setIfDifferent(QString(), QByteArray("/w/a.htm")); });
    // The message gives whole seconds, while openMap() sets its time-outs in milliseconds (500,
    // 1500 and 400), so a change there can call for a new number here.
    QVERIFY2(error.contains(QStringLiteral("did not answer within 2 seconds")), qPrintable(error));
    // Bounded by the answer time-out, not by the holder.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
}

// A holder that answers and then stops listening before the start's confirmation can
// reach it has taken nothing: the start must not end as if it had.
void TestPBShareMap::unconfirmedHandoffFails()
{
    const QByteArray endpoint =
        QFile::encodeName(m_run->filePath(QStringLiteral("PBShareMap-test")));
    QLockFile lock(QFile::decodeName(endpoint) + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    const auto closeServer = qScopeGuard([server] { ::close(server); });
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // No terminator is copied; the structure was zeroed, so the byte after the path is already
    // NUL.
    std::memcpy(address.sun_path, endpoint.constData(), size_t(endpoint.size()));
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(server, 4), 0);
    // The holder: takes the request, stops reading, and answers "changed".
    std::thread holder([server] {
        const int connection = ::accept(server, nullptr, nullptr);
        if (connection < 0)
            return;
        QByteArray request;
        char buffer[4096];
        for (;;) {
            // A stream may deliver the request in parts, so the bytes are gathered until the
            // four-byte prefix and the body it announces are there: a prefix of 19 needs 23 bytes.
            // The test comes before the read because the client then waits for its answer and
            // sends no more, and another read would block.
            if (request.size() >= 4) {
                const quint32 size = qFromBigEndian<quint32>(request.constData());
                if (request.size() >= qsizetype(size) + 4)
                    break;
            }
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        ::shutdown(connection, SHUT_RD);
        // Reading is shut down before the answer goes out. In the other order the client's
        // confirmation could slip into the socket first and its write would succeed, which is not
        // the case under test.
        const char changed = 'C';
        [[maybe_unused]] const ssize_t sent = ::write(connection, &changed, 1);
        // Keeps the connection open for a while, so that what the client meets is the closed
        // reading side and not the end of the connection.
        QThread::msleep(1000);
        ::close(connection);
    });
    // A failed check returns from the function, and destroying a thread that was not joined ends
    // the program, so the join sits in a guard. Guards run in reverse order: the thread is
    // finished before its listening socket is closed.
    const auto join = qScopeGuard([&holder] { holder.join(); });

    auto later = openMap();
    QVERIFY(later->alreadyRunning());
    const QString error =
        errorOf([&] { later->setIfDifferent(QString(), QByteArray("/w/a.htm")); });
    QVERIFY2(error.contains(QStringLiteral("before the handoff was confirmed")), qPrintable(error));
}

void TestPBShareMap::heldLockWithoutServerIsReported()
{
    QLockFile lock(m_run->filePath(QStringLiteral("PBShareMap-test.lock")));
    QVERIFY(lock.tryLock(0));
    // With the lock taken and no socket to reach, the map is neither holder nor follower, and
    // openError() is what tells this state apart.
    auto map = openMap();
    QVERIFY(!map->alreadyRunning());
    QVERIFY(!map->isHolder());
    QVERIFY2(map->openError().contains(QStringLiteral("does not accept connections")),
             qPrintable(map->openError()));
    // The list still serves this instance alone.
    QVERIFY(map->setIfDifferent(QString(), QByteArray("/w/a.htm")));
    QCOMPARE(map->read(QString()), QByteArray("/w/a.htm"));
}

// The name has 11 + 120 = 131 characters. With ".lock" that is 136, within the usual 255 for a
// file name, while a Unix socket's whole path has room for only 108 bytes on Linux.
void TestPBShareMap::socketThatCannotBeOpenedIsReportedAndFreesTheLock()
{
    // A lock file fits where a socket's name is too long: the lock is taken, the socket
    // is not.
    const QString name = QStringLiteral("PBShareMap-") + QString(120, QLatin1Char('x'));
    // Opens under the long name, which openMap() cannot do because its name is fixed. The size
    // limit and time-outs stay at their defaults.
    const auto open = [&name] {
        auto map = std::make_unique<TPBShareMap>();
        map->setMapName(name);
        map->setOpenMapWhen(TPBShareMap::omOnDemand);
        map->open();
        return map;
    };
    auto map = open();
    QVERIFY(!map->isHolder());
    QVERIFY(!map->alreadyRunning());
    QVERIFY2(map->openError().startsWith(QStringLiteral("Cannot listen at ")) &&
                 map->openError().contains(QStringLiteral("too long")),
             qPrintable(map->openError()));
    // The lock is given back at once, so the next start meets the same cause, not a holder
    // that never answers.
    QLockFile lock(m_run->filePath(name + QStringLiteral(".lock")));
    QVERIFY(lock.tryLock(0));
    // Released before the next start, which would otherwise meet a held lock and report that
    // instead of the name.
    lock.unlock();
    // The first map is still alive here, so an equal error also shows that it kept no lock after
    // its failure.
    QCOMPARE(open()->openError(), map->openError());
    // The list still serves this instance alone.
    QVERIFY(map->setIfDifferent(QString(), QByteArray("/w/a.htm")));
    QCOMPARE(map->read(QString()), QByteArray("/w/a.htm"));
}

void TestPBShareMap::badClientsAreDropped_data()
{
    QTest::addColumn<QByteArray>("sent");

    const QByteArray request = vorlin::handoff::encodeRequest({QString(), "/w/bad.htm", {}});
    QTest::newRow("says nothing") << QByteArray();
    QTest::newRow("half a request, then nothing") << request.left(request.size() / 2);
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n");
    // The length is passed explicitly here and in the next row; there the first byte is NUL, and
    // without it the array would be empty.
    QTest::newRow("announces 4 GiB") << QByteArray("\xff\xff\xff\xff", 4);
    // The prefix 0x00100000 is 1048576, exactly the number of bytes that follow. The frame is
    // consistent, so what rules it out is the holder's limit of 4096.
    QTest::newRow("sends a megabyte")
        << QByteArray("\x00\x10\x00\x00", 4) + QByteArray(1 << 20, 'x');
}

void TestPBShareMap::badClientsAreDropped()
{
    QFETCH(QByteArray, sent);
    auto holder = openMap();
    QSignalSpy updates(holder.get(), &TPBShareMap::OnUpdate);

    QLocalSocket client;
    client.connectToServer(holder->endpoint());
    QVERIFY(client.waitForConnected(5000));
    client.write(sent);
    // The holder drops it: at once when it is bad, after its idle time when it is silent.
    QElapsedTimer clock;
    clock.start();
    // The state decides, not the result of the wait, which is also false when a 100 ms slice runs
    // out. Waiting also moves along data that is still queued for sending, which matters for the
    // megabyte case.
    while (client.state() == QLocalSocket::ConnectedState && clock.elapsed() < 20000)
        client.waitForDisconnected(100);
    QCOMPARE(client.state(), QLocalSocket::UnconnectedState);
    // A dropped client gets no answer byte, not even a refusal.
    QCOMPARE(client.readAll(), QByteArray());

    // ...and carries on serving.
    auto later = openMap();
    QVERIFY(later->setIfDifferent(QString(), QByteArray("/w/good.htm")));
    // Exactly one: the bad client must not have raised an update of its own.
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(holder->read(QString()), QByteArray("/w/good.htm"));
}

void TestPBShareMap::valuesThatDoNotFitAreRefused()
{
    auto holder = openMap();
    QSignalSpy updates(holder.get(), &TPBShareMap::OnUpdate);
    auto later = openMap();

    // Too long to send at all: refused before anything is sent.
    QString error = errorOf([&] { later->setIfDifferent(QString(), QByteArray(5000, 'x')); });
    // 5000 bytes of value alone exceed the 4096 that openMap() allows, so the sender can tell
    // without asking the holder.
    QVERIFY2(error.contains(QStringLiteral("too long")), qPrintable(error));

    // Each fits, but not both in the list: the holder refuses the second.
    QVERIFY(later->setIfDifferent(QStringLiteral("one"), QByteArray(2000, 'a')));
    auto third = openMap();
    // 2000 + 2100 = 4100 bytes of values, over 4096 even before names are counted, while either
    // value fits alone. Only the holder knows both, so the refusal has to come from it.
    error = errorOf([&] { third->setIfDifferent(QStringLiteral("two"), QByteArray(2100, 'b')); });
    QVERIFY2(error.contains(QStringLiteral("refused")), qPrintable(error));

    // Of the three attempts only the accepted one raises an update, and the refused value must
    // leave the stored one untouched.
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(holder->read(QStringLiteral("one")), QByteArray(2000, 'a'));
    QCOMPARE(holder->read(QStringLiteral("two")), QByteArray());
    QCOMPARE(holder->read(QString()), QByteArray());
}

void TestPBShareMap::changesWaitForSynchronizeWhenAutoSynchronizeIsOff()
{
    auto holder = openMap();
    QSignalSpy updates(holder.get(), &TPBShareMap::OnUpdate);
    auto later = openMap();
    later->setAutoSynchronize(false);
    // The result comes from comparing with this instance's own list; the holder has not been told
    // yet, as the two reads below show.
    QVERIFY(later->setIfDifferent(QString(), QByteArray("/w/a.htm")));
    QCOMPARE(later->read(QString()), QByteArray("/w/a.htm"));
    QCOMPARE(holder->read(QString()), QByteArray());
    later->synchronize();
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(holder->read(QString()), QByteArray("/w/a.htm"));
}

void TestPBShareMap::privateFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("isPrivate");
    QTest::newRow("own folder, mode 0700") << "0700" << true;
    QTest::newRow("others may enter") << "0711" << false;
    QTest::newRow("group may read") << "0740" << false;
    QTest::newRow("another user's folder") << "nobody" << false;
    QTest::newRow("link to a private folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestPBShareMap::privateFolders()
{
    QFETCH(QString, kind);
    QFETCH(bool, isPrivate);
    const QString path = m_run->filePath(QStringLiteral("f"));
    const QByteArray name = QFile::encodeName(path);
    // A kind that starts with 0 is the folder's mode in octal, so "0711" becomes rwx--x--x.
    // "missing" matches no branch and nothing is created for it.
    if (kind.startsWith(QLatin1Char('0')) || kind == QLatin1String("nobody")) {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        // The mode is set separately because mkdir() filters its mode through the umask: under
        // 077, a request for 0711 would give 0700 and the row would test the wrong thing.
        QVERIFY(::chmod(name.constData(),
                        kind == QLatin1String("nobody") ? 0700 : kind.toUInt(nullptr, 8)) == 0);
        // The mode stays 0700, so the owner is the only thing wrong with this folder. Giving a
        // folder away normally needs root, hence the skip.
        if (kind == QLatin1String("nobody") && ::chown(name.constData(), Nobody, Nobody) != 0)
            QSKIP("cannot give a folder to another user here");
    } else if (kind == QLatin1String("link")) {
        // The target is the test's own temporary folder, which is private, so a refusal can only
        // be due to the link.
        QVERIFY(::symlink(QFile::encodeName(m_run->path()).constData(), name.constData()) == 0);
    } else if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QString why;
    QCOMPARE(vorlin::handoff::isPrivateFolder(path, &why), isPrivate);
    // A reason is given exactly when the answer is no, so callers can show it without a further
    // test.
    QCOMPARE(why.isEmpty(), isPrivate);
}

void TestPBShareMap::fallbackFolderMustBeOurs()
{
    // Runtime folders that belong to someone else are not used; the folder of our own in
    // the temp folder is, unless someone else has put something in its place.
    QTemporaryDir temp;
    const QString foreign = m_run->filePath(QStringLiteral("foreign"));
    const passwd *me = ::getpwuid(::geteuid());
    QVERIFY(me);
    // Qt's own choice when the runtime folder is not ours.
    const QString qtFallback =
        temp.filePath(QStringLiteral("runtime-%1").arg(QString::fromLocal8Bit(me->pw_name)));
    // Both candidates must belong to someone else: were only the first foreign, Qt's fallback
    // could be accepted and the folder of our own would never be tried.
    for (const QString &folder : {foreign, qtFallback}) {
        QVERIFY(QDir().mkdir(folder));
        if (::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) != 0)
            QSKIP("cannot give a folder to another user here");
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString own = temp.filePath(QStringLiteral("vorlin-%1").arg(::geteuid()));

    // Nothing has created this folder beforehand, so the call must make it as well as name it.
    QCOMPARE(vorlin::handoff::privateFolder(), own);
    QVERIFY(vorlin::handoff::isPrivateFolder(own));

    QVERIFY(QDir(own).removeRecursively());
    // The link leads to a folder that is ours and private, yet it must be refused: what counts is
    // the entry in the temp folder itself, not where it leads.
    QVERIFY(::symlink(QFile::encodeName(m_run->path()).constData(),
                      QFile::encodeName(own).constData()) == 0);
    const QString error = errorOf([] { vorlin::handoff::privateFolder(); });
    // Cleared before the check because a failed check returns at once, and the folder that the
    // variable names is deleted on return.
    qunsetenv("TMPDIR");
    QVERIFY2(error.contains(QStringLiteral("not safe")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestPBShareMap)
#include "PBShareMapTest.moc"
