/*
 * Runs the built command-line program as a child process and checks its output, messages and exit
 * status. The expected bytes come mostly from the window's own code, called here on the same file,
 * so the program and the window are held to one behaviour. Most tests write their pages into one
 * temporary folder, start the program through run() and compare; where the output must fail or be
 * cut off, the test starts the process itself. Pages larger than one read are built so that line
 * breaks, tags and end marks fall on the edges of the reads.
 */
#include "common/CharsetSamples.h"
#include "common/TestFiles.h"
#include "text/ShownText.h"
#include "text/TagStripper.h"
#include "text/TextLoader.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <string>

using namespace std::string_literals;

namespace {
const QString Program = QStringLiteral(VORLIN_BINARY_DIR "/src/cli/vorlin-strip");

struct Run
{
    // Stays -1 when the program was ended by a signal, which no exit code can be mistaken for.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// With a prefix, its first entry is what gets started, and the rest of it comes before the
// program: {setpriv, --clear-groups} gives "setpriv --clear-groups program arguments".
Run run(const QStringList &arguments, const QByteArray &input = {},
        const QString &program = Program, const QStringList &prefix = {})
{
    QProcess process;
    if (prefix.isEmpty())
        process.start(program, arguments);
    else
        process.start(prefix.first(), prefix.mid(1) + QStringList{program} + arguments);
    process.waitForStarted();
    process.write(input);
    // Ends the program's standard input once the input is written. Without it a run that reads
    // standard input would wait for more until the time limit.
    process.closeWriteChannel();
    // A plain function cannot fail the test for its caller as QVERIFY does, so a hanging program
    // ends the whole test run.
    if (!process.waitForFinished(60000))
        qFatal("vorlin-strip did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The bytes the program must write without options. The file is stripped whole in one call here,
// while the program works in pieces, so a mistake at the edge of a piece shows as a difference.
QByteArray windowBytes(const QString &path)
{
    const std::string text = vorlin::strip(vorlin::getFile(QFile::encodeName(path).toStdString()));
    return QByteArray(text.data(), qsizetype(text.size()));
}

// What the window's Save As writes for the file: the text area's bytes.
QByteArray savedBytes(const QString &path)
{
    ByteTextEdit edit;
    const QByteArray shown = windowBytes(path);
    edit.setBytes(std::string_view(shown.constData(), std::size_t(shown.size())));
    // Read back from the text area rather than taken from what went in, so whatever the area
    // changes on the way is part of the expected result.
    const std::string saved = edit.bytes();
    return QByteArray(saved.data(), qsizetype(saved.size()));
}

// The text the window shows for the file, in UTF-8 with CR LF line breaks.
QByteArray shownText(const QString &path)
{
    const vorlin::LimitedText loaded =
        vorlin::getFileUpTo(QFile::encodeName(path).toStdString(), vorlin::MaxTextLength);
    const vorlin::PageText page = TMainForm::Strip(loaded.text);
    ByteTextEdit edit;
    edit.setBytes(page.bytes, page.charset);
    // The raw text keeps no-break spaces, which the plain text would turn into ordinary ones, and
    // marks line breaks with paragraph separators, replaced next.
    QString text = ByteTextEdit::readable(edit.document()->toRawText());
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    return text.toUtf8();
}

// The pairs go first: were lone CRs replaced before them, the CR LF in "a\r\nb" would become two
// line breaks.
QByteArray withLf(QByteArray text)
{
    return text.replace("\r\n", "\n").replace('\r', '\n');
}

// The program reads 256 KiB at a time; a large file takes several reads.
constexpr qsizetype ReadSize = 256 * 1024;
// Six whole reads, 1572864 bytes.
constexpr qsizetype BigSize = 6 * ReadSize;

// A page of about `size` bytes whose every read ends with `tail` and whose next read
// starts with `head`, so that each piece the program reads is cut there.
QByteArray bigPage(qsizetype size, const QByteArray &tail, const QByteArray &head)
{
    QByteArray page;
    page.reserve(size);
    while (page.size() < size)
        page += "<p class=\"c\">Words with <a href=\"/x\">a link</a>, & more.</p>\r\n";
    // Cuts the last line wherever the size falls, possibly inside a tag.
    page.truncate(size);
    // Both pieces overwrite as many bytes as they have, so the page keeps its size and later edges
    // stay in place. With "\r" and "\n" the first CR lands on 262143 and its LF on 262144. An edge
    // with no room for the head behind it is left alone: BigSize bytes give five cuts, 1000 bytes
    // more give six.
    for (qsizetype at = ReadSize; at + head.size() <= size; at += ReadSize) {
        page.replace(at - tail.size(), tail.size(), tail);
        page.replace(at, head.size(), head);
    }
    return page;
}
} // namespace

class VorlinStripTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // When this fails, Qt Test runs none of the tests, which would have nowhere to write.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void utf8AsTheWindowShowsIt_data();
    void utf8AsTheWindowShowsIt();
    void filesInOrderWithStandardInput();
    void missingFileIsReportedAndTheRestDone();
    void unreadableFileIsReported();
    void outputOptions_data();
    void outputOptions();
    void options_data();
    void options();
    void fullOutputIsAFailure_data();
    void fullOutputIsAFailure();
    void bigFiles_data();
    void bigFiles();
    void bigAndSmallFilesInOneRun();
    void closedPipe_data();
    void closedPipe();

private:
    // Rows of one test reuse the same file name, so a path stands for the latest content written
    // to it.
    QString write(const QString &name, const QByteArray &content)
    {
        return writeFixture(m_dir.filePath(name), content);
    }
    // Deleted with everything in it when the test object goes.
    QTemporaryDir m_dir;
};

void VorlinStripTest::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("page") << QByteArray("<html>\n<p>caf\xc3\xa9 &amp; <b>more</b></p>\r\n</html>");
    QTest::newRow("line ends") << QByteArray("a\rb\nc\r\nd\r");
    QTest::newRow("Ctrl-Z ends") << QByteArray("<i>x</i>\x1a<b>never</b>");
    // Tags and CR LF pairs that straddle the reader's pieces.
    QByteArray big;
    // Each line is 40 bytes and ends in a lone CR; 7500 of them make exactly 300000 bytes, more
    // than one read. The second ">" in a line stands outside any tag.
    while (big.size() < 300000)
        big += "<div class=\"x\">text with a > sign</div>\r";
    QTest::newRow("across pieces") << big;
    // The program reads 256 KiB at a time: a CR LF pair, a lone CR and a tag cut by the
    // read size, and a byte 26 in a later read.
    QByteArray reads;
    while (reads.size() < 800000)
        reads += "<p class=\"c\">Paragraph with <a href=\"/x\">a link</a> and words.</p>\r\n";
    // The first read covers bytes 0 to 262143, so this pair is split between the first and the
    // second. The CR at 524287 ends the second read, and the x behind it makes it a lone one.
    reads[262143] = '\r';
    reads[262144] = '\n';
    reads[524287] = '\r';
    reads[524288] = 'x';
    reads.replace(786420, 8, "<b\r\n>\r<");
    // Lies in the fourth read, which starts at 786432; the bytes behind it must not come out.
    reads[790000] = '\x1a';
    QTest::newRow("across reads") << reads;
    QTest::newRow("unclosed tag") << QByteArray("keep <never closed\r\nline");
}

void VorlinStripTest::sameBytesAsTheWindow()
{
    QFETCH(QByteArray, content);
    const QString path = write(QStringLiteral("same.html"), content);
    const Run result = run({path});
    QCOMPARE(result.status, 0);
    QVERIFY(result.err.isEmpty());
    QCOMPARE(result.out, windowBytes(path));
    // No file argument at all means standard input, which must give the same bytes as the file.
    const Run piped = run({}, content);
    QCOMPARE(piped.out, windowBytes(path));
}

// With --utf8, each page's text as the window shows it, in UTF-8: the same character set
// decided, the same decoding, the tags removed the same way.
void VorlinStripTest::utf8AsTheWindowShowsIt_data()
{
    // The expected text is written out by hand, and the window's result is checked against it too,
    // so a mistake shared by window and program cannot pass.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    using namespace samples;
    // Takes the length from the string, so a NUL inside it does not cut the content.
    const auto q = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };
    QTest::newRow("declared windows-1251")
        << q("<meta charset=windows-1251><p>" + RussianCp1251 + "</p>")
        << Russian + QStringLiteral("\r\n");
    QTest::newRow("guessed Shift_JIS") << q("<p>" + JapaneseShiftJis + "</p>") << Japanese + "\r\n";
    // In this encoding a character is made of two 7-bit bytes, and one of them can equal '<'.
    // Removing tags byte by byte would swallow text from there on.
    QTest::newRow("ISO-2022-JP, a '<' inside characters")
        << q("<meta charset=iso-2022-jp><b>" + JapaneseIso2022JpFull + "</b>") << Japanese + "\r\n";
    // The literal is split before the 5 because "\xa35" would be read as one escape. The stray
    // byte becomes U+FFFD, and since the NUL ends the text, no line break follows "next".
    QTest::newRow("UTF-8 with a stray byte, a NUL ends the text")
        << q("<p>Caf\xc3\xa9 \xe2\x80\x94 \xa3"
             "5</p>\r\nnext\0gone"s)
        << QStringLiteral(u"Café — \ufffd5\r\nnext");
    // The length is given because the content is full of NULs. The letter К is U+041A, stored as
    // 1A 04: its first byte is 26, which ends a page in the single-byte rows but must be taken as
    // half a character here. The byte order mark stays in the output.
    QTest::newRow("UTF-16LE") << QByteArray("\xff\xfe<\0p\0>\0\x1a\x04\r\0\n\0h\0i\0", 18)
                              << QStringLiteral(u"\ufeffК\r\nhi\r\n");
}

