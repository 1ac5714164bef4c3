// The Print command end to end: the text area printed to a PDF file, read back with
// poppler's tools.

#include "PdfText.h"
#include "PrintFixture.h"
#include "ScriptedPrompts.h"
#include "window/ByteTextEdit.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// Opens a window holding a text, scripts the answer to its print prompt and a callback that sets
// up the QPrinter, triggers Print, and then compares the error messages recorded and the file
// written with what is expected. Expected positions come from PrintedPage, built from the same
// font as the window, so no page size or line height is written into the tests. Files go to m_dir,
// which lasts for the whole run; data rows of one test can share a file name. CUPS_SERVER has to
// name a missing socket before printers are looked up, so initTestCase sets it, and cleanup closes
// m_window after each test.
class PrintToPdfTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    PrintingWindow m_window;

    // Only joins the name to the folder: neither the file nor a folder within the name has to
    // exist, which "missing/out.pdf" relies on. An invalid m_dir would give an empty string, hence
    // the check in initTestCase.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool openWindow(const QString &text, const QFont &font, int width = 600)
    {
        return m_window.open(text, font, width);
    }

    // Runs File > Print... with the print dialog set to a PDF file.
    void printTo(const QString &pdf, const std::function<void(QPrinter &)> &setUp = {})
    {
        // Both values are captured by copy, so the callback does not depend on the caller's
        // arguments. setUp runs last and can therefore override the format and the name set here.
        m_window.print([pdf, setUp](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            // Calling an empty std::function throws, and empty is the default here.
            if (setUp)
                setUp(printer);
        });
    }

    QStringList errors() const { return m_window.errors(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A print server that is not there: whatever printers this machine has stay out
        // of these tests, and the print dialog offers a PDF file only.
        qputenv("CUPS_SERVER", QFile::encodeName(path(QStringLiteral("no-server.sock"))));
        // Checked once at the start: without the tools every read-back would come out wrong for a
        // reason that has nothing to do with printing.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "poppler-utils is not installed (scripts/deps.sh installs it)");
    }

    void cleanup() { m_window.close(); }

    void printsEveryLineAfterABlankLineBehindTheMargin()
    {
        const QFont font(QStringLiteral("Liberation Mono"), 10);
        QVERIFY(openWindow(QStringLiteral("alpha\r\nbeta gamma\r\n\r\ndelta\r\n"), font));
        const QString pdf = path(QStringLiteral("lines.pdf"));
        printTo(pdf);
        QCOMPARE(errors(), QStringList());

        const PrintedPage page = PrintedPage::pdf(font);
        // The margin is ten spaces wide. The metrics count in font units, which pointsPerUnit
        // turns into the points of the PDF: a space of 100 units at 0.06 points each would give a
        // margin of 60 points.
        const double margin =
            10 * page.metrics.horizontalAdvance(QLatin1Char(' ')) * page.pointsPerUnit;
        const QList<PdfLine> lines = pdfLines(pdf, 1);
        // The text has four lines, but the empty one puts no text on the page, so the read-back
        // gives three.
        QCOMPARE(lines.size(), 3);
        // Line 0 is the blank line; the empty text line 3 prints only the margin.
        const QList<QPair<QString, int>> expected = {{QStringLiteral("alpha"), 1},
                                                     {QStringLiteral("beta gamma"), 2},
                                                     {QStringLiteral("delta"), 4}};
        // The blank line cannot be read back, so its baseline is taken as one pitch above "alpha".
        // That makes the vertical check of "alpha" hold by itself; what the loop measures is the
        // others, one pitch ("beta gamma") and three pitches ("delta") below it.
        const double baseline0 = lines[0].y - page.linePitch();
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].text, expected[i].first);
            QVERIFY2(qAbs(lines[i].x - page.paintRectPoints.left() - margin) < 0.5,
                     qPrintable(QStringLiteral("x %1").arg(lines[i].x)));
            QVERIFY2(qAbs(lines[i].y - baseline0 - expected[i].second * page.linePitch()) < 0.05,
                     qPrintable(QStringLiteral("y %1").arg(lines[i].y)));
        }
        // The first line is a blank one: the first text sits one line below the top.
        const double firstDrop = lines[0].y - page.paintRectPoints.top();
        // This fixes the absolute place, which the loop leaves open. With a pitch of 12 points the
        // drop must lie between 12 and 24: without the blank line it would be below 12, with two
        // of them above 24.
        QVERIFY2(firstDrop > page.linePitch() && firstDrop < 2 * page.linePitch(),
                 qPrintable(QStringLiteral("first text line %1 below the top").arg(firstDrop)));

        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Title")), QString());
    }

    // The printout follows the line breaks of the text area, not those the paper's width would
    // give. The pieces are read from the window before printing and compared one by one with the
    // lines on page 1, so the text must stay short enough for a single page.
    void printsOneLinePerShownPiece()
    {
        QString text;
        for (int i = 1; i <= 40; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        text += QStringLiteral("\r\nshort");
        QVERIFY(openWindow(text, QFont(QStringLiteral("Liberation Mono"), 10), 300));
        QStringList shown = m_window.form->Memo1->shownLines();
        // "short" takes one line itself, so more than three shown lines means that the long line
        // was broken into at least three pieces. Without wrapping the comparison below would prove
        // nothing.
        QVERIFY2(shown.size() > 3, "the long line should wrap in a narrow window");

        const QString pdf = path(QStringLiteral("wrapped.pdf"));
        printTo(pdf);
        QCOMPARE(errors(), QStringList());
        QStringList printed;
        for (const PdfLine &line : pdfLines(pdf, 1))
            printed.append(line.text);
        // A piece broken after a word can still end in the space that followed it, which the lines
        // read back do not have.
        for (QString &piece : shown)
            piece = piece.simplified();
        QCOMPARE(printed, shown);
    }

    void longTextFillsPagesByTheLineHeight()
    {
        const QFont font(QStringLiteral("Liberation Mono"), 10);
        QVERIFY(openWindow(numberedLines(200), font));
        const QString pdf = path(QStringLiteral("long.pdf"));
        printTo(pdf);
        QCOMPARE(errors(), QStringList());

        // 201 lines, the blank first one included.
        const int perPage = PrintedPage::pdf(font).linesPerPage();
        // Division rounded up: with 60 lines to a page, (201 + 59) / 60 gives 4 pages, the last
        // one partly filled.
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")).toInt(), (201 + perPage - 1) / perPage);
        QCOMPARE(pdfLines(pdf, 1).last().text, QStringLiteral("line %1").arg(perPage - 1));
        QCOMPARE(pdfLines(pdf, 2).first().text, QStringLiteral("line %1").arg(perPage));
    }

    // One page chosen out of several and two copies of it make a file of two pages. Both start
    // with the text that opens page 2 of the full printout, which shows that the range picks from
    // the usual page division and does not lay the text out anew.
    void printsThePagesAndCopiesChosen()
    {
        const QFont font(QStringLiteral("Liberation Mono"), 10);
        QVERIFY(openWindow(numberedLines(200), font));
        const QString pdf = path(QStringLiteral("chosen.pdf"));
        printTo(pdf, [](QPrinter &printer) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 2);
            printer.setCopyCount(2);
        });
        QCOMPARE(errors(), QStringList());
        const int perPage = PrintedPage::pdf(font).linesPerPage();
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
        for (int page = 1; page <= 2; ++page)
            QCOMPARE(pdfLines(pdf, page).first().text, QStringLiteral("line %1").arg(perPage));
    }

    void printsInTheTextAreasFont_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("embedded");
        QTest::newRow("bold") << "DejaVu Sans" << 14 << false << "DejaVuSans-Bold";
        QTest::newRow("bold italic")
            << "Liberation Mono" << 20 << true << "LiberationMono-BoldItalic";
    }
    void printsInTheTextAreasFont()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(bool, italic);
        QFETCH(QString, embedded);
        QFont font(family, size);
        font.setBold(true);
        font.setItalic(italic);
        QVERIFY(openWindow(QStringLiteral("styled\r\nsecond"), font));
        const QString pdf = path(QStringLiteral("font.pdf"));
        printTo(pdf);
        QCOMPARE(errors(), QStringList());
        const QString fonts = runTool(QStringLiteral("pdffonts"), {pdf});
        // An embedded subset has a prefix before its font name, so the name is searched for within
        // the output. Both families must be installed: a substitute would be embedded under
        // another name.
        QVERIFY2(fonts.contains(embedded), qPrintable(fonts));
        // The size shows in the distance between the lines.
        const QList<PdfLine> lines = pdfLines(pdf, 1);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(qAbs(lines[1].y - lines[0].y - PrintedPage::pdf(font).linePitch()) < 0.05,
                 qPrintable(QStringLiteral("lines %1 apart").arg(lines[1].y - lines[0].y)));
    }

    // A colour that can be read on paper is printed as it is, while the near-white text of a dark
    // theme has to come out black.
    void printsInkThatShowsOnPaper_data()
    {
        QTest::addColumn<QColor>("textColour");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("blue text") << QColor(Qt::blue) << QColor(Qt::blue);
        QTest::newRow("light text of a dark theme")
            << QColor(0xf0, 0xf0, 0xf0) << QColor(Qt::black);
    }
    void printsInkThatShowsOnPaper()
    {
        QFETCH(QColor, textColour);
        QFETCH(QColor, ink);
        QVERIFY(openWindow(QStringLiteral("MMMM"), QFont(QStringLiteral("DejaVu Sans"), 30)));
        // The colour is changed after the window is open and before Print, so the printout has to
        // take it from the palette of that moment.
        QPalette palette = m_window.form->Memo1->palette();
        palette.setColor(QPalette::Text, textColour);
        m_window.form->Memo1->setPalette(palette);
        const QString pdf = path(QStringLiteral("ink.pdf"));
        printTo(pdf);
        QCOMPARE(errors(), QStringList());

        const QString prefix = path(QStringLiteral("ink"));
        // With -singlefile pdftoppm adds no page number to the prefix, so the picture is exactly
        // "ink.ppm".
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"),
                                             QStringLiteral("-singlefile"), pdf, prefix});
        const QImage image(prefix + QStringLiteral(".ppm"));
        QVERIFY(!image.isNull());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Each channel may be off by less than 60, which leaves room for blended edges.
                // For blue, red and green must stay below 60 and blue above 195, so white paper
                // does not count; for black, the light text colour 0xf0 (240) does not count
                // either.
                if (qAbs(c.red() - ink.red()) < 60 && qAbs(c.green() - ink.green()) < 60 &&
                    qAbs(c.blue() - ink.blue()) < 60)
                    ++inked;
            }
        }
        QVERIFY2(inked > 20, qPrintable(QStringLiteral("%1 pixels in the ink").arg(inked)));
    }

    void failsWithAClearMessageAndPrintsNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << "cancelled" << QString();
        QTest::newRow("no printer") << "no printer"
                                    << "There is no default printer currently selected.";
        QTest::newRow("no such folder") << "no such folder"
                                        << QStringLiteral("Cannot create file %1.")
                                               .arg(path(QStringLiteral("missing/out.pdf")));
        QTest::newRow("pages outside the printout")
            << "pages outside"
            << "Pages 3 to 4 are not in the printout, which has 1 page.";
    }
    // The prompt is scripted directly instead of through printTo, because one row answers it with
    // false and another needs an empty file name. In each row the prompt must have been shown
    // exactly once and no file may be left.
    void failsWithAClearMessageAndPrintsNothing()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QVERIFY(
            openWindow(QStringLiteral("some text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        const QString pdf =
            path(failure == QLatin1String("no such folder") ? QStringLiteral("missing/out.pdf")
                                                            : QStringLiteral("failed.pdf"));
        // Rows share "failed.pdf", so a file left by an earlier one would make the last check fail
        // for the wrong row.
        QFile::remove(pdf);
        m_window.prompts->printAnswers.push_back(failure != QLatin1String("cancelled"));
        // The callback refers to local variables of this test, so it may run only while the test
        // does, as it does within trigger() below.
        m_window.prompts->onPrint = [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            // An empty name switches printing to a file off in QPrinter. As no print server can be
            // reached, no printer is left to take its place.
            printer.setOutputFileName(failure == QLatin1String("no printer") ? QString() : pdf);
            if (failure == QLatin1String("pages outside")) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(3, 4);
            }
        };
        m_window.form->print1->trigger();
        QCOMPARE(m_window.prompts->count(QStringLiteral("print")), 1);
        // An empty message stands for no error at all: cancelling is not reported.
        QCOMPARE(errors(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(!QFile::exists(pdf));
    }

    // Printing must not damage an existing file when the new one cannot be written in full: the
    // old content stays and no partial file remains beside it.
    void failedWriteKeepsTheFileThatWasThere()
    {
        QVERIFY(
            openWindow(QStringLiteral("some text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        const QString pdf = path(QStringLiteral("kept.pdf"));
        {
            QFile old(pdf);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        // Files cannot grow past 1 KiB while the command runs: a real write failure, as
        // on a full disk.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = 1024;
        // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the program can report. It has to be ignored before
        // the limit is lowered, and the handler comes back only after the limit is lifted.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered, so the process may raise it again without privileges.
        // The results are checked after it is restored, since a failing check returns from the
        // test at once and would leave the limit in force.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        printTo(pdf);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(errors(), QStringList{QStringLiteral("Cannot write file %1.").arg(pdf)});
        QFile kept(pdf);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the old file"));
        // The pattern also matches names that continue after "kept.pdf", so a temporary file left
        // beside it under such a name would raise the count above 1.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("kept.pdf*")}, QDir::Files).size(),
                 1);
    }

    void printButtonPerformsPrint()
    {
        QVERIFY(openWindow(QStringLiteral("text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        const QString pdf = path(QStringLiteral("button.pdf"));
        m_window.prompts->printAnswers.push_back(true);
        // The ".pdf" suffix is enough for QPrinter to switch to PDF output, so the format is not
        // set here.
        m_window.prompts->onPrint = [pdf](QPrinter &printer) { printer.setOutputFileName(pdf); };
        m_window.form->SpeedButton3->click();
        QCOMPARE(m_window.prompts->count(QStringLiteral("print")), 1);
        QVERIFY(QFile::exists(pdf));

        // With an empty text the button must not ask at all: the count stays at 1, and no second
        // answer is queued.
        m_window.form->Memo1->setBytes("");
        m_window.form->SpeedButton3->click();
        QCOMPARE(m_window.prompts->count(QStringLiteral("print")), 1);
    }

    // Without a printer the only choice is a PDF file; it gets a name beside the document
    // until the user picks another.
    void withoutPrinterProposesAPdfFile()
    {
        QCOMPARE(QPrinterInfo::availablePrinterNames(), QStringList());
        QVERIFY(openWindow(QStringLiteral("text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        m_window.form->setCurrentFile(QFile::encodeName(path(QStringLiteral("page.htm"))));
        QString offered;
        // The name is recorded only if the format is already PDF, so the comparison below checks
        // both the proposal and the format it comes with.
        m_window.prompts->onPrint = [&offered](QPrinter &printer) {
            offered = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                    : QString();
        };
        m_window.prompts->printAnswers.push_back(true);
        m_window.form->print1->trigger();
        QCOMPARE(offered, path(QStringLiteral("page.pdf")));
        QVERIFY(QFile::exists(offered));

        // The user's own choice stays.
        m_window.prompts->onPrint = [this](QPrinter &printer) {
            printer.setOutputFileName(path(QStringLiteral("mine.pdf")));
        };
        // The prompt is cancelled here, yet the name set in it still has to be kept. After the
        // change to "other.htm" a fresh proposal would be "other.pdf"; "mine.pdf" shows that a
        // choice made by the user is not replaced.
        m_window.prompts->printAnswers.push_back(false);
        m_window.form->print1->trigger();
        m_window.form->setCurrentFile(QFile::encodeName(path(QStringLiteral("other.htm"))));
        m_window.prompts->onPrint = [&offered](QPrinter &printer) {
            offered = printer.outputFileName();
        };
        m_window.prompts->printAnswers.push_back(false);
        m_window.form->print1->trigger();
        QCOMPARE(offered, path(QStringLiteral("mine.pdf")));
        QCOMPARE(errors(), QStringList());
    }

    // The PDF file proposed is named after the page, in its folder, and written under the
    // very bytes of that name, also when the page was named relative to the folder the
    // program started in.
    void proposedPdfFileIsNamedAfterThePage_data()
    {
        QTest::addColumn<QByteArray>("page"); // in the current folder; "@" makes it absolute
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("html page") << QByteArray("@page.htm") << QByteArray("page.pdf");
        // The leading dot starts the name and no suffix: ".hidden" keeps its whole name and gains
        // ".pdf", whereas ".hidden.html" loses only ".html".
        QTest::newRow("hidden file") << QByteArray("@.hidden") << QByteArray(".hidden.pdf");
        QTest::newRow("hidden html page")
            << QByteArray("@.hidden.html") << QByteArray(".hidden.pdf");
        QTest::newRow("relative name") << QByteArray("page.htm") << QByteArray("page.pdf");
        // The byte 0xe9 followed by a dot is not valid UTF-8, so this name does not survive the
        // way to text and back. A character that is a hexadecimal digit directly after \xe9 would
        // be read as part of the escape.
        QTest::newRow("name that is not text")
            << QByteArray("@caf\xe9.htm") << QByteArray("caf\xe9.pdf");
        QTest::newRow("relative name that is not text")
            << QByteArray("caf\xe9.htm") << QByteArray("caf\xe9.pdf");
        // A pipe's name means nothing outside the process that read it.
        QTest::newRow("a pipe") << QByteArray("/dev/fd/63") << QByteArray("pipe-63.pdf");
    }
    void proposedPdfFileIsNamedAfterThePage()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, pdf);
        QCOMPARE(QPrinterInfo::availablePrinterNames(), QStringList());
        const QTemporaryDir here(path(QStringLiteral("proposal-XXXXXX")));
        QVERIFY(here.isValid());
        // Links in the path are resolved, so that the folder compares equal to the one the system
        // reports as current.
        const QString folder = QDir(here.path()).canonicalPath();
        const QByteArray target = QFile::encodeName(folder) + '/' + pdf;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        // Declared after `here`, so it runs first: the process has left the folder and the file is
        // gone before QTemporaryDir removes the folder. It also runs when a check returns early,
        // which keeps later tests in their usual folder.
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(before);
            // QTemporaryDir cannot remove what it cannot name.
            ::unlink(target.constData());
        });
        // "@page.htm" becomes the folder, a slash and "page.htm"; a name without "@" stays
        // relative to the current folder set above.
        if (page.startsWith('@'))
            page = QFile::encodeName(folder) + '/' + page.mid(1);
        QVERIFY(openWindow(QStringLiteral("text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        m_window.form->setCurrentFile(page);
        QString offered;
        m_window.prompts->onPrint = [&offered](QPrinter &printer) {
            offered = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                    : QString();
        };
        m_window.prompts->printAnswers.push_back(true);
        m_window.form->print1->trigger();

        QCOMPARE(errors(), QStringList());
        // This compares readable text, in which a byte that could not be decoded is already lost.
        // The file is therefore opened below by its bytes, through the standard library, as QFile
        // would encode the name from text again.
        QCOMPARE(offered, QFile::decodeName(target));
        std::ifstream written(target.constData(), std::ios::binary);
        QVERIFY2(written.is_open(), "nothing was written under the name's bytes");
        char start[5] = {};
        written.read(start, 4);
        QCOMPARE(QByteArray(start), QByteArray("%PDF"));
        // Nothing under a name rebuilt from the text.
        const QByteArray rebuilt = QFile::encodeName(QFile::decodeName(target));
        // For a name that is valid text both forms are equal and nothing is left to check. For
        // "caf\xe9.pdf" the rebuilt name has other bytes, and no file may exist under it.
        QVERIFY(rebuilt == target || ::access(rebuilt.constData(), F_OK) != 0);
    }

    // A PDF file that exists is replaced only when the user says so, also when its name is
    // not valid text and Qt's print dialog, looking for the readable name, did not ask.
    void pdfFileIsReplacedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Yes replaces it") << true;
        QTest::newRow("No prints nothing") << false;
    }
    void pdfFileIsReplacedOnlyWhenAsked()
    {
        QFETCH(bool, replace);
        const QTemporaryDir here(path(QStringLiteral("replace-XXXXXX")));
        QVERIFY(here.isValid());
        const QByteArray folder = QFile::encodeName(QDir(here.path()).canonicalPath());
        const QByteArray target = folder + "/caf\xe9.pdf";
        // Declared after `here`, so that the file is removed by its bytes before QTemporaryDir
        // clears the folder.
        const auto remove = qScopeGuard([&] { ::unlink(target.constData()); });
        {
            std::ofstream old(target.constData(), std::ios::binary);
            old << "old";
        }
        QVERIFY(openWindow(QStringLiteral("text"), QFont(QStringLiteral("Liberation Mono"), 10)));
        // No callback changes the printer, so the job goes to the name proposed for this page,
        // which is the existing file.
        m_window.form->setCurrentFile(folder + "/caf\xe9.htm");
        m_window.prompts->printAnswers.push_back(true);
        m_window.prompts->replaceAnswers.push_back(replace);
        m_window.form->print1->trigger();

        QCOMPARE(errors(), QStringList());
        const ScriptedPrompts::Asked *asked = m_window.prompts->last(QStringLiteral("replace"));
        // Stops here if the question was never asked, before the pointer is used.
        QVERIFY(asked);
        QCOMPARE(asked->caption, QStringLiteral("Print"));
        QCOMPARE(asked->message, QFileInfo(QFile::decodeName(target)).fileName());
        std::ifstream written(target.constData(), std::ios::binary);
        char start[5] = {};
        // "old" has just three bytes. The buffer starts as zeros and is one longer than the
        // longest read, so the text always ends in a zero.
        written.read(start, replace ? 4 : 3);
        QCOMPARE(QByteArray(start), QByteArray(replace ? "%PDF" : "old"));
    }

    // Qt's own print dialog, as a user without a printer sees it: the proposed PDF file
    // is filled in and Print writes it.
    void realPrintDialogPrintsToPdfWithoutPrinter()
    {
        QCOMPARE(QPrinterInfo::availablePrinterNames(), QStringList());
        // Uses a window of its own, since m_window answers prompts from a script. The prompts are
        // declared first because the form refers to them and must be destroyed before them.
        QtPrompts prompts;
        TMainForm form(prompts);
        form.Memo1->setBytes("printed through the real dialog");
        form.setCurrentFile(QFile::encodeName(path(QStringLiteral("real.htm"))));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QString shownName;
        bool clicked = false;
        QTimer poll;
        poll.setInterval(50);
        // The trigger below does not return while the dialog is open, so the dialog is operated
        // from a timer that fires in its event loop.
        connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog || clicked)
                return;
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
                shownName = name->text();
            // The timer can fire again before the dialog has closed; the flag keeps it from
            // pressing Print twice.
            clicked = true;
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // Whatever else opens, close it so that the test fails instead of hanging.
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, [] {
            // Closing one modal window can uncover another, so this goes on until none is left and
            // the trigger can return.
            while (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        poll.start();
        rescue.start(60000);
        form.print1->trigger();
        rescue.stop();
        poll.stop();

        QVERIFY2(clicked, "the print dialog was not shown");
        QCOMPARE(shownName, path(QStringLiteral("real.pdf")));
        // value(0) gives an empty line when nothing could be read, so the comparison fails where
        // an index would be out of range.
        QCOMPARE(pdfLines(path(QStringLiteral("real.pdf")), 1).value(0).text,
                 QStringLiteral("printed through the real dialog"));
    }
};

QTEST_MAIN(PrintToPdfTest)
#include "PrintToPdfTest.moc"
