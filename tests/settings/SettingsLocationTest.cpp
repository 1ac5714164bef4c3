// Where the settings file lies, and what happens where the user cannot write. The
// permission cases run the settings layer as another user (nobody) when the tests run
// as root, since root may write anywhere.

#include "settings/SettingsLocation.h"

#include "OtherUser.h"
#include "common/TestFiles.h"
#include "settings/ExtensionRule.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = OtherUser::Run;

// Unlike the mode passed when a file is created, chmod is not narrowed by the umask, so the tests
// call this after making a file or folder to get exactly the bits they name. It returns false when
// the system refuses, and the setup steps check that with QVERIFY.
bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// Qt Test calls initTestCase first and then the slots in the order declared, each _data slot
// supplying the rows for the slot of the same name. Path rules are checked in this process, while
// cases that depend on permissions go through m_user.run, which starts the settings tool and hands
// back its output, error text and exit code. The tests share the folders below, so one that opens
// m_installed has to close it again.
class SettingsLocationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void changeFileExt_data();
    void changeFileExt();
    void iniPathBesideProgram_data();
    void iniPathBesideProgram();
    void systemFolder_data();
    void systemFolder();
    void installedCopyUsesPerUserFile_data();
    void installedCopyUsesPerUserFile();
    void unwritableFolderUsesPerUserFile();
    void settingsFileBesideProgram_data();
    void settingsFileBesideProgram();
    void rootsFileBesideProgramLeftAlone();
    void readOnlyFileIsNotWritten();
    void unreadableFileIsNotReplaced();
    void writableFileInReadOnlyFolder();

private:
    // Declared before m_user and therefore destroyed after it, since m_user.prepare puts its
    // copies in this folder.
    QTemporaryDir m_dir;
    // Runs the settings tool as a user who cannot write what root created here.
    OtherUser m_user;
    // Serves the tool as both home and configuration folder, so the per-user file is expected at
    // m_config/vorlin/vorlin.ini.
    QString m_config;
    // Stays at mode 0555 between tests. A test that needs a file in it sets 0755, makes the file
    // and sets 0555 again before it runs the tool.
    QString m_installed;
};

void SettingsLocationTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QTemporaryDir makes a folder that only its owner may enter. The other user needs read and
    // search permission on it to reach the tool and the test files.
    QVERIFY(setMode(m_dir.path(), 0755));
    // Only under root does the tool have to change to another user, so setpriv is looked for only
    // then. A skip in initTestCase leaves out the remaining tests as well.
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root without setpriv: no user to whom a folder is read-only");
    // The tool and the sanitizers' suppressions are copied where the other user can read them.
    const QString unready = m_user.prepare(m_dir.path());
    // The returned text says what went wrong; an empty string means the tool is ready to run.
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    // The tool runs in a UTF-8 locale, as in a user's session: in the C locale Qt 6.8 warns
    // on standard error, where the settings layer itself must write nothing.
    m_user.environment().insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    m_config = m_dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_config));
    // The folder was just made by root, so the other user could not create a settings folder in it
    // without becoming its owner.
    if (m_user.asNobody())
        QCOMPARE(::chown(QFile::encodeName(m_config).constData(), OtherUser::NobodyId,
                         OtherUser::NobodyId),
                 0);
    // Both variables have to be set before the first run. HOME points to the same place so that
    // nothing falls back to the home folder of whoever started the tests.
    m_user.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    m_user.environment().insert(QStringLiteral("HOME"), m_config);

    // An installed copy's folder: nobody but its owner, root, may write it.
    m_installed = m_dir.filePath(QStringLiteral("installed"));
    QVERIFY(QDir().mkpath(m_installed));
    // The owner's write bit is off too, so the folder is read-only even for an ordinary user who
    // owns it.
    QVERIFY(setMode(m_installed, 0555));

    // A trial run that only asks for a path. If the tool cannot be started as the other user at
    // all, the tests are skipped with its error text instead of failing one by one.
    const Run probe = m_user.run({QStringLiteral("inipath"), m_dir.filePath(QStringLiteral("x"))});
    if (probe.exitCode != 0)
        QSKIP(qPrintable(QStringLiteral("cannot run the settings tool as another user: ") +
                         probe.err));
}