void VorlinStripTest::utf8AsTheWindowShowsIt()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    const QString path = write(QStringLiteral("shown.html"), content);
    // Checks the window's side first, so a failure here points at the expected text or the shared
    // code and not at the program.
    QCOMPARE(shownText(path), expected.toUtf8());
    const Run result = run({QStringLiteral("--utf8"), path});
    QCOMPARE(result.status, 0);
    QVERIFY(result.err.isEmpty());
    QCOMPARE(result.out, expected.toUtf8());
    QCOMPARE(run({QStringLiteral("--utf8")}, content).out, expected.toUtf8());
    QCOMPARE(run({QStringLiteral("--utf8"), QStringLiteral("--lf"), path}).out,
             withLf(expected.toUtf8()));
}

void VorlinStripTest::filesInOrderWithStandardInput()
{
    const QString a = write(QStringLiteral("a.html"), "<b>A</b>");
    const QString b = write(QStringLiteral("b.html"), "<b>B</b>\r\n");
    // "-" stands for standard input at its own place in the order. Two of the three inputs have no
    // final line break and get a CR LF, while the one that has it gets no second.
    const Run result = run({b, QStringLiteral("-"), a}, "<i>in</i>");
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QByteArray("B\r\nin\r\nA\r\n"));
}

void VorlinStripTest::missingFileIsReportedAndTheRestDone()
{
    const QString a = write(QStringLiteral("ok.html"), "<p>ok</p>");
    const QString missing = m_dir.filePath(QStringLiteral("missing.html"));
    // The folder serves as a second bad argument, of another kind. The good file between the two
    // must still come out, the messages must follow the order of the arguments, and one failure is
    // enough for status 1.
    const Run result = run({missing, a, m_dir.path()});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray("ok\r\n"));
    QCOMPARE(QString::fromLocal8Bit(result.err),
             QStringLiteral("vorlin-strip: %1: No such file or directory\n"
                            "vorlin-strip: %2: Is a directory\n")
                 .arg(missing, m_dir.path()));
}

