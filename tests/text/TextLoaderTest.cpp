/*
 * Checks how a page file is read into text: which bytes count as line ends, what ends the text
 * early, how long it may grow, and what a missing, unreadable, endless or silent source gives.
 * Fixture files go into a temporary directory shared by the tests, and their paths are passed to
 * the loader. The line rules have one table, used for whole files and for the normalizer fed in
 * two pieces. The pipe tests run the reader in a second thread, because the writing end has to act
 * while the read is under way.
 */
#include "text/TextLoader.h"

#include "base/Error.h"
#include "common/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {
// The text in UTF-16 of the given byte order, each code unit's two bytes.
std::string utf16(std::u16string_view text, bool littleEndian)
{
    std::string out;
    for (const char16_t unit : text) {
        // Mask and shift make the result independent of the machine's own byte order: U+0D0A gives
        // low 0A and high 0D.
        const char low = char(unit & 0xFF), high = char(unit >> 8);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}
std::string le(std::u16string_view text)
{
    return utf16(text, true);
}
std::string be(std::u16string_view text)
{
    return utf16(text, false);
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
} // namespace

class TextLoaderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // When this check fails Qt Test runs none of the other tests, which need the directory for
    // their paths.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void getFile_data();
    void getFile();
    void readingInPiecesGivesTheSameText_data() { getFile_data(); }
    void readingInPiecesGivesTheSameText();
    void noFileIsTheEmptyText_data();
    void noFileIsTheEmptyText();
    void readErrorRaisesTheIoError();
    void limit_data();
    void limit();
    void endlessDeviceIsRefused();
    void pipes();
    void silentPipeIsRefusedInTime();
    void ioErrorMessages_data();
    void ioErrorMessages();

private:
    // Puts the content into a new file and returns its path as the encoded bytes the loader takes.
    // The counter gives each file its own name, so no fixture overwrites an earlier one.
    std::string write(const QByteArray &content)
    {
        // Counting up before use makes the first file f1, the name that the row "below a file" is
        // built on.
        const QString path =
            writeFixture(m_dir.filePath(QStringLiteral("f%1").arg(++m_count)), content);
        return QFile::encodeName(path).toStdString();
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

void TextLoaderTest::getFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char *name, const std::string &in, const std::string &out) {
        QTest::newRow(name) << bytes(in) << bytes(out);
    };
    row("empty file", "", "");
    row("CR LF lines come back as they are", "a\r\nb\r\n", "a\r\nb\r\n");
    row("last line gets its CR LF", "a\r\nb", "a\r\nb\r\n");
    row("LF stays inside the line", "a\nb\n", "a\nb\n\r\n");
    row("lone CR becomes CR LF", "a\rb", "a\r\nb\r\n");
    row("blank lines stay", "\r\n\r\nx\r\n\r\n", "\r\n\r\nx\r\n\r\n");
    // The first CR stands alone and gets an LF; the second already has one.
    row("CR CR LF", "a\r\r\nb", "a\r\n\r\nb\r\n");
    row("LF CR", "a\n\rb", "a\n\r\nb\r\n");
    // The literal is split because b is a hex digit and would be read as part of the escape.
    row("Ctrl-Z ends the file",
        "a\x1a"
        "b",
        "a\r\n");
    row("Ctrl-Z at a line start",
        "a\r\n\x1a"
        "b\r\n",
        "a\r\n");
    // No line was begun before the end mark, so no CR LF is added, unlike in the two rows above it
    // that hold text first.
    row("Ctrl-Z first",
        "\x1a"
        "abc",
        "");
    // The CR gets its LF and closes the line, so nothing more is added; the LF behind the Ctrl-Z
    // is already past the end.
    row("Ctrl-Z right after CR", "a\r\x1a\n", "a\r\n");
    row("NUL and high bytes pass", "a\0\xff\xc3\xa9"s, "a\0\xff\xc3\xa9\r\n"s);
    row("a line longer than any buffer", std::string(200000, 'x') + "\r\ny",
        std::string(200000, 'x') + "\r\ny\r\n");
    // A page with a UTF-16 byte-order mark has its lines read in code units: read in bytes,
    // the CR byte of U+0D0A would break its line and the Ctrl-Z byte of U+041A end the file.
    row("UTF-16LE lines", le(u"\uFEFFa\r\nb"), le(u"\uFEFFa\r\nb\r\n"));
    // In memory these are 0A 0D and 1A 04, which hold LF, CR and Ctrl-Z as bytes but not as code
    // units.
    row("UTF-16LE: CR and Ctrl-Z bytes inside characters", le(u"\uFEFF\u0D0A\u041A"),
        le(u"\uFEFF\u0D0A\u041A\r\n"));
    row("UTF-16BE: lone CR, lone LF", be(u"\uFEFFa\rb\nc"), be(u"\uFEFFa\r\nb\nc\r\n"));
    row("UTF-16LE: Ctrl-Z ends the file",
        le(u"\uFEFFa\x1a"
           u"b"),
        le(u"\uFEFFa\r\n"));
    // The added line end goes before the odd byte; put after it, its code units would be shifted
    // by one byte.
    row("UTF-16LE: an odd last byte comes last", le(u"\uFEFFa") + "\x41",
        le(u"\uFEFFa\r\n") + "\x41");
    row("a lone FF is no byte-order mark", "\xff", "\xff\r\n");
    // The bytes are 61 00 0A 0D. Without a mark the 0A stays as a lone LF and the final 0D gets an
    // LF.
    row("UTF-16 not marked is read in bytes", le(u"a\u0D0A"), "a\0\n\r\n"s);
}

