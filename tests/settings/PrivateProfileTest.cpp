// The INI layer against golden texts: what a read finds, and the exact bytes a write
// leaves in the file.

#include "settings/PrivateProfile.h"

#include "common/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlin;

// Checks profile::readString and profile::writeString on real files. The table-driven tests put a
// text in a file, make the call and compare the value found or the whole file's bytes; a written
// value is also read back, so that both functions must agree on which line counts. The other tests
// cover the length limit, missing folders, links and permissions, a write that fails part way and
// a named pipe. The tests share a temporary folder but use different file names. The failing write
// changes process-wide settings, which must be restored before its checks.
class PrivateProfileTest : public QObject
{
    Q_OBJECT
private slots:
    void readFindsValue_data();
    void readFindsValue();
    void readMissingGivesDefault_data();
    void readMissingGivesDefault();
    void readCutsLongString();
    void writeKeepsEveryOtherByte_data();
    void writeKeepsEveryOtherByte();
    void writeCreatesFileButNotFolder();
    void writeRefusesWhatItCannotRewrite();
    void writeKeepsPermissionsAndLinks();
    void failedWriteLeavesOldFile();
    void namedPipeIsNoSettingsFile();

private:
    QTemporaryDir m_dir;
};

void PrivateProfileTest::readFindsValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << QByteArray("[Vorlin]\r\nLeft=5\r\n") << "5";
    QTest::newRow("names ignore case") << QByteArray("[vORLIN]\r\nlEfT=5\r\n") << "5";
    // Blanks and tabs go in four places: around the header, inside its brackets, around the key
    // and around the value.
    QTest::newRow("blanks trimmed") << QByteArray("  [ Vorlin ] \r\n \t Left \t=  5 \t\r\n") << "5";
    QTest::newRow("LF line ends") << QByteArray("[Other]\nLeft=1\n[Vorlin]\nLeft=5\n") << "5";
    QTest::newRow("no final line break") << QByteArray("[Vorlin]\r\nLeft=5") << "5";
    // If a lone CR did not end a line, this whole text would be a single line and the section
    // would not be found.
    QTest::newRow("CR line ends") << QByteArray("[Other]\rLeft=1\r[Vorlin]\rLeft=5\r") << "5";
    QTest::newRow("mixed line ends")
        << QByteArray("[Other]\r\nLeft=1\n[Vorlin]\rTop=2\r\nLeft=5") << "5";
    // The first CR ends the value's line and the CR LF after it is an empty line, so the value is
    // 5 with no CR attached.
    QTest::newRow("value before a lone CR and an empty line")
        << QByteArray("[Vorlin]\r\nLeft=5\r\r\n") << "5";
    // Unless the mark is skipped, the first line does not begin with '[' and its section is
    // missed.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Vorlin]\r\nLeft=5\r\n") << "5";
    QTest::newRow("empty value is a value") << QByteArray("[Vorlin]\r\nLeft=\r\n") << "";
    // Only the first '=' separates key from value.
    QTest::newRow("value holds '='") << QByteArray("[Vorlin]\r\nLeft=a=b\r\n") << "a=b";
    QTest::newRow("double quotes") << QByteArray("[Vorlin]\r\nLeft=\"a b\"\r\n") << "a b";
    // Trimming comes before the quotes are removed, so blanks inside them survive.
    QTest::newRow("single quotes keep inner blanks")
        << QByteArray("[Vorlin]\r\nLeft=' 12 '\r\n") << " 12 ";
    QTest::newRow("only one pair of quotes")
        << QByteArray("[Vorlin]\r\nLeft=\"\"x\"\"\r\n") << "\"x\"";
    QTest::newRow("unmatched quotes stay") << QByteArray("[Vorlin]\r\nLeft='x\"\r\n") << "'x\"";
    // One character would be both the opening and the closing quote; a pair needs at least two.
    QTest::newRow("lone quote stays") << QByteArray("[Vorlin]\r\nLeft=\"\r\n") << "\"";
    QTest::newRow("comment is no key") << QByteArray("[Vorlin]\r\n  ;Left=1\r\nLeft=2\r\n") << "2";
    // The bare name neither counts as an empty value nor ends the search.
    QTest::newRow("line without '=' is no key")
        << QByteArray("[Vorlin]\r\nLeft\r\nLeft=2\r\n") << "2";
    QTest::newRow("first key wins") << QByteArray("[Vorlin]\r\nLeft=1\r\nLEFT=2\r\n") << "1";
    QTest::newRow("other sections skipped")
        << QByteArray("[A]\r\nLeft=1\r\n\r\n[Vorlin]\r\n; c\r\nLeft=2\r\n[B]\r\nLeft=3\r\n") << "2";
    QTest::newRow("UTF-8 value") << QByteArray("[Vorlin]\r\nLeft=M\xC3\xB6no\r\n")
                                 << QStringLiteral("M\u00F6no");
}