void VorlinStripTest::unreadableFileIsReported()
{
    // Root reads every file: the test runs the program as another user.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Without the tool the test is skipped rather than passed, so the report shows that nothing
    // was checked.
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed, so no other user can be taken");
    QTemporaryDir dir(QStringLiteral("/tmp/vorlin-strip-XXXXXX"));
    QVERIFY(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone. Others must be able to enter it, or the
    // refusal would come from the folder and not from the file, and the copied program could not
    // start.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    const QString secret = dir.filePath(QStringLiteral("secret.html"));
    {
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<p>secret</p>");
    }
    // Only the owner may read the page, so the other user can find it but not open it.
    QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    // The program is copied where the other user can run it.
    const QString copy = dir.filePath(QStringLiteral("vorlin-strip"));
    QVERIFY(QFile::copy(Program, copy));
    QFile::setPermissions(copy,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const Run result = run({secret}, {}, copy,
                           {setpriv, QStringLiteral("--reuid=nobody"),
                            QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups")});
    // Changing the user needs rights that an ordinary account lacks. setpriv then names itself in
    // its message, which tells its own failure apart from the program's.
    if (result.status == -1 || result.err.contains("setpriv"))
        QSKIP("cannot run as the user nobody here");
    QCOMPARE(result.status, 1);
    QCOMPARE(QString::fromLocal8Bit(result.err),
             QStringLiteral("vorlin-strip: %1: File access denied\n").arg(secret));
}

void VorlinStripTest::outputOptions_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // The explicit 25 keeps what lies behind the NUL, which would otherwise end the content after
    // the "c".
    QTest::newRow("lone LF and NUL")
        << QByteArray("<p>a\nb</p>\r\nc\0<b>d</b>\r\ne", 25) << QByteArray("<i>x</i>\n");
    QTest::newRow("line break split by a tag") << QByteArray("a\r<x>\nb\r") << QByteArray("\n\n");
    // Line breaks and a NUL beyond the reader's first pieces.
    QByteArray big;
    // LF comes before CR here, so within a line's end the two are separate breaks and not a pair.
    while (big.size() < 300000)
        big += "<div class=\"x\">text</div>\n\r";
    QTest::newRow("across pieces") << big + QByteArray("tail\0<b>gone</b>\r\n", 18) << big;
}

// --as-saved writes what Save As would save, --lf the same text with LF line breaks,
// each file on its own: a NUL in the first one does not end the second.
void VorlinStripTest::outputOptions()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QString a = write(QStringLiteral("first.html"), first);
    const QString b = write(QStringLiteral("second.html"), second);
    // Each file passes through a text area of its own before the results are joined. Joining first
    // would let a NUL in the first file affect the second.
    const QByteArray saved = savedBytes(a) + savedBytes(b);
    const QByteArray read = windowBytes(a) + windowBytes(b);
    const QString asSaved = QStringLiteral("--as-saved");
    const QString lf = QStringLiteral("--lf");

    Run result = run({asSaved, a, b});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, saved);
    // The option stands between the files and still applies to both, so options must be read
    // before any file is written.
    result = run({a, lf, b});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, withLf(read));
    // Together the options apply in a fixed order: the text as saved, then its line breaks turned
    // into LF.
    result = run({lf, asSaved, a, b});
    QCOMPARE(result.out, withLf(saved));
    result = run({asSaved, QStringLiteral("-"), b}, first);
    QCOMPARE(result.out, saved);
}

void VorlinStripTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // For the rows with status 0 this is how standard output begins; for those with status 2 it is
    // the whole complaint expected on standard error, between the program's name and the hint.
    QTest::addColumn<QByteArray>("outStart");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QByteArray("Usage: vorlin-strip [OPTION]... [FILE]...\n");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QByteArray("vorlin-strip (Vorlin) 1.0\n");
    // A beginning that fits only one long option is accepted for it.
    QTest::newRow("abbreviated") << QStringList{QStringLiteral("--vers")} << 0
                                 << QByteArray("vorlin-strip (Vorlin) 1.0\n");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")} << 2
                                    << QByteArray("unrecognized option '--frobnicate'");
    QTest::newRow("unknown short option")
        << QStringList{QStringLiteral("-x")} << 2 << QByteArray("invalid option -- 'x'");
    QTest::newRow("argument not taken") << QStringList{QStringLiteral("--lf=yes")} << 2
                                        << QByteArray("option '--lf' doesn't allow an argument");
}

void VorlinStripTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, outStart);
    const Run result = run(arguments);
    QCOMPARE(result.status, status);
    if (status == 0) {
        QVERIFY2(result.out.startsWith(outStart), result.out.constData());
        return;
    }
    // The GNU way: what is wrong, then where to read more; nothing on standard output.
    QVERIFY(result.out.isEmpty());
    QCOMPARE(result.err,
             "vorlin-strip: " + outStart + "\nTry 'vorlin-strip --help' for more information.\n");
}