// The extension begins at the last dot of the file name proper, which starts after the last slash,
// backslash or colon. A name without such a dot gets the new extension appended.
void SettingsLocationTest::changeFileExt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extension replaced") << "C:\\docs\\page.html"
                                        << "C:\\docs\\page.txt";
    QTest::newRow("dot in a Windows folder") << "C:\\my.docs\\readme"
                                             << "C:\\my.docs\\readme.txt";
    QTest::newRow("dot in a folder") << "/home/u/my.docs/readme"
                                     << "/home/u/my.docs/readme.txt";
    // The only dot stands before the colon and so belongs to the drive part; cutting there would
    // give "a.txt".
    QTest::newRow("drive colon") << "a.b:readme"
                                 << "a.b:readme.txt";
    QTest::newRow("last dot counts") << "/srv/page.tar.gz"
                                     << "/srv/page.tar.txt";
    QTest::newRow("no extension") << "vorlin"
                                  << "vorlin.txt";
    // The lone dot counts as an empty extension and is replaced, so the result does not have two
    // dots.
    QTest::newRow("trailing dot") << "/tmp/page."
                                  << "/tmp/page.txt";
    // A leading dot is treated like any other: the whole of ".profile" is taken as the extension,
    // and only the folder is left before ".txt".
    QTest::newRow("hidden file") << "/home/u/.profile"
                                 << "/home/u/.txt";
    QTest::newRow("empty") << ""
                           << ".txt";
}

void SettingsLocationTest::changeFileExt()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(vorlin::changeFileExt(name, QStringLiteral(".txt")), expected);
}

void SettingsLocationTest::iniPathBesideProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no extension") << "vorlin"
                                  << "vorlin.ini";
    QTest::newRow("with extension") << "vorlin.bin"
                                    << "vorlin.ini";
    QTest::newRow("dotted folder") << "my.apps/vorlin"
                                   << "my.apps/vorlin.ini";
}

void SettingsLocationTest::iniPathBesideProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    // The folder has to exist for the dotted row, because a program's folder that cannot be
    // written leads to the per-user file instead. mkpath also succeeds when the folder is already
    // there, so repeating it for the other rows does no harm.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("my.apps")));
    QCOMPARE(vorlin::iniPathFor(m_dir.filePath(program)), m_dir.filePath(expected));
}

// The rows fix two rules: a system folder is recognised from the root downwards, and by whole
// folder names rather than by a common beginning of the text.
void SettingsLocationTest::systemFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("system");

    QTest::newRow("the package's folder") << "/usr/bin" << true;
    QTest::newRow("a sudo install's folder") << "/usr/local/bin" << true;
    QTest::newRow("/usr itself") << "/usr" << true;
    QTest::newRow("an add-on package") << "/opt/vorlin/bin" << true;
    QTest::newRow("/bin") << "/bin" << true;
    QTest::newRow("/sbin") << "/sbin" << true;
    QTest::newRow("/lib64") << "/lib64" << true;
    QTest::newRow("a library folder") << "/lib/x86_64-linux-gnu" << true;
    QTest::newRow("/etc") << "/etc" << true;
    QTest::newRow("/var") << "/var/lib/vorlin" << true;
    QTest::newRow("/boot") << "/boot" << true;
    QTest::newRow("a snap") << "/snap/vorlin/12/usr/bin" << true;
    QTest::newRow("the root folder") << "/" << true;
    // The two ".." steps lead from /home/ann back to the root, so the path means /usr/bin and has
    // to be judged as that.
    QTest::newRow("not cleaned") << "/home/ann/../../usr/bin/" << true;
    QTest::newRow("a user's own programs") << "/home/ann/.local/bin" << false;
    QTest::newRow("a user's folder named like the system's") << "/home/ann/usr/bin" << false;
    QTest::newRow("root's own folder") << "/root/bin" << false;
    QTest::newRow("a copy to try out") << "/tmp/try/bin" << false;
    QTest::newRow("a portable copy on a stick") << "/media/ann/STICK/vorlin" << false;
    // Shares its first four characters with /opt, but the folder name goes on, so it is not a
    // match.
    QTest::newRow("a name that only begins like one") << "/optional/bin" << false;
}

void SettingsLocationTest::systemFolder()
{
    QFETCH(QString, folder);
    QFETCH(bool, system);
    QCOMPARE(vorlin::isSystemFolder(folder), system);
}

void SettingsLocationTest::installedCopyUsesPerUserFile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("linkTo"); // the program's folder (or the program) is this link

    // Root may write /usr/bin, yet an installed copy leaves nothing there.
    QTest::newRow("in /usr/bin") << "/usr/bin/vorlin-test-nonexistent" << QString();
    QTest::newRow("a user's link to the system's folder") << "linked/vorlin-test-nonexistent"
                                                          << "/usr/bin";
    QTest::newRow("a user's link to an installed program") << "vorlin-link"
                                                           << "/bin/sh";
}

