// Replacing a file's content, as Save As and the settings writer do: through a new file
// beside the old one, so that a failure of any kind leaves the old file exactly as it
// was, and in place where a new file would not be the same file (several names, another
// user's file, a sticky folder) or where the folder refuses new files. A replaced file
// keeps its owner, group, mode, ACL and extended attributes. The failures are real ones:
// a small tmpfs without a free inode or without free room, a read-only mount, an immutable
// folder, a folder another user may not write, an ordinary user who cannot give a file
// away; and system calls made to fail by strace where no file system fails on cue.

#include "files/AtomicFile.h"

#include "OtherUser.h"
#include "common/ImmutableFolder.h"
#include "common/SmallFileSystem.h"
#include "settings/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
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
#include <sys/xattr.h>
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

// A file's extended attributes (its ACL among them), by name.
QMap<QByteArray, QByteArray> attributesOf(const QByteArray &name)
{
    QMap<QByteArray, QByteArray> attributes;
    QByteArray list(65536, '\0');
    const ssize_t size = ::llistxattr(name.constData(), list.data(), size_t(list.size()));
    if (size < 0)
        return {{"<unlisted>", {}}};
    list.truncate(size);
    for (const QByteArray &key : list.split('\0')) {
        if (key.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t got =
            ::lgetxattr(name.constData(), key.constData(), value.data(), size_t(value.size()));
        value.truncate(std::max<ssize_t>(got, 0));
        attributes.insert(key, got < 0 ? QByteArray("<unreadable>") : value);
    }
    return attributes;
}

// A command's standard output, or its error text behind "failed: ".
QString outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The file's access rules as getfacl shows them, owner and group by number.
QString aclOf(const QByteArray &name)
{
    return outputOf(QStringLiteral("getfacl"), {QStringLiteral("-cnp"), QFile::decodeName(name)});
}

// A name as the settings tool takes it: percent-encoded, so that any bytes pass.
QString toolName(const QByteArray &name)
{
    return QString::fromLatin1(name.toPercentEncoding("/"));
}

constexpr uid_t OtherOwner = 4321;
constexpr gid_t OtherGroup = 4322;

// What a file is replaced over.
enum class Target
{
    Plain,
    WithAcl,
    WithAttribute,
    HardLinked,
    OthersInStickyFolder,
    OthersGroupWritable,
    ThroughLink,
    NameNotUtf8,
    SettingsWithAcl
};

// The settings tool run under strace, which makes the system calls it names fail for one
// file. LeakSanitizer cannot work in a traced process, so only it is left out there.
struct Traced
{
    int exitCode = -1;
    QString err;
};

Traced runTraced(const QByteArray &path, const QString &inject, const QStringList &toolArguments,
                 const QByteArray &input)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-P"), QFile::decodeName(path)};
    if (!inject.isEmpty())
        arguments << QStringLiteral("-e") << QStringLiteral("inject=") + inject;
    arguments << QStringLiteral("--")
              << QStringLiteral(VORLIN_BINARY_DIR "/tests/settings/ini-tool");
    process.start(QStringLiteral("strace"), arguments + toolArguments);
    process.write(input);
    process.closeWriteChannel();
    Traced traced;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        traced.err = QStringLiteral("timed out");
        return traced;
    }
    traced.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    traced.err = QString::fromLocal8Bit(process.readAllStandardError());
    return traced;
}