// Standard output on a full disk, or on a file whose failed write is only reported when it
// is closed (as NFS does): the same failure either way.
void VorlinStripTest::fullOutputIsAFailure_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("failsOnClose");
    // Each command gets a row for both kinds of failure, eight rows in all.
    for (const bool onClose : {false, true}) {
        const char *when = onClose ? "failing when closed" : "full";
        QTest::addRow("help, %s", when) << QStringList{QStringLiteral("--help")} << onClose;
        QTest::addRow("version, %s", when) << QStringList{QStringLiteral("--version")} << onClose;
        QTest::addRow("a file, %s", when) << QStringList{QStringLiteral("page.html")} << onClose;
        QTest::addRow("a file in UTF-8, %s", when)
            << QStringList{QStringLiteral("--utf8"), QStringLiteral("page.html")} << onClose;
    }
}

void VorlinStripTest::fullOutputIsAFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, failsOnClose);
    write(QStringLiteral("page.html"), "<p>text</p>");
    QProcess process;
    // The rows are built with the bare name "page.html", which is found only from this folder.
    process.setWorkingDirectory(m_dir.path());
    if (failsOnClose) {
        // Closing the file that standard output writes to fails.
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString out = m_dir.filePath(QStringLiteral("out.txt"));
        process.setStandardOutputFile(out);
        // strace makes close fail with EIO, but only for the file given with -P, so other files
        // close normally. Its own log goes to /dev/null to keep standard error for the program's
        // message, and it exits with the status of the program it traces, which is checked below.
        process.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-qq"),
                                          QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                          QStringLiteral("-P"), out, QStringLiteral("-e"),
                                          QStringLiteral("trace=close"), QStringLiteral("-e"),
                                          QStringLiteral("inject=close:error=EIO"), Program} +
                                  arguments);
    } else {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here to fill standard output");
        // Every write to this device fails as on a full disk.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(Program, arguments);
    }
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(process.readAllStandardError().contains("standard output"), "no message");
}

// Large files are read the way small ones are, piece by piece, whatever falls on the
// pieces' boundaries.
void VorlinStripTest::bigFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // The extra 1000 bytes make a seventh, short read and give the sixth edge a cut too.
    const qsizetype size = BigSize + 1000;
    QTest::newRow("CR LF cut") << bigPage(size, "\r", "\n");
    QTest::newRow("lone CR at the end of a read") << bigPage(size, "\r", "x");
    QTest::newRow("lone LF at the start of a read") << bigPage(size, "x", "\n");
    QTest::newRow("tag cut") << bigPage(size, "<b", "r>");
    // A line break inside a quoted attribute, with the edge of the read just before it: the
    // program must remember across reads that it is inside a tag.
    QTest::newRow("tag across a read") << bigPage(size, "<span title=\"", "\r\n\">");
    // Ends the page at byte 5000 of the first read; nothing of the later reads may reach the
    // output.
    QTest::newRow("byte 26 early") << bigPage(size, "<", ">").replace(5000, 1, "\x1a");
    QByteArray late = bigPage(size, "\r", "\n");
    // Replaces the LF at 1048576, the first byte of the fifth read. The CR that ended the fourth
    // read is then followed by the end of the page, and must come out as a line break of its own.
    late[4 * ReadSize] = '\x1a';
    QTest::newRow("byte 26 starts a late read") << late;
    QTest::newRow("ends in a lone CR") << bigPage(size, "\r", "\r") + "\r";
    QTest::newRow("ends inside a tag") << bigPage(size, "\r", "\n") + "<never closed";
    // The page ends exactly where a read does, so the end of the file shows only in a further,
    // empty read.
    QTest::newRow("a read's size") << bigPage(BigSize, "\r", "\n");
}

