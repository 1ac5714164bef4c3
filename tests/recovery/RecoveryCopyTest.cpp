// The copies of unsaved text on the disk: their format, their folder, the order of the
// writer's requests, and which copies count as left by windows that have ended.

#include "recovery/RecoveryCopy.h"

#include "common/ChildProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using vorlin::recovery::Copy;

namespace {

// Returns the permission bits with the set-id and sticky bits. A path that cannot be looked at
// gives -1, which equals no real mode, so a comparison with 0600 or 0700 then fails.
int modeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The marker for an unreadable file does not end in the text a test waits for, so a polling check
// can call this before the file exists and simply try again.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Leaves the time of writing unset, because encode() takes that as a separate argument.
Copy someCopy(const QByteArray &text)
{
    Copy copy;
    copy.text = text;
    copy.charset = "windows-1252";
    copy.pageName = "/pages/a page.htm";
    copy.cursor = 3;
    return copy;
}

} // namespace

class RecoveryCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void formatKeepsEveryByte_data();
    void formatKeepsEveryByte();
    void damagedFileIsNoCopy_data();
    void damagedFileIsNoCopy();
    void folderIsTheUsersAlone_data();
    void folderIsTheUsersAlone();
    void copyIsOwnerOnlyAndRemovedWithItsLock();
    void laterRequestIsNeverUndone();
    void onlyCopiesOfEndedWindowsAreTaken();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    ChildProcesses m_processes;
};

// Qt Test calls this before each data row too, so no row sees folders or copies of an earlier one.
// Processes are ended first because a copy-keeper still has its copy in the old folder, which is
// deleted when m_dir is assigned.
void RecoveryCopyTest::init()
{
    endAll(m_processes);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void RecoveryCopyTest::formatKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("pageName");

    QTest::newRow("UTF-8 text, CR LF lines") << QByteArray("first\r\nsecond \xc3\xa9\r\n")
                                             << QByteArray("UTF-8") << QByteArray("/pages/p.htm");
    // The header ends at an empty line. A decoder that looked for the last empty line instead of
    // the first would cut this text down to nothing.
    QTest::newRow("text that looks like the header's end")
        << QByteArray("\n\nlength 0\n\n") << QByteArray("UTF-8") << QByteArray("/p.htm");
    // 0x81 and 0x8d stand for no character in windows-1252, so these bytes survive only if the
    // text is never converted on its way to the file and back.
    QTest::newRow("8-bit bytes, no page")
        << QByteArray("\x81\x8d\xff caf\xe9") << QByteArray("windows-1252") << QByteArray();
    // A raw newline would end the header line early, and "%20" must come back as three characters,
    // not as a space. The byte 0xff rules out treating the name as UTF-8.
    QTest::newRow("page name not valid text, with a newline and a percent")
        << QByteArray("x") << QByteArray("Shift_JIS") << QByteArray("/tmp/a\nb%20\xff.htm");
    QTest::newRow("empty text") << QByteArray() << QByteArray("UTF-8") << QByteArray("/p");
}

void RecoveryCopyTest::formatKeepsEveryByte()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, pageName);
    // The time in the struct stays empty here, so the time compared at the end can only have come
    // through encode()'s second argument.
    Copy copy{text, charset, pageName, 42, {}};
    const QDateTime written =
        QDateTime::fromString(QStringLiteral("2024-03-05T06:07:08.009Z"), Qt::ISODateWithMs);
    const std::optional<Copy> back =
        vorlin::recovery::decode(vorlin::recovery::encode(copy, written));
    // QVERIFY leaves the function when it fails, so the optional is read below only when it holds
    // a copy.
    QVERIFY(back);
    QCOMPARE(back->text, text);
    QCOMPARE(back->charset, charset);
    QCOMPARE(back->pageName, pageName);
    QCOMPARE(back->cursor, 42);
    QCOMPARE(back->written, written);
}