// Empty when strace can trace here; otherwise why not.
QString straceMissing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        return QStringLiteral("strace is not installed");
    QProcess probe;
    probe.start(QStringLiteral("strace"),
                {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("strace cannot trace here: ") +
               QString::fromLocal8Bit(probe.readAllStandardError());
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Condition)
Q_DECLARE_METATYPE(WriteResult)
Q_DECLARE_METATYPE(Target)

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
    void replacedFileKeepsIdentity_data();
    void replacedFileKeepsIdentity();
    void failedLookFailsSave_data();
    void failedLookFailsSave();
    void failedInPlaceWriteKeepsOldText_data();
    void failedInPlaceWriteKeepsOldText();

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

    QCOMPARE(vorlin::replaceFile(given, text), WriteResult::Written);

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
        QCOMPARE(vorlin::replaceFile(path, text), expected);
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

    QCOMPARE(vorlin::replaceFile(path, QByteArray("text\r\n")), expected);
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
        result = vorlin::replaceFile(path, text);
    }

    QCOMPARE(result, WriteResult::Written);
    QCOMPARE(readBytes(path), text);
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(entries(folder), QList<QByteArray>{"shared.txt"});
}

void AtomicFileTest::replacedFileKeepsIdentity_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("inPlace"); // the file itself is written, not replaced

    // Where a new file can be given all the old one is, it replaces it: a crash then
    // never leaves half a file.
    QTest::newRow("a plain file") << Target::Plain << false;
    QTest::newRow("a file with an ACL keeps it, the group not widened") << Target::WithAcl << false;
    QTest::newRow("a file with an extended attribute keeps it") << Target::WithAttribute << false;
    QTest::newRow("through a link, the linked file written") << Target::ThroughLink << false;
    QTest::newRow("a name not UTF-8") << Target::NameNotUtf8 << false;
    QTest::newRow("the settings file with an ACL keeps it") << Target::SettingsWithAcl << false;
    // Where it cannot, the file is written in place.
    QTest::newRow("a hard-linked file, both names get the text") << Target::HardLinked << true;
    QTest::newRow("another user's file in a sticky folder") << Target::OthersInStickyFolder << true;
    QTest::newRow("another user's group-writable file keeps its owner")
        << Target::OthersGroupWritable << true;
}

