// Replacing a file's content, as Save As and the settings writer do: through a new file
// beside the old one, so that a failure of any kind leaves the old file exactly as it
// was, and in place only where the folder refuses new files for lack of permission. The
// failures are real ones: a small tmpfs without a free inode or without free room, a
// read-only mount, an immutable folder, a folder another user may not write.

#include "settings/AtomicFile.h"

#include "OtherUser.h"
#include "common/ImmutableFolder.h"
#include "common/SmallFileSystem.h"
#include "settings/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using vorlin::WriteResult;

namespace {

enum class Condition
{
    NoFreeInode,
    NoFreeInodeNorSpace,
    NoFreeSpace,
    ReadOnlyMount,
    ImmutableFolderNoFreeSpace
};

QByteArray bytesOf(const QString &path)
{
    return QFile::encodeName(path);
}

// The whole content of the file named by these bytes; "<missing>" when it cannot be read.
QByteArray readBytes(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    ::close(fd);
    return got < 0 ? QByteArray("<unreadable>") : content;
}

bool writeBytes(const QByteArray &name, const QByteArray &bytes, mode_t mode = 0644)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok && ::chmod(name.constData(), mode) == 0;
}

// The names in a folder, as bytes, sorted.
QList<QByteArray> entries(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return {"<unreadable>"};
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

struct stat statOf(const QByteArray &name)
{
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

} // namespace

Q_DECLARE_METATYPE(Condition)
Q_DECLARE_METATYPE(WriteResult)

class AtomicFileTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void replacesThroughNewFile_data();
    void replacesThroughNewFile();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void otherThanFileIsNotReplaced_data();
    void otherThanFileIsNotReplaced();
    void lockedFolderRewritesInPlace_data();
    void lockedFolderRewritesInPlace();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SmallFileSystem> m_small;
    QByteArray m_immutable;
};

void AtomicFileTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCOMPARE(::chmod(bytesOf(m_dir.path()).constData(), 0755), 0);
}

void AtomicFileTest::cleanup()
{
    if (!m_immutable.isEmpty())
        setImmutable(m_immutable, false);
    m_immutable.clear();
    m_small.reset();
}

void AtomicFileTest::replacesThroughNewFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("linkName"); // saved through this link when not empty
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("othersFile"); // the old file belongs to another user

    QTest::newRow("a new file") << QByteArray("new.txt") << QByteArray() << false << false;
    QTest::newRow("a file, UTF-8 name")
        << QByteArray("p\xc3\xa1gina.txt") << QByteArray() << true << false;
    QTest::newRow("a file, name not UTF-8")
        << QByteArray("p\xe1gina\xff.txt") << QByteArray() << true << false;
    QTest::newRow("the longest name the folder takes")
        << QByteArray(NAME_MAX, 'n') << QByteArray() << true << false;
    QTest::newRow("through a link, the link kept")
        << QByteArray("target.txt") << QByteArray("link.txt") << true << false;
    QTest::newRow("a link to a file not there yet")
        << QByteArray("later.txt") << QByteArray("link.txt") << false << false;
    QTest::newRow("another user's file keeps its owner")
        << QByteArray("theirs.txt") << QByteArray() << true << true;
}