void RecoveryCopyTest::damagedFileIsNoCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Most rows change this one good copy in a single place, so a refusal can be put down to that
    // change.
    const QByteArray whole =
        vorlin::recovery::encode(someCopy("some text"), QDateTime::currentDateTimeUtc());
    // The text is 9 bytes long: this row leaves 8 and the next makes it 10. Both must be refused,
    // so decode() has to insist on the exact length.
    QTest::newRow("cut short") << whole.chopped(1);
    QTest::newRow("longer than it says") << whole + 'x';
    QTest::newRow("another file") << QByteArray("[Vorlin]\r\nLeft=1\r\n\r\n");
    QTest::newRow("empty") << QByteArray();
    // "written " does not occur in the text or the page name, so only the header field loses its
    // name.
    QTest::newRow("no time") << QByteArray(whole).replace("written ", "writ ");
}

void RecoveryCopyTest::damagedFileIsNoCopy()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!vorlin::recovery::decode(bytes));
}

void RecoveryCopyTest::folderIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("setUp"); // what is there before
    QTest::addColumn<bool>("accepted");

    QTest::newRow("missing, its parents too: made for the user alone") << "missing" << true;
    QTest::newRow("the user's own, open to others: narrowed") << "open" << true;
    QTest::newRow("another user's: refused") << "other" << false;
    QTest::newRow("a file in its place: refused") << "file" << false;
}

void RecoveryCopyTest::folderIsTheUsersAlone()
{
    QFETCH(QString, setUp);
    QFETCH(bool, accepted);
    // Three levels below the temporary folder, so that in the "missing" row two parents have to be
    // made as well.
    const QString folder = m_dir->filePath(QStringLiteral("state/deeper/vorlin"));
    const QByteArray name = QFile::encodeName(folder);
    if (setUp != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
    if (setUp == QLatin1String("open") || setUp == QLatin1String("other")) {
        QVERIFY(::mkdir(name.constData(), 0755) == 0);
        // mkdir's mode is reduced by the umask. With a umask of 077 the folder would start as
        // 0700, and the "open" row would show no narrowing.
        QVERIFY(::chmod(name.constData(), 0755) == 0);
    }
    if (setUp == QLatin1String("other")) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QVERIFY(::chown(name.constData(), 65534, 65534) == 0);
    }
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement.
    if (setUp == QLatin1String("file"))
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));

    // An empty answer means the folder may be used; otherwise it is the reason why not.
    const QString problem = vorlin::recovery::prepareFolder(folder);
    QCOMPARE(problem.isEmpty(), accepted);
    if (!accepted) {
        // Nothing is written into it, and no more is said than a warning.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no copy .* is kept")));
        // In the "other" row the test runs as root, whom the folder's mode does not stop. The
        // refusal must therefore come from a check of the owner, not from a failed write.
        vorlin::recovery::OwnCopy copy(folder);
        QVERIFY(!copy.keepNow(someCopy("text")));
        QVERIFY(!QFileInfo::exists(copy.fileName()));
        // A refused folder must not be narrowed first, as the user's own is: root could change its
        // mode, so this would show.
        if (setUp == QLatin1String("other"))
            QCOMPARE(modeOf(folder), 0755);
        return;
    }
    QCOMPARE(modeOf(folder), 0700);
    if (setUp == QLatin1String("missing"))
        QCOMPARE(modeOf(QFileInfo(folder).path()), 0700);
}