void TextLoaderTest::getFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(vorlin::getFile(write(content))), expected);
}

void TextLoaderTest::readingInPiecesGivesTheSameText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    const std::string_view all(content.constData(), size_t(content.size()));
    // Short texts are cut at every byte. The row of 200003 bytes gets a step of 28572 and so only
    // seven cuts, which keeps the test quick.
    const size_t step = all.size() > 64 ? all.size() / 7 + 1 : 1;
    for (size_t cut = 0; cut <= all.size(); cut += step) {
        // A cut of 1 splits the byte-order mark itself, so the normalizer has to decide on the
        // units across two calls.
        vorlin::LineEndNormalizer lines(vorlin::LineEndNormalizer::Units::Utf16WhenMarked);
        std::string out;
        // A false result means that the rest is not wanted. The last line gets its missing CR LF
        // from finish, which is called only when no Ctrl-Z has ended the text.
        if (lines.feed(all.substr(0, cut), out))
            lines.feed(all.substr(cut), out);
        if (!lines.ended())
            lines.finish(out);
        QCOMPARE(bytes(out), expected);
    }
}

void TextLoaderTest::noFileIsTheEmptyText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.html"));
    QTest::newRow("empty name") << QString();
    QTest::newRow("directory") << m_dir.path();
    // A path that goes on below a regular file cannot be opened, and it must count as no file, not
    // as an error.
    QTest::newRow("below a file") << m_dir.filePath(QStringLiteral("f1/x"));
}

void TextLoaderTest::noFileIsTheEmptyText()
{
    QFETCH(QString, name);
    write("x"); // so that f1 exists and is a file
    const std::string path = QFile::encodeName(name).toStdString();
    QCOMPARE(vorlin::getFile(path), std::string());
    // The limited read gives the same empty text and leaves tooBig false, so its caller cannot
    // tell a missing file from an empty one.
    const vorlin::LimitedText limited = vorlin::getFileUpTo(path, vorlin::MaxTextLength);
    QVERIFY(!limited.tooBig);
    QCOMPARE(limited.text, std::string());
}

void TextLoaderTest::readErrorRaisesTheIoError()
{
    // Reading a process's memory from its start fails with EIO: a real read error.
    try {
        vorlin::getFile("/proc/self/mem");
        QFAIL("no error raised");
    } catch (const vorlin::Error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("I/O error 5"));
    }
}