void AtomicFileTest::replacesThroughNewFile()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, linkName);
    QFETCH(bool, exists);
    QFETCH(bool, othersFile);
    if (othersFile && ::geteuid() != 0)
        QSKIP("only root may give a file to another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = bytesOf(dir.path());
    const QByteArray path = folder + '/' + name;
    if (exists) {
        QVERIFY(writeBytes(path, QByteArray(5000, 'o'), 0640));
        if (othersFile)
            QCOMPARE(::chown(path.constData(), OtherUser::NobodyId, OtherUser::NobodyId), 0);
    }
    const struct stat before = statOf(path);
    // QTemporaryDir cannot remove a name that is not valid text.
    const auto removeAll = qScopeGuard([&] {
        for (const QByteArray &entry : entries(folder))
            ::unlink((folder + '/' + entry).constData());
    });
    QByteArray given = path;
    if (!linkName.isEmpty()) {
        given = folder + '/' + linkName;
        QCOMPARE(::symlink(name.constData(), given.constData()), 0);
    }
    const QByteArray text("new\r\n\0\xff text\r\n", 15);

    QCOMPARE(vorlin::replaceFile(given, text, true), WriteResult::Written);

    QCOMPARE(readBytes(path), text);
    const struct stat after = statOf(path);
    QVERIFY(S_ISREG(after.st_mode));
    if (exists) {
        // A new file took the old one's place, with its permissions and owner.
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }
    if (!linkName.isEmpty())
        QVERIFY(S_ISLNK(statOf(given).st_mode));
    QList<QByteArray> expected{name};
    if (!linkName.isEmpty())
        expected.append(linkName);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(entries(folder), expected);
}

void AtomicFileTest::failureKeepsOldFile_data()
{
    QTest::addColumn<bool>("settings"); // the settings writer, or else Save As
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<WriteResult>("expected");

    const QByteArray utf8("\xc3\xa9t\xc3\xa9.txt");
    const QByteArray notUtf8("\xe9t\xe9\xff.txt");
    struct
    {
        const char *what;
        Condition condition;
        WriteResult expected;
    } const conditions[] = {
        {"no free inode", Condition::NoFreeInode, WriteResult::CannotCreate},
        {"no free inode nor space", Condition::NoFreeInodeNorSpace, WriteResult::CannotCreate},
        {"no free space", Condition::NoFreeSpace, WriteResult::WriteFailed},
        {"read-only file system", Condition::ReadOnlyMount, WriteResult::CannotCreate},
        // Written in place, but the room is claimed before the old text is touched.
        {"immutable folder, no free space", Condition::ImmutableFolderNoFreeSpace,
         WriteResult::WriteFailed},
    };
    for (const auto &c : conditions) {
        QTest::addRow("Save As, %s, UTF-8 name", c.what)
            << false << utf8 << c.condition << c.expected;
        QTest::addRow("Save As, %s, name not UTF-8", c.what)
            << false << notUtf8 << c.condition << c.expected;
        QTest::addRow("settings, %s", c.what)
            << true << QByteArray("vorlin.ini") << c.condition << c.expected;
    }
}

void AtomicFileTest::failureKeepsOldFile()
{
    QFETCH(bool, settings);
    QFETCH(QByteArray, name);
    QFETCH(Condition, condition);
    QFETCH(WriteResult, expected);
    static int mounted = 0;
    m_small = std::make_unique<SmallFileSystem>();
    if (!m_small->mount(m_dir.filePath(QStringLiteral("small-%1").arg(++mounted)), 16))
        QSKIP(qPrintable(m_small->error()));
    const QByteArray folder = m_small->path();
    const QByteArray path = folder + '/' + name;
    QByteArray old = "[Vorlin]\r\nLeft=1\r\n;";
    old += QByteArray(6000, '\xfe') + "\r\n";
    QVERIFY(writeBytes(path, old, 0640));
    // The new text needs more room than the old one holds.
    const QByteArray value(12000, 'v');
    const QByteArray text = QByteArray("new text\r\n") + value;

    switch (condition) {
    case Condition::NoFreeInode:
        QVERIFY(m_small->fillInodes());
        break;
    case Condition::NoFreeInodeNorSpace:
        QVERIFY(m_small->fillSpace());
        QVERIFY(m_small->fillInodes());
        break;
    case Condition::NoFreeSpace:
        QVERIFY(m_small->fillSpace());
        break;
    case Condition::ReadOnlyMount:
        QVERIFY(m_small->remountReadOnly());
        break;
    case Condition::ImmutableFolderNoFreeSpace:
        QVERIFY(m_small->fillSpace());
        if (!setImmutable(folder, true))
            QSKIP("this kernel's tmpfs cannot make a folder immutable");
        m_immutable = folder;
        break;
    }
    const QList<QByteArray> before = entries(folder);
    const struct stat oldStat = statOf(path);

    if (settings) {
        QCOMPARE(vorlin::profile::writeString(QFile::decodeName(path), QStringLiteral("Vorlin"),
                                              QStringLiteral("Left"), QString::fromLatin1(value)),
                 expected == WriteResult::Written);
    } else {
        QCOMPARE(vorlin::replaceFile(path, text, true), expected);
    }

    QCOMPARE(readBytes(path), old);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, oldStat.st_ino);
    QCOMPARE(after.st_size, oldStat.st_size);
    QCOMPARE(after.st_mode, oldStat.st_mode);
    // Nothing half-written is left behind.
    QCOMPARE(entries(folder), before);
}