void SettingsLocationTest::installedCopyUsesPerUserFile()
{
    QFETCH(QString, program);
    QFETCH(QString, linkTo);
    QString path = program;
    if (!linkTo.isEmpty()) {
        path = m_dir.filePath(program);
        // With a slash in the program's name, the link is its first part:
        // "linked/vorlin-test-nonexistent" makes the folder link "linked". Without a slash, the
        // program path itself becomes the link.
        const QString link = program.contains(QLatin1Char('/'))
                                 ? m_dir.filePath(program.section(QLatin1Char('/'), 0, 0))
                                 : path;
        QVERIFY(QFile::link(linkTo, link));
    }
    // This runs in the test's own process, not through m_user, so the expected path is that of the
    // user running the tests and not one under m_config.
    QCOMPARE(vorlin::iniPathFor(path), vorlin::perUserIniPath());
    // Asking for the path must not leave a file beside the program as a side effect.
    QVERIFY(!QFileInfo::exists(vorlin::changeFileExt(path, QStringLiteral(".ini"))));
}

void SettingsLocationTest::unwritableFolderUsesPerUserFile()
{
    const QString program = m_installed + QStringLiteral("/vorlin");
    const QString perUser = m_config + QStringLiteral("/vorlin/vorlin.ini");
    // Asked before anything has been saved: the per-user path is the answer even while the file
    // does not exist.
    QCOMPARE(m_user.run({QStringLiteral("inipath"), program}).out, perUser);

    // The first save makes the folder and the file.
    const Run saved = m_user.run({QStringLiteral("save"), program, QStringLiteral("Vorlin"),
                                  QStringLiteral("Left"), QStringLiteral("20")});
    // The error text is compared before the exit code, since the first failing check ends the test
    // and the text tells more.
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out, perUser);
    QCOMPARE(readAll(perUser), QByteArray("[Vorlin]\r\nLeft=20\r\n"));
    QVERIFY(!QFileInfo::exists(m_installed + QStringLiteral("/vorlin.ini")));
}

// A kind is either nine permission letters in the order ls shows them or the word "fifo". The file
// beside the program wins only if the user may both read and write it and it is a regular file.
void SettingsLocationTest::settingsFileBesideProgram_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("besideWins");

    QTest::newRow("a file the user may rewrite") << "rw-rw-rw-" << true;
    QTest::newRow("a file only root may write") << "rw-r--r--" << false;
    QTest::newRow("a file the user may not read") << "-w--w--w-" << false;
    QTest::newRow("a named pipe") << "fifo" << false;
}

void SettingsLocationTest::settingsFileBesideProgram()
{
    QFETCH(QString, kind);
    QFETCH(bool, besideWins);
    // Made by root in the installed copy's folder, which the user may not write.
    const QString beside = m_installed + QStringLiteral("/other.ini");
    // Adding or removing a file needs write permission on the folder, so it is opened for the
    // setup.
    QVERIFY(setMode(m_installed, 0755));
    // Clears what the row before left; mkfifo would fail on an existing name. The result is
    // ignored because the first row has nothing to remove.
    QFile::remove(beside);
    if (kind == QLatin1String("fifo")) {
        // A pipe can pass for a file by its name alone, yet opening one for reading waits until
        // somebody opens it for writing.
        QCOMPARE(::mkfifo(QFile::encodeName(beside).constData(), 0666), 0);
    } else {
        QVERIFY(writeAll(beside, "[Vorlin]\r\nLeft=1\r\n"));
        mode_t mode = 0;
        // Each letter shifts in one bit, 1 unless it is a dash: "rw-r--r--" becomes 110100100,
        // which is 0644, and "-w--w--w-" becomes 0222.
        for (int i = 0; i < 9; ++i)
            mode = (mode << 1) | (kind[i] != QLatin1Char('-') ? 1 : 0);
        QVERIFY(setMode(beside, mode));
    }
    QVERIFY(setMode(m_installed, 0555));
    const QString perUser = m_config + QStringLiteral("/vorlin/vorlin.ini");
    QCOMPARE(m_user.run({QStringLiteral("inipath"), m_installed + QStringLiteral("/other")}).out,
             besideWins ? beside : perUser);
}