void AtomicFileTest::replacedFileKeepsIdentity()
{
    QFETCH(Target, target);
    QFETCH(bool, inPlace);
    QTemporaryDir toolFolder(m_dir.filePath(QStringLiteral("tool-XXXXXX")));
    QVERIFY(toolFolder.isValid());
    QCOMPARE(::chmod(bytesOf(toolFolder.path()).constData(), 0755), 0);
    OtherUser user;
    if (const QString why = user.prepare(toolFolder.path()); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!user.asNobody())
        QSKIP("only root can make another user's files for an ordinary user to save over");
    if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
        QSKIP("setfacl (the acl package) is not installed");
    static int mounted = 0;
    m_small = std::make_unique<SmallFileSystem>();
    if (!m_small->mount(m_dir.filePath(QStringLiteral("identity-%1").arg(++mounted)), 64, "1m"))
        QSKIP(qPrintable(m_small->error()));
    const bool others =
        target == Target::OthersInStickyFolder || target == Target::OthersGroupWritable;
    const QByteArray folder = m_small->path() + "/folder";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QCOMPARE(::chmod(folder.constData(), target == Target::OthersInStickyFolder ? 01777 : 0777), 0);

    const QByteArray name = target == Target::NameNotUtf8 ? "caf\xe9.txt" : "page.txt";
    const QByteArray path = folder + '/' + name;
    const bool settings = target == Target::SettingsWithAcl;
    const QByteArray oldText = settings ? "[Vorlin]\r\nLeft=5\r\n" : "old text\r\n";
    QVERIFY(writeBytes(path, oldText, others ? 0664 : 0640));
    if (others) {
        QCOMPARE(::chown(path.constData(), OtherOwner, OtherGroup), 0);
        user.setGroup(OtherGroup);
    } else {
        QCOMPARE(::chown(path.constData(), OtherUser::NobodyId, OtherUser::NobodyId), 0);
    }
    if (target == Target::WithAcl || target == Target::SettingsWithAcl) {
        // The mask becomes rw-, and so the group bits: the group itself may only read.
        const QString set =
            outputOf(QStringLiteral("setfacl"),
                     {QStringLiteral("-m"), QStringLiteral("u:4321:rw"), QFile::decodeName(path)});
        if (set.startsWith(QLatin1String("failed")))
            QSKIP(qPrintable(QStringLiteral("this tmpfs keeps no ACL: ") + set));
        QVERIFY(aclOf(path).contains(QLatin1String("group::r--")));
    }
    if (target == Target::WithAttribute &&
        ::setxattr(path.constData(), "user.note", "kept", 4, 0) != 0)
        QSKIP("this tmpfs keeps no user attribute");
    const QByteArray otherName = folder + "/other-name.txt";
    if (target == Target::HardLinked)
        QCOMPARE(::link(path.constData(), otherName.constData()), 0);
    QByteArray given = path;
    if (target == Target::ThroughLink) {
        given = folder + "/link.txt";
        QCOMPARE(::symlink(name.constData(), given.constData()), 0);
    }
    const struct stat before = statOf(path);
    const QString aclBefore = aclOf(path);
    const QMap<QByteArray, QByteArray> attributesBefore = attributesOf(path);
    const QList<QByteArray> entriesBefore = entries(folder);

    const QByteArray text = "new text\r\n\xe9\r\n";
    const OtherUser::Run run =
        settings ? user.run({QStringLiteral("write"), QFile::decodeName(path),
                             QStringLiteral("Vorlin"), QStringLiteral("Top"), QStringLiteral("7")})
                 : user.run({QStringLiteral("replace"), toolName(given)}, text);

    // Only the status counts: Qt 6.8 warns on standard error in the C locale.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(readBytes(path), settings ? oldText + "Top=7\r\n" : text);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino == before.st_ino, inPlace);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_nlink, before.st_nlink);
    QCOMPARE(aclOf(path), aclBefore);
    QCOMPARE(attributesOf(path), attributesBefore);
    if (target == Target::HardLinked)
        QCOMPARE(readBytes(otherName), text);
    if (target == Target::ThroughLink)
        QVERIFY(S_ISLNK(statOf(given).st_mode));
    // Nothing is left beside it: no new file, no copy of the old text.
    QCOMPARE(entries(folder), entriesBefore);
}

void AtomicFileTest::failedLookFailsSave_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("inject");

    // Taken for "no such file", it would be replaced by a new file with other permissions.
    QTest::newRow("the look at the file fails")
        << false << QStringLiteral("stat,lstat,newfstatat,statx:error=EIO");
    // Taken for a file, the link would be replaced by one.
    QTest::newRow("reading the link fails")
        << true << QStringLiteral("readlink,readlinkat:error=EIO");
}