void TextLoaderTest::limit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("tooBig");
    // GetFile adds CR LF to a last line without one: 19998 + 2 = 20000.
    QTest::newRow("20000 accepted") << QByteArray(19998, 'a') << false;
    // One byte more than the row above: 19999 + 2 = 20001.
    QTest::newRow("20001 refused") << QByteArray(19999, 'a') << true;
    // A lone LF ends no line and is not doubled, so only the final CR LF is added: 19998 + 2 =
    // 20000.
    QTest::newRow("20000 with lone LFs") << QByteArray(19998, '\n') << false;
    // Each CR becomes two bytes, 20002 in all, though the file itself is well below the limit: the
    // result is measured, not the file size.
    QTest::newRow("lone CRs grow past the limit") << QByteArray(10001, '\r') << true;
    // The last CR has closed its line, so no further line end is added to the 20000.
    QTest::newRow("10000 lone CRs are exactly the limit") << QByteArray(10000, '\r') << false;
    QTest::newRow("large file") << QByteArray(5 * 1024 * 1024, 'x') << true;
    // The limit counts a UTF-16 page's code units, the byte-order mark among them.
    QTest::newRow("UTF-16: 20000 code units accepted")
        << bytes(le(u"\uFEFF" + std::u16string(19997, u'\u0416'))) << false;
    // Mark, letters and line end make 1 + 19998 + 2 = 20001 units. In bytes even the accepted row
    // above would be twice the limit.
    QTest::newRow("UTF-16: 20001 code units refused")
        << bytes(le(u"\uFEFF" + std::u16string(19998, u'\u0416'))) << true;
}

void TextLoaderTest::limit()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, tooBig);
    const std::string path = write(content);
    // A refused text comes back empty, not cut off, while an accepted one must equal what the
    // unlimited read gives.
    const vorlin::LimitedText limited = vorlin::getFileUpTo(path, vorlin::MaxTextLength);
    QCOMPARE(limited.tooBig, tooBig);
    if (tooBig)
        QVERIFY(limited.text.empty());
    else
        QCOMPARE(limited.text, vorlin::getFile(path));
}

void TextLoaderTest::endlessDeviceIsRefused()
{
    // The device never reports an end and holds no Ctrl-Z, so only the limit can stop this read.
    const vorlin::LimitedText zeros = vorlin::getFileUpTo("/dev/zero", vorlin::MaxTextLength);
    QVERIFY(zeros.tooBig);
    // Random bytes soon hold a Ctrl-Z, which ends the text; either way the read stops.
    const vorlin::LimitedText random = vorlin::getFileUpTo("/dev/urandom", vorlin::MaxTextLength);
    QVERIFY(random.tooBig || random.text.size() <= vorlin::MaxTextLength);
    QVERIFY(random.text.find('\x1a') == std::string::npos);
}