void PrivateProfileTest::readFindsValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, value);
    const QString path = m_dir.filePath(QStringLiteral("read.ini"));
    QVERIFY(writeAll(path, content));
    // No row expects "<default>", so a key that was not found cannot pass for a value.
    QCOMPARE(profile::readString(path, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                 QStringLiteral("<default>"), 1023),
             value);
}

void PrivateProfileTest::readMissingGivesDefault_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("no such section") << QByteArray("[Other]\r\nLeft=1\r\n");
    // A key above the first header belongs to no section.
    QTest::newRow("key before any section") << QByteArray("Left=1\r\n[Vorlin]\r\nTop=2\r\n");
    QTest::newRow("commented out") << QByteArray("[Vorlin]\r\n;Left=1\r\n");
    // The search stays in the first section of that name, even though the key stands only in the
    // second.
    QTest::newRow("first section wins")
        << QByteArray("[Vorlin]\r\nTop=1\r\n[VORLIN]\r\nLeft=2\r\n");
    // Without the closing bracket the line opens no section, so Left belongs to none.
    QTest::newRow("header without ']'") << QByteArray("[Vorlin\r\nLeft=1\r\n");
}

void PrivateProfileTest::readMissingGivesDefault()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QStringLiteral("missing.ini"));
    QVERIFY(writeAll(path, content));
    QCOMPARE(profile::readString(path, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                 QStringLiteral("<default>"), 1023),
             QStringLiteral("<default>"));
    // A file that does not exist reads like an empty one: the default, and no error.
    QCOMPARE(profile::readString(m_dir.filePath(QStringLiteral("no-such.ini")),
                                 QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                 QStringLiteral("<default>"), 1023),
             QStringLiteral("<default>"));
}

void PrivateProfileTest::readCutsLongString()
{
    const QString path = m_dir.filePath(QStringLiteral("long.ini"));
    // The limit counts UTF-16 units. The four bytes after the 1022 letters are one character of
    // two units, so a limit of 1023 falls between its halves.
    QVERIFY(
        writeAll(path, "[Vorlin]\r\nFont=" + QByteArray(1022, 'a') + "\xF0\x9F\x98\x80tail\r\n"));
    // A character outside the BMP that would be cut in half is left out whole.
    QCOMPARE(profile::readString(path, QStringLiteral("Vorlin"), QStringLiteral("Font"), {}, 1023),
             QString(1022, QLatin1Char('a')));
    // With one unit more the character fits, 1022 + 2 = 1024, and only "tail" is cut off.
    QCOMPARE(profile::readString(path, QStringLiteral("Vorlin"), QStringLiteral("Font"), {}, 1024)
                 .size(),
             1024);
}