void AtomicFileTest::otherThanFileIsNotReplaced_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<WriteResult>("expected");

    // A device takes the text as it is: nothing there to lose, and nothing to replace.
    QTest::newRow("a device") << QByteArray("device") << WriteResult::Written;
    QTest::newRow("a named pipe without a reader")
        << QByteArray("fifo") << WriteResult::CannotCreate;
    QTest::newRow("a folder") << QByteArray("folder") << WriteResult::CannotCreate;
}

void AtomicFileTest::otherThanFileIsNotReplaced()
{
    QFETCH(QByteArray, kind);
    QFETCH(WriteResult, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = bytesOf(dir.path());
    QByteArray path = folder + "/target";
    mode_t type = S_IFDIR;
    if (kind == "device") {
        path = "/dev/null";
        type = S_IFCHR;
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        type = S_IFIFO;
    } else {
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    }

    QCOMPARE(vorlin::replaceFile(path, QByteArray("text\r\n"), true), expected);
    QCOMPARE(statOf(path).st_mode & S_IFMT, type);
    QCOMPARE(entries(folder), kind == "device" ? QList<QByteArray>() : QList<QByteArray>{"target"});
}

void AtomicFileTest::lockedFolderRewritesInPlace_data()
{
    QTest::addColumn<bool>("asOtherUser");

    QTest::newRow("an immutable folder") << false;
    QTest::newRow("a folder the user may not write") << true;
}

void AtomicFileTest::lockedFolderRewritesInPlace()
{
    QFETCH(bool, asOtherUser);
    const QByteArray folder = bytesOf(
        m_dir.filePath(asOtherUser ? QStringLiteral("locked") : QStringLiteral("immutable")));
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const QByteArray path = folder + "/shared.txt";
    QVERIFY(writeBytes(path, QByteArray(5000, 'o'), 0666));
    const struct stat before = statOf(path);
    const QByteArray text = "new text\r\n";

    WriteResult result = WriteResult::CannotCreate;
    if (asOtherUser) {
        OtherUser user;
        const QString why = user.prepare(m_dir.path());
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(::chmod(folder.constData(), 0555), 0);
        const auto unlock = qScopeGuard([&] { ::chmod(folder.constData(), 0755); });
        const OtherUser::Run run =
            user.run({QStringLiteral("replace"), QFile::decodeName(path)}, text);
        QCOMPARE(run.err, QString());
        QVERIFY2(run.exitCode == 0 || run.exitCode == 3 || run.exitCode == 4,
                 qPrintable(QString::number(run.exitCode)));
        result = run.exitCode == 0   ? WriteResult::Written
                 : run.exitCode == 3 ? WriteResult::CannotCreate
                                     : WriteResult::WriteFailed;
    } else {
        if (!setImmutable(folder, true))
            QSKIP("this file system or user cannot lock a folder against new files");
        m_immutable = folder;
        result = vorlin::replaceFile(path, text, true);
    }

    QCOMPARE(result, WriteResult::Written);
    QCOMPARE(readBytes(path), text);
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(entries(folder), QList<QByteArray>{"shared.txt"});
    // Without the fallback, the file is not touched.
    if (!asOtherUser) {
        QCOMPARE(vorlin::replaceFile(path, QByteArray("other"), false), WriteResult::CannotCreate);
        QCOMPARE(readBytes(path), text);
    }
}

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