void AtomicFileTest::failedLookFailsSave()
{
    QFETCH(bool, throughLink);
    QFETCH(QString, inject);
    if (const QString why = straceMissing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = bytesOf(dir.path());
    const QByteArray path = folder + "/page.txt";
    QVERIFY(writeBytes(path, "old text\r\n", 0640));
    QByteArray given = path;
    if (throughLink) {
        given = folder + "/link.txt";
        QCOMPARE(::symlink("page.txt", given.constData()), 0);
    }
    const struct stat before = statOf(path);

    const Traced traced =
        runTraced(given, inject, {QStringLiteral("replace"), toolName(given)}, "new text\r\n");

    QCOMPARE(traced.exitCode, 3); // cannot create
    QCOMPARE(readBytes(path), QByteArray("old text\r\n"));
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(statOf(path).st_mode, before.st_mode);
    if (throughLink)
        QVERIFY(S_ISLNK(statOf(given).st_mode));
    const QList<QByteArray> expected =
        throughLink ? QList<QByteArray>{"link.txt", "page.txt"} : QList<QByteArray>{"page.txt"};
    QCOMPARE(entries(folder), expected);
}

void AtomicFileTest::failedInPlaceWriteKeepsOldText_data()
{
    QTest::addColumn<bool>("lockedFolder"); // in place for the folder, else for a second name
    QTest::addColumn<QString>("inject");
    QTest::addColumn<int>("newSize");
    QTest::addColumn<int>("spareBytes"); // -1: a disk with room to spare
    QTest::addColumn<int>("expected");   // the settings tool's exit status

    const int written = 0;
    const int writeFailed = 4;
    // The file's old text is 6000 bytes. A second name keeps it from being replaced by a
    // new file, so the old text is copied beside it first.
    QTest::newRow("two names, the new text reaches the disk")
        << false << QString() << 12000 << -1 << written;
    QTest::newRow("two names, syncing the new text fails")
        << false << QStringLiteral("fsync:error=EIO:when=1") << 12000 << -1 << writeFailed;
    QTest::newRow("two names, cutting it to a shorter text fails")
        << false << QStringLiteral("ftruncate:error=EIO:when=1") << 100 << -1 << writeFailed;
    // A file system that cannot claim room ahead (ext2, some network file systems).
    QTest::newRow("two names, no room claimed, the disk full part way, room for a copy")
        << false << QStringLiteral("fallocate:error=EOPNOTSUPP") << 20000 << 8192 << writeFailed;
    QTest::newRow("two names, no room claimed, no room for a copy")
        << false << QStringLiteral("fallocate:error=EOPNOTSUPP") << 20000 << 0 << writeFailed;
    QTest::newRow("two names, no room to claim") << false << QString() << 20000 << 0 << writeFailed;
    // A folder that takes no new file has no room for a copy either.
    QTest::newRow("locked folder, the new text reaches the disk")
        << true << QString() << 12000 << -1 << written;
    QTest::newRow("locked folder, syncing the new text fails")
        << true << QStringLiteral("fsync:error=EIO:when=1") << 12000 << -1 << writeFailed;
    QTest::newRow("locked folder, no room claimed, the disk full")
        << true << QStringLiteral("fallocate:error=EOPNOTSUPP") << 20000 << 0 << writeFailed;
}

void AtomicFileTest::failedInPlaceWriteKeepsOldText()
{
    QFETCH(bool, lockedFolder);
    QFETCH(QString, inject);
    QFETCH(int, newSize);
    QFETCH(int, spareBytes);
    QFETCH(int, expected);
    if (const QString why = straceMissing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    static int mounted = 0;
    m_small = std::make_unique<SmallFileSystem>();
    if (!m_small->mount(m_dir.filePath(QStringLiteral("in-place-%1").arg(++mounted)), 16))
        QSKIP(qPrintable(m_small->error()));
    const QByteArray folder = m_small->path();
    const QByteArray path = folder + "/page.txt";
    const QByteArray otherName = folder + "/other-name.txt";
    QByteArray old(6000, 'o');
    old.prepend("old text\r\n");
    QVERIFY(writeBytes(path, old, 0640));
    if (!lockedFolder)
        QCOMPARE(::link(path.constData(), otherName.constData()), 0);
    if (spareBytes >= 0)
        QVERIFY(m_small->fillSpace(spareBytes));
    if (lockedFolder) {
        if (!setImmutable(folder, true))
            QSKIP("this kernel's tmpfs cannot make a folder immutable");
        m_immutable = folder;
    }
    const QList<QByteArray> before = entries(folder);
    const ino_t inode = statOf(path).st_ino;
    QByteArray text(newSize, 'n');
    text.prepend("new\r\n");

    const Traced traced =
        runTraced(path, inject, {QStringLiteral("replace"), toolName(path)}, text);

    QCOMPARE(traced.exitCode, expected);
    const QByteArray now = expected == 0 ? text : old;
    QCOMPARE(readBytes(path), now);
    if (!lockedFolder)
        QCOMPARE(readBytes(otherName), now);
    QCOMPARE(statOf(path).st_ino, inode);
    QCOMPARE(entries(folder), before);
}

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