void TextLoaderTest::pipes()
{
    // A named pipe whose writer comes a moment after the reader opened it is read in full
    // (it used to read as empty, and an empty text replaced the one shown).
    const std::string fifo =
        QFile::encodeName(m_dir.filePath(QStringLiteral("fifo"))).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    // The launch policy forces a thread of its own. A deferred call would not start until its
    // result is asked for, and no reader would open the pipe.
    auto pending = std::async(std::launch::async,
                              [&] { return vorlin::getFileUpTo(fifo, vorlin::MaxTextLength); });
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 3000; ++tries) {
        // With O_NONBLOCK, opening a named pipe for writing fails as long as nobody has it open
        // for reading. Success therefore shows that the reader is there; 3000 tries of 10 ms wait
        // about 30 seconds for it.
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            QTest::qSleep(10);
    }
    QVERIFY(writer >= 0);
    // Leaves the reader for a moment with a writer that has sent nothing, which must not pass for
    // the end of the data.
    QTest::qSleep(100);
    QCOMPARE(::write(writer, "late<i>r</i>", 12), ssize_t(12));
    ::close(writer);
    // Closing the last writer is what gives the reader its end of file. The bounded wait comes
    // before get(), which would wait without limit.
    QVERIFY2(pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
             "the reader did not end after its writer left");
    QCOMPARE(pending.get().text, "late<i>r</i>\r\n"s);

    // Nobody writes to it: the reader gives up in time instead of freezing the window.
    try {
        vorlin::getFileUpTo(fifo, vorlin::MaxTextLength, std::chrono::milliseconds(300));
        QFAIL("a named pipe without a writer was read as a page");
    } catch (const vorlin::Error &e) {
        QVERIFY2(std::string(e.what()).find("Timed out reading") == 0, e.what());
    }

    // A pipe that was written to (vorlin <(curl ...)) is still read in full.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const std::string page = "a<b>c\n";
    // So short a page fits into the pipe's buffer, so it can be written before anyone reads.
    QCOMPARE(::write(ends[1], page.data(), page.size()), ssize_t(page.size()));
    ::close(ends[1]);
    // The path opens the pipe's reading end a second time, so the descriptor must stay open until
    // the call returns.
    const vorlin::LimitedText piped =
        vorlin::getFileUpTo("/proc/self/fd/" + std::to_string(ends[0]), vorlin::MaxTextLength);
    ::close(ends[0]);
    QCOMPARE(piped.text, "a<b>c\n\r\n"s);
}

void TextLoaderTest::silentPipeIsRefusedInTime()
{
    // A writer that keeps the pipe open and sends part of a page, then nothing more.
    const std::string fifo =
        QFile::encodeName(m_dir.filePath(QStringLiteral("silent"))).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    // On Linux a named pipe opened for both reading and writing does not wait for a partner. It
    // also counts as a writer, so the reader gets the four bytes but no end of file.
    const int keepOpen = ::open(fifo.c_str(), O_RDWR);
    QVERIFY(keepOpen >= 0);
    QCOMPARE(::write(keepOpen, "a<b>", 4), ssize_t(4));
    // Both outcomes are turned into a string, so that the comparison below names the one that
    // came.
    auto pending = std::async(std::launch::async, [&] {
        try {
            vorlin::getFileUpTo(fifo, vorlin::MaxTextLength, std::chrono::milliseconds(300));
            return std::string("read to its end");
        } catch (const vorlin::Error &e) {
            return std::string(e.what());
        }
    });
    // The outcome is noted before the pipe is closed, since closing would end a stuck read too.
    // The close must still come before the check: leaving the function destroys the future, which
    // waits for its thread.
    const bool ended = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::close(keepOpen);
    QVERIFY2(ended, "the reader waited for the silent writer");
    QCOMPARE(QString::fromStdString(pending.get()),
             QStringLiteral("Timed out reading %1: it is not a regular file, and its data did "
                            "not end in time")
                 .arg(QString::fromStdString(fifo)));
    ::unlink(fifo.c_str());
}

void TextLoaderTest::ioErrorMessages_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<QString>("message");
    QTest::newRow("EACCES") << EACCES << QStringLiteral("File access denied");
    // Two error numbers share one message, so the text alone does not tell them apart.
    QTest::newRow("EPERM") << EPERM << QStringLiteral("File access denied");
    QTest::newRow("ENOENT") << ENOENT << QStringLiteral("File not found");
    QTest::newRow("EMFILE") << EMFILE << QStringLiteral("Too many open files");
    // A number without a wording of its own is given as the bare number.
    QTest::newRow("EIO") << EIO << QStringLiteral("I/O error 5");
}

void TextLoaderTest::ioErrorMessages()
{
    QFETCH(int, errnum);
    QFETCH(QString, message);
    QCOMPARE(QString::fromUtf8(vorlin::ioError(errnum).what()), message);
}

// The loader needs no application object, so none is made.
QTEST_APPLESS_MAIN(TextLoaderTest)
#include "TextLoaderTest.moc"