void RecoveryCopyTest::copyIsOwnerOnlyAndRemovedWithItsLock()
{
    const QString folder = m_dir->filePath(QStringLiteral("vorlin"));
    // The folder does not exist yet and prepareFolder() is not called here, so OwnCopy has to see
    // to it itself.
    vorlin::recovery::OwnCopy copy(folder);
    QVERIFY(copy.keepNow(someCopy("first")));
    QVERIFY(copy.keepNow(someCopy("second")));
    // Checked after the second write, so the mode must also hold for a copy that has replaced an
    // earlier one.
    QCOMPARE(modeOf(copy.fileName()), 0600);
    QCOMPARE(vorlin::recovery::decode(readAll(copy.fileName()))->text, QByteArray("second"));
    // Nothing but the copy and its lock: no new file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    copy.remove();
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void RecoveryCopyTest::laterRequestIsNeverUndone()
{
    const QString folder = m_dir->filePath(QStringLiteral("vorlin"));
    vorlin::recovery::OwnCopy copy(folder);
    // A copy handed to the writer and then removed (the text was saved meanwhile) is never
    // written afterwards; one handed over before a copy written at once never replaces it.
    for (int round = 0; round < 50; ++round) {
        // Whether the writer is caught in the middle of a request is a matter of timing, hence the
        // large texts and the 50 rounds.
        copy.keepSoon(someCopy(QByteArray(20000, 'a')));
        copy.remove();
        copy.keepSoon(someCopy(QByteArray(20000, 'b')));
        QVERIFY(copy.keepNow(someCopy("newest")));
    }
    // A stale write has no signal to wait for. Without this pause the check could pass before a
    // late write spoils the file.
    QTest::qWait(200);
    QCOMPARE(vorlin::recovery::decode(readAll(copy.fileName()))->text, QByteArray("newest"));
    copy.keepSoon(someCopy("soon"));
    copy.remove();
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(copy.fileName()));
    // And the writer does write when nothing comes after it.
    copy.keepSoon(someCopy("soon"));
    // Looks at the raw bytes rather than calling decode(), since the file may still be missing
    // while this polls.
    QTRY_COMPARE(readAll(copy.fileName()).endsWith("\n\nsoon"), true);
}

void RecoveryCopyTest::onlyCopiesOfEndedWindowsAreTaken()
{
    const QString folder = m_dir->filePath(QStringLiteral("vorlin"));
    // The owner has to be another process, because only that can be killed without its destructors
    // running, which leaves both copy and lock behind.
    QProcess *keeper =
        startProgram(m_processes, QStringLiteral(COPY_KEEPER),
                     {folder, QStringLiteral("kept text")}, m_dir->path(), m_dir->path());
    // The keeper prints the name only after keepNow() has succeeded, so once there is output the
    // copy is on the disk.
    QVERIFY(keeper->waitForReadyRead(60000));
    const QString fileName = QFile::decodeName(keeper->readLine().trimmed());
    QVERIFY(QFileInfo::exists(fileName));

    // Its window still runs: the copy is not taken, and stays as it is.
    QCOMPARE(vorlin::recovery::takeLeftCopies(folder).size(), size_t(0));

    ::kill(pid_t(keeper->processId()), SIGKILL);
    // This also reaps the keeper. Until then a killed process keeps its number and could pass for
    // one that still runs.
    QVERIFY(keeper->waitForFinished(10000));
    std::vector<vorlin::recovery::LeftCopy> taken = vorlin::recovery::takeLeftCopies(folder);
    QCOMPARE(taken.size(), size_t(1));
    QCOMPARE(taken[0].copy().text, QByteArray("kept text"));
    QCOMPARE(taken[0].copy().pageName, QByteArray("/pages/kept.htm"));
    QCOMPARE(taken[0].fileName(), fileName);
    // While it is offered, no other start takes it up.
    QCOMPARE(vorlin::recovery::takeLeftCopies(folder).size(), size_t(0));
    // Kept for later: the next start takes it up again.
    taken.clear();
    // A LeftCopy holds its claim as long as it lives. Destroying it by clear() gave up the claim
    // but left the file, unlike discard() below.
    taken = vorlin::recovery::takeLeftCopies(folder);
    QCOMPARE(taken.size(), size_t(1));
    taken[0].discard();
    QVERIFY(!QFileInfo::exists(fileName));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(RecoveryCopyTest)
#include "RecoveryCopyTest.moc"