void PrivateProfileTest::writeKeepsEveryOtherByte_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // An empty `before` stands for a file that does not exist, not for an empty one.
    QTest::newRow("new file") << QByteArray() << "Left"
                              << "20" << QByteArray("[Vorlin]\r\nLeft=20\r\n");
    QTest::newRow("rewrite keeps the key's spelling")
        << QByteArray("[vorlin]\r\nLEFT=5\r\n") << "Left"
        << "20" << QByteArray("[vorlin]\r\nLEFT=20\r\n");
    // The line is built anew, so its indent, the blanks around '=' and the quotes go. Left in
    // [Other] stays, and so does the byte 0xFF, which is not valid UTF-8: the rest of the file
    // must not pass through a text conversion.
    QTest::newRow("rewrite touches only its line")
        << QByteArray(
               "; mine\r\n\r\n[Other]\r\nLeft=1\r\n\r\n[Vorlin]\r\n; c\r\n  Left = \"5\" \r\n"
               "Top=6\r\n\r\n[Tail]\r\nx=\x01\xff\r\n")
        << "Left"
        << "20"
        << QByteArray("; mine\r\n\r\n[Other]\r\nLeft=1\r\n\r\n[Vorlin]\r\n; c\r\nLeft=20\r\n"
                      "Top=6\r\n\r\n[Tail]\r\nx=\x01\xff\r\n");
    QTest::newRow("first of two keys rewritten")
        << QByteArray("[Vorlin]\r\nLeft=1\r\nLeft=2\r\n") << "Left"
        << "3" << QByteArray("[Vorlin]\r\nLeft=3\r\nLeft=2\r\n");
    // A write picks the first section, as a read does. Changing Left in the second one would leave
    // the new value unreadable.
    QTest::newRow("first of two sections rewritten")
        << QByteArray("[Vorlin]\r\nTop=1\r\n[Vorlin]\r\nLeft=2\r\n") << "Left"
        << "3" << QByteArray("[Vorlin]\r\nTop=1\r\nLeft=3\r\n[Vorlin]\r\nLeft=2\r\n");
    // The new line follows the last key, ahead of the empty line and the note that lead up to the
    // next section.
    QTest::newRow("new key after the section's last key")
        << QByteArray("[Vorlin]\r\nLeft=1\r\n\r\n; note\r\n[Other]\r\nx=1\r\n") << "Top"
        << "2" << QByteArray("[Vorlin]\r\nLeft=1\r\nTop=2\r\n\r\n; note\r\n[Other]\r\nx=1\r\n");
    // With no key to follow, the new line goes directly below the header, above the comment.
    QTest::newRow("new key in a section without keys")
        << QByteArray("[Vorlin]\r\n; c\r\n[Other]") << "Top"
        << "2" << QByteArray("[Vorlin]\r\nTop=2\r\n; c\r\n[Other]");
    // A commented key is not rewritten, and it does not count as the section's last key either, so
    // the new line lands above it.
    QTest::newRow("commented key stays")
        << QByteArray("[Vorlin]\r\nLeft=1\r\n;Top=9\r\n") << "Top"
        << "2" << QByteArray("[Vorlin]\r\nLeft=1\r\nTop=2\r\n;Top=9\r\n");
    // The header has no line break, so one is added first; otherwise the key would run on from the
    // bracket.
    QTest::newRow("header is the last line") << QByteArray("[Vorlin]") << "Top"
                                             << "2" << QByteArray("[Vorlin]\r\nTop=2\r\n");
    QTest::newRow("last key without line break")
        << QByteArray("[Vorlin]\r\nLeft=1") << "Top"
        << "2" << QByteArray("[Vorlin]\r\nLeft=1\r\nTop=2\r\n");
    // A rewrite keeps the line's own ending, even when it has none, whereas a new line always gets
    // CR LF.
    QTest::newRow("rewrite last line without line break")
        << QByteArray("[Vorlin]\r\nLeft=1") << "Left"
        << "2" << QByteArray("[Vorlin]\r\nLeft=2");
    QTest::newRow("LF file: rewritten line keeps its LF")
        << QByteArray("[Vorlin]\nLeft=1\nTop=2\n") << "Left"
        << "5" << QByteArray("[Vorlin]\nLeft=5\nTop=2\n");
    QTest::newRow("CR file: rewritten line keeps its CR")
        << QByteArray("[Other]\rx=1\r[Vorlin]\rLeft=1\rTop=2\r") << "Left"
        << "5" << QByteArray("[Other]\rx=1\r[Vorlin]\rLeft=5\rTop=2\r");
    // The new line ends in CR LF even here. The lone CR after it is the empty line that was there
    // before.
    QTest::newRow("CR file: new key after the section's last key")
        << QByteArray("[Vorlin]\rLeft=1\r\r[Other]\rx=1\r") << "Top"
        << "2" << QByteArray("[Vorlin]\rLeft=1\rTop=2\r\n\r[Other]\rx=1\r");
    // A lone CR already ends the last line, so no further break goes in before the new key.
    QTest::newRow("new key after a last line ending in a lone CR")
        << QByteArray("[Vorlin]\r\nLeft=1\r") << "Top"
        << "2" << QByteArray("[Vorlin]\r\nLeft=1\rTop=2\r\n");
    // The name count makes the test also check that this neighbouring value still reads as 5.
    QTest::newRow("new section after a last line ending in a lone CR")
        << QByteArray("[Other]\r\ncount=5\r") << "Left"
        << "20" << QByteArray("[Other]\r\ncount=5\r[Vorlin]\r\nLeft=20\r\n");
    QTest::newRow("new section at the end")
        << QByteArray("[Other]\r\nx=1\r\n") << "Left"
        << "20" << QByteArray("[Other]\r\nx=1\r\n[Vorlin]\r\nLeft=20\r\n");
    QTest::newRow("new section after a last line without break")
        << QByteArray("[Other]\r\nx=1") << "Left"
        << "20" << QByteArray("[Other]\r\nx=1\r\n[Vorlin]\r\nLeft=20\r\n");
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[Vorlin]\r\nLeft=1\r\n") << "Left"
        << "2" << QByteArray("\xEF\xBB\xBF[Vorlin]\r\nLeft=2\r\n");
    // An empty value keeps the key with nothing after '='; it does not delete the line, and it
    // reads back as empty, not as the default.
    QTest::newRow("empty value") << QByteArray("[Vorlin]\r\nFont='Arial'\r\n") << "Font"
                                 << "" << QByteArray("[Vorlin]\r\nFont=\r\n");
    QTest::newRow("UTF-8 value") << QByteArray() << "Font" << QStringLiteral("M\u00F6no")
                                 << QByteArray("[Vorlin]\r\nFont=M\xC3\xB6no\r\n");
}