void SettingsLocationTest::rootsFileBesideProgramLeftAlone()
{
    // An installed copy that root started once: its settings file lies beside the program
    // and only root may write it. Every other user's settings are kept all the same.
    const QString program = m_installed + QStringLiteral("/vorlin");
    const QString beside = m_installed + QStringLiteral("/vorlin.ini");
    const QString perUser = m_config + QStringLiteral("/vorlin/vorlin.ini");
    // The value differs from the 20 saved below, so the final read shows which of the two files
    // was used.
    const QByteArray roots = "[Vorlin]\r\nLeft=7\r\n";
    QVERIFY(setMode(m_installed, 0755));
    QVERIFY(writeAll(beside, roots));
    QVERIFY(setMode(beside, 0644));
    QVERIFY(setMode(m_installed, 0555));
    // Runs also when a failed check leaves the function early. The folder must be opened before
    // the file in it can be removed, and is closed again for the tests that follow.
    const auto cleanUp = qScopeGuard([&] {
        setMode(m_installed, 0755);
        QFile::remove(beside);
        QFile::remove(perUser);
        setMode(m_installed, 0555);
    });

    const Run saved = m_user.run({QStringLiteral("save"), program, QStringLiteral("Vorlin"),
                                  QStringLiteral("Left"), QStringLiteral("20")});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out, perUser);
    QCOMPARE(readAll(perUser), QByteArray("[Vorlin]\r\nLeft=20\r\n"));
    // The file beside the program has to stay the same byte for byte.
    QCOMPARE(readAll(beside), roots);
    // The next start reads what this user saved.
    QCOMPARE(m_user
                 .run({QStringLiteral("read"), program, QStringLiteral("Vorlin"),
                       QStringLiteral("Left")})
                 .out,
             QStringLiteral("20"));
}

void SettingsLocationTest::readOnlyFileIsNotWritten()
{
    const QString path = m_dir.filePath(QStringLiteral("read-only.ini"));
    // The comment line in front would show whether the file had been rewritten from its parsed
    // values.
    const QByteArray before = "; kept\r\n[Vorlin]\r\nLeft=1\r\n";
    QVERIFY(writeAll(path, before));
    QVERIFY(setMode(path, 0444));

    const Run changed = m_user.run({QStringLiteral("write"), path, QStringLiteral("Vorlin"),
                                    QStringLiteral("Left"), QStringLiteral("2")});
    // The tool reports a refused write with exit code 2, and the message names the file concerned.
    QCOMPARE(changed.exitCode, 2);
    QCOMPARE(changed.err, QStringLiteral("Unable to write to ") + path);
    QCOMPARE(readAll(path), before);

    // Writing the value the file already holds changes nothing and needs no write.
    const Run same = m_user.run({QStringLiteral("write"), path, QStringLiteral("Vorlin"),
                                 QStringLiteral("Left"), QStringLiteral("1")});
    QCOMPARE(same.exitCode, 0);
    QCOMPARE(readAll(path), before);
}

void SettingsLocationTest::unreadableFileIsNotReplaced()
{
    // A file the user may write but not read: rewriting it would lose what it holds.
    const QString folder = m_dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(folder));
    // In a folder open to everyone a new file could be put in the old one's place, so the folder's
    // permissions do not prevent the loss; the settings layer itself has to refuse.
    QVERIFY(setMode(folder, 0777));
    const QString path = folder + QStringLiteral("/secret.ini");
    const QByteArray before = "[Other]\r\nx=1\r\n";
    QVERIFY(writeAll(path, before));
    QVERIFY(setMode(path, 0222));

    const Run run = m_user.run({QStringLiteral("write"), path, QStringLiteral("Vorlin"),
                                QStringLiteral("Left"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, 2);
    // Mode 0222 shuts out the owner too, so reading the file back needs the read bit unless the
    // tests run as root.
    QVERIFY(setMode(path, 0644));
    QCOMPARE(readAll(path), before);
}

void SettingsLocationTest::writableFileInReadOnlyFolder()
{
    // No new file can be made beside it, so the file itself is rewritten.
    QVERIFY(setMode(m_installed, 0755));
    const QString path = m_installed + QStringLiteral("/shared.ini");
    QVERIFY(writeAll(path, "[Vorlin]\r\nLeft=1\r\n"));
    QVERIFY(setMode(path, 0666));
    QVERIFY(setMode(m_installed, 0555));

    const Run run = m_user.run({QStringLiteral("write"), path, QStringLiteral("Vorlin"),
                                QStringLiteral("Top"), QStringLiteral("2")});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The new key is added at the end of its section, and the line already there is kept.
    QCOMPARE(readAll(path), QByteArray("[Vorlin]\r\nLeft=1\r\nTop=2\r\n"));
}

// Creates a QCoreApplication without any GUI, so the tests need no display.
QTEST_GUILESS_MAIN(SettingsLocationTest)
#include "SettingsLocationTest.moc"