void VorlinStripTest::bigFiles()
{
    QFETCH(QByteArray, content);
    const QString path = write(QStringLiteral("big.html"), content);
    const Run result = run({path});
    QCOMPARE(result.status, 0);
    QVERIFY(result.err.isEmpty());
    QVERIFY(result.out == windowBytes(path));
}

void VorlinStripTest::bigAndSmallFilesInOneRun()
{
    const QString big = write(QStringLiteral("big1.html"), bigPage(BigSize, "\r", "\n"));
    const QString small = write(QStringLiteral("small.html"), "<b>small</b>\r");
    // Byte 26 at position 99 ends this page while most of it is still unread. The big file after
    // it must start afresh, with nothing left over from this one.
    const QString ended =
        write(QStringLiteral("big2.html"), bigPage(BigSize, "<i", ">").replace(99, 1, "\x1a"));
    const QString missing = m_dir.filePath(QStringLiteral("missing.html"));
    // The first page is given again at the end, to show that neither an early end nor a missing
    // file disturbs what follows.
    const Run result = run({big, small, ended, missing, big, QStringLiteral("--lf")});
    QCOMPARE(result.status, 1);
    QCOMPARE(QString::fromLocal8Bit(result.err),
             QStringLiteral("vorlin-strip: %1: No such file or directory\n").arg(missing));
    QVERIFY(result.out ==
            withLf(windowBytes(big) + windowBytes(small) + windowBytes(ended) + windowBytes(big)));
}

void VorlinStripTest::closedPipe_data()
{
    // Set explicitly in each row, because a program inherits an ignored SIGPIPE from whatever
    // started the test.
    QTest::addColumn<QString>("sigpipe"); // how env starts the program with SIGPIPE
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("message");
    // As cat does: ended by the signal, or told of the broken pipe when it is ignored.
    QTest::newRow("signal") << QStringLiteral("--default-signal=PIPE") << QStringLiteral("141")
                            << QString();
    QTest::newRow("signal ignored")
        << QStringLiteral("--ignore-signal=PIPE") << QStringLiteral("1")
        << QStringLiteral("vorlin-strip: %1: standard output: Broken pipe\n");
}

// A reader that goes away: the program stops at once, with the status and message it
// always had, reading a file and reading standard input.
void VorlinStripTest::closedPipe()
{
    QFETCH(QString, sigpipe);
    QFETCH(QString, status);
    QFETCH(QString, message);
    // Far more than a pipe holds, so the program is still writing when its reader leaves.
    const QString path = write(QStringLiteral("piped.html"), bigPage(BigSize, "\r", "\n"));
    for (const QString &argument : {path, QStringLiteral("-")}) {
        QProcess shell;
        // bash takes the arguments after the script as $0 to $3. The page is always connected to
        // standard input, though only "-" reads it. head leaves after 100 bytes, and PIPESTATUS[0]
        // is the program's status, not head's: 141 is 128 plus 13, the number of SIGPIPE.
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("env \"$0\" \"$1\" \"$2\" < \"$3\" | head -c 100 >/dev/null;"
                                    " echo \"${PIPESTATUS[0]}\""),
                     sigpipe, Program, argument, path});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(QString::fromLocal8Bit(shell.readAllStandardOutput()).trimmed(), status);
        // An empty message has no place for the argument, and filling it in would make Qt print a
        // warning.
        QCOMPARE(QString::fromLocal8Bit(shell.readAllStandardError()),
                 message.isEmpty() ? message : message.arg(argument));
    }
}

// The expected results use a text area, a widget, so the test needs a full application object and
// a platform to run on.
QTEST_MAIN(VorlinStripTest)
#include "VorlinStripTest.moc"