void PrivateProfileTest::writeKeepsEveryOtherByte()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    const QString path = m_dir.filePath(QStringLiteral("write.ini"));
    // The previous row left its file under the same name. Without this, rows that start with no
    // file would find that one.
    QFile::remove(path);
    if (!before.isEmpty())
        QVERIFY(writeAll(path, before));
    QVERIFY(profile::writeString(path, QStringLiteral("Vorlin"), key, value));
    QCOMPARE(readAll(path), after);
    // No row writes "?", so a key that the read misses shows up as a difference.
    QCOMPARE(profile::readString(path, QStringLiteral("Vorlin"), key, QStringLiteral("?"), 1023),
             value);
    // Another program's key reads as it did before the write.
    if (before.contains("count="))
        QCOMPARE(profile::readString(path, QStringLiteral("Other"), QStringLiteral("count"),
                                     QStringLiteral("?"), 1023),
                 QStringLiteral("5"));
}

void PrivateProfileTest::writeCreatesFileButNotFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("created.ini"));
    // Each new key goes after the last one, so the order of the calls is the order of the lines
    // expected below.
    for (const char *key : {"Left", "Top", "Width", "Height", "Font", "Size", "Toolbar"}) {
        // Apart from Font, the value is the length of the key's name: Left gives 4 and Toolbar
        // gives 7.
        const QString value = QLatin1String(key) == QLatin1String("Font")
                                  ? QStringLiteral("Courier New")
                                  : QString::number(qstrlen(key));
        QVERIFY(profile::writeString(path, QStringLiteral("Vorlin"), QLatin1String(key), value));
    }
    QCOMPARE(readAll(path), QByteArray("[Vorlin]\r\nLeft=4\r\nTop=3\r\nWidth=5\r\nHeight=6\r\n"
                                       "Font=Courier New\r\nSize=4\r\nToolbar=7\r\n"));

    const QString inMissingFolder = m_dir.filePath(QStringLiteral("no-folder/x.ini"));
    QVERIFY(!profile::writeString(inMissingFolder, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                  QStringLiteral("1")));
    // The failed write must not have made the folder on the way.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no-folder"))));
}

void PrivateProfileTest::writeRefusesWhatItCannotRewrite()
{
    // A folder in place of the file.
    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!profile::writeString(folder, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                  QStringLiteral("1")));
    // The refusal must also leave the folder in place.
    QVERIFY(QFileInfo(folder).isDir());
}

void PrivateProfileTest::writeKeepsPermissionsAndLinks()
{
    const QString target = m_dir.filePath(QStringLiteral("real.ini"));
    const QString link = m_dir.filePath(QStringLiteral("link.ini"));
    QVERIFY(writeAll(target, "[Vorlin]\r\nLeft=1\r\n"));
    // Read and write for the owner, read for the group, nothing for others: mode 0640.
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(target, permissions));
    QVERIFY(QFile::link(target, link));

    QVERIFY(profile::writeString(link, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                 QStringLiteral("2")));
    // The write has to go through the link to its target. Putting a new file at the link's own
    // path would turn the link into a plain file and leave real.ini with the old value.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("[Vorlin]\r\nLeft=2\r\n"));
    // Qt also reports the current user's rights, in the 0x0700 bits. The mask drops them and keeps
    // those of owner, group and others, which are the ones set above.
    QCOMPARE(QFile::permissions(target) & 0x7077, permissions);
}

void PrivateProfileTest::failedWriteLeavesOldFile()
{
    // A file size limit makes the write fail part way, as a full disk would.
    const QString path = m_dir.filePath(QStringLiteral("big.ini"));
    // The filler alone is twice the 4096-byte limit set below, so the new text cannot be written
    // in full.
    const QByteArray before =
        "[Other]\r\nx=" + QByteArray(8192, 'x') + "\r\n[Vorlin]\r\nLeft=1\r\n";
    QVERIFY(writeAll(path, before));

    // By default this signal ends the process. When it is ignored, the write beyond the limit
    // returns an error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked only after the limit and the signal are restored: a failing
    // QVERIFY returns at once and would leave both in force for the tests that follow.
    const bool written = profile::writeString(path, QStringLiteral("Vorlin"),
                                              QStringLiteral("Left"), QStringLiteral("2"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!written);
    QCOMPARE(readAll(path), before);
    // The pattern would also match a temporary file named after big.ini, so a partial copy left
    // beside it fails the test.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("big.ini*")}, QDir::Files),
             QStringList{QStringLiteral("big.ini")});
}

void PrivateProfileTest::namedPipeIsNoSettingsFile()
{
    // Reading a named pipe would wait for a writer, or for the writer's data, for ever.
    const QString path = m_dir.filePath(QStringLiteral("pipe.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Without a writer, opening the pipe for reading would block; with a silent one, the open
    // succeeds and the read would block instead.
    for (const bool withWriter : {false, true}) {
        // A writer that keeps the pipe open and sends nothing.
        int writer = -1;
        if (withWriter) {
            // A non-blocking open for writing fails while nobody has the pipe open for reading, so
            // a reader is opened first and closed once the writer holds the pipe.
            const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            ::close(reader);
            QVERIFY(writer >= 0);
        }
        // The calls run on another thread so that this one can give up waiting. The future's
        // destructor waits for that thread, so it has to be released before QFAIL leaves the
        // function.
        auto pending = std::async(std::launch::async, [&path] {
            const QString read =
                profile::readString(path, QStringLiteral("Vorlin"), QStringLiteral("Left"),
                                    QStringLiteral("<default>"), 1023);
            const bool written = profile::writeString(path, QStringLiteral("Vorlin"),
                                                      QStringLiteral("Left"), QStringLiteral("1"));
            return std::make_pair(read, written);
        });
        if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Releases the waiting reader, as often as it waits again, so that the test can end.
            ::close(writer);
            // On Linux, opening a pipe for both directions does not block and supplies the missing
            // writer; closing it again lets a waiting read see the end of the data.
            while (pending.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
                ::close(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK));
            QFAIL("a named pipe as the settings file kept the reader waiting");
        }
        const auto [read, written] = pending.get();
        if (writer >= 0)
            ::close(writer);
        // The pipe counts as no settings file at all: the read gives the default and the write
        // reports failure.
        QCOMPARE(read, QStringLiteral("<default>"));
        QVERIFY(!written);
        // Still the pipe: nothing replaced it.
        QVERIFY(!QFileInfo(path).isFile());
    }
}

QTEST_GUILESS_MAIN(PrivateProfileTest)
#include "PrivateProfileTest.moc"
