// The Print command end to end on a real print server: a private cupsd whose default
// queue writes each job as a PDF file (read back with poppler's tools), and a queue that
// rejects jobs.

#include "CupsServer.h"
#include "PdfText.h"
#include "PrintFixture.h"
#include "ScriptedPrompts.h"
#include "window/ByteTextEdit.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// A queue that the server has while the print dialog is open, and not at Print.
constexpr const char *RemovedQueue = "Removed";

QStringList texts(const QList<PdfLine> &lines)
{
    QStringList list;
    for (const PdfLine &line : lines)
        list.append(line.text);
    return list;
}

} // namespace

class PrintToCupsTest : public QObject
{
    Q_OBJECT

    CupsServer m_server;
    PrintingWindow m_window;
    const QFont m_font{QStringLiteral("Liberation Mono"), 10};

    bool openWindow(const QString &text, int width = 600)
    {
        return m_window.open(text, m_font, width);
    }
    void print(const std::function<void(QPrinter &)> &choose) { m_window.print(choose); }
    QStringList errors() const { return m_window.errors(); }

    // The one file the default queue has written, once every job is done.
    QString printout()
    {
        if (!m_server.waitUntilIdle()) {
            qWarning() << m_server.error();
            return QString();
        }
        const QStringList files = m_server.outputFiles();
        if (files.size() != 1) {
            qWarning() << "printouts:" << files << m_server.log();
            return QString();
        }
        return files.first();
    }

    // Runs File > Print... of a window with Qt's own print dialog, whose choices
    // `choose` makes before it presses Print, `prints` times; false when a dialog was not
    // shown.
    bool printWithRealDialog(const QString &text, const std::function<void(QPrintDialog &)> &choose,
                             int prints = 1)
    {
        QtPrompts prompts;
        TMainForm form(prompts);
        form.Memo1->setFont(m_font);
        form.Memo1->setBytes(text.toStdString());
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;

        bool clicked = false;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog || clicked)
                return;
            clicked = true;
            choose(*dialog);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        // Whatever else opens (an error box), close it so that the test fails instead of
        // hanging.
        QTimer rescue;
        rescue.setSingleShot(true);
        connect(&rescue, &QTimer::timeout, [] {
            while (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    qWarning() << "unexpected box:" << box->text();
                modal->close();
            }
        });
        poll.start();
        rescue.start(60000);
        for (int i = 0; i < prints; ++i) {
            clicked = false;
            form.print1->trigger();
            if (!clicked)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the private print server needs root: cups-pdf reads its settings only from "
                  "/etc/cups");
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        qputenv("CUPS_SERVER", QFile::encodeName(m_server.socketPath()));
    }

    void init()
    {
        if (!m_server.isRunning())
            QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        for (const QString &file : m_server.outputFiles())
            QFile::remove(file);
    }

    void cleanup() { m_window.close(); }

    void cleanupTestCase() { m_server.stop(); }

    // libcups is opened by the first job that goes to a queue: a window that has not
    // printed has not loaded it. (First of all cases: Qt's print dialog loads it too.)
    void windowDoesNotLoadLibcups()
    {
        QVERIFY(openWindow(QStringLiteral("text")));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.isEmpty());
        QVERIFY2(!mapped.contains("/libcups.so"), "libcups was loaded with the window");
    }
    // Qt's own print dialog offers the default queue; the job holds every line in order,
    // after a blank line, behind the margin at the left edge of the queue's printable
    // area.
    void realDialogPrintsOnTheDefaultQueue()
    {
        QString offered;
        QVERIFY2(printWithRealDialog(QStringLiteral("alpha\r\nbeta gamma\r\n\r\ndelta\r\n"),
                                     [&offered](QPrintDialog &dialog) {
                                         if (auto *printers = dialog.findChild<QComboBox *>(
                                                 QStringLiteral("printers")))
                                             offered = printers->currentText();
                                     }),
                 "the print dialog was not shown");
        QCOMPARE(offered, QLatin1String(CupsServer::DefaultQueue));

        const QString pdf = printout();
        QVERIFY(!pdf.isEmpty());
        const PrintedPage page =
            PrintedPage::queue(QLatin1String(CupsServer::DefaultQueue), m_font);
        QVERIFY2(page.paintRectPoints.left() >= CupsServer::PrintableInset - 0.5,
                 "the queue's printable area did not reach Qt's printer");
        const QStringList size = pdfInfo(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '));
        QVERIFY2(size.size() > 2 && qAbs(size[0].toDouble() - page.sizePoints.width()) < 1 &&
                     qAbs(size[2].toDouble() - page.sizePoints.height()) < 1,
                 qPrintable(size.join(QLatin1Char(' '))));

        const QList<PdfLine> lines = pdfLines(pdf, 1);
        QCOMPARE(texts(lines), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta gamma"),
                                            QStringLiteral("delta")}));
        for (const PdfLine &line : lines) {
            QVERIFY2(qAbs(line.x - page.paintRectPoints.left() - page.margin()) < 1,
                     qPrintable(QStringLiteral("x %1").arg(line.x)));
        }
        // The empty text line keeps its place.
        QVERIFY2(qAbs(lines[2].y - lines[1].y - 2 * page.linePitch()) < 0.5,
                 qPrintable(QStringLiteral("%1 apart").arg(lines[2].y - lines[1].y)));
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    }

    // After printing to a PDF file, the next print dialog offers that file again rather
    // than the queue: Print then Enter does not send the next job to paper.
    void realDialogKeepsAPdfFileChosen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList files{dir.filePath(QStringLiteral("first.pdf")),
                                dir.filePath(QStringLiteral("second.pdf"))};
        QStringList offered;
        QVERIFY2(printWithRealDialog(
                     QStringLiteral("kept\r\n"),
                     [&](QPrintDialog &dialog) {
                         auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
                         auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
                         QVERIFY(printers && file);
                         offered.append(printers->currentText() + QLatin1Char('|') + file->text());
                         if (offered.size() == 1)
                             printers->setCurrentIndex(printers->count() - 1);
                         file->setText(files[offered.size() - 1]);
                     },
                     2),
                 "the print dialog was not shown");
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered[0].section(QLatin1Char('|'), 0, 0),
                 QLatin1String(CupsServer::DefaultQueue));
        QCOMPARE(offered[1], QStringLiteral("Print to File (PDF)|") + files[0]);
        for (const QString &file : files)
            QCOMPARE(pdfLines(file, 1).value(0).text, QStringLiteral("kept"));
        QVERIFY2(m_server.waitUntilIdle(), qPrintable(m_server.error()));
        QCOMPARE(m_server.outputFiles(), QStringList());
    }

    // A long text fills the queue's pages by the line height; only page 1 starts with the
    // blank line.
    void severalPagesStartWithOneBlankLine()
    {
        QVERIFY(openWindow(numberedLines(150)));
        print([](QPrinter &printer) {
            printer.setPrinterName(QLatin1String(CupsServer::DefaultQueue));
        });
        QCOMPARE(errors(), QStringList());
        const QString pdf = printout();
        QVERIFY(!pdf.isEmpty());

        const PrintedPage page =
            PrintedPage::queue(QLatin1String(CupsServer::DefaultQueue), m_font);
        const int perPage = page.linesPerPage();
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")).toInt(), (151 + perPage - 1) / perPage);
        const QList<PdfLine> first = pdfLines(pdf, 1);
        const QList<PdfLine> second = pdfLines(pdf, 2);
        QCOMPARE(first.first().text, QStringLiteral("line 1"));
        QCOMPARE(first.last().text, QStringLiteral("line %1").arg(perPage - 1));
        QCOMPARE(second.first().text, QStringLiteral("line %1").arg(perPage));
        QVERIFY2(qAbs(first.first().y - second.first().y - page.linePitch()) < 0.5,
                 qPrintable(QStringLiteral("page 1 starts %1 lower than page 2")
                                .arg(first.first().y - second.first().y)));
    }

    // A line wider than the printable area breaks at its right edge and goes on below.
    void longLineBreaksAtThePrintableWidth()
    {
        QString digits;
        for (int i = 0; i < 300; ++i)
            digits += QChar(u'0' + i % 10);
        QVERIFY(openWindow(digits, 800));
        // As much as the text area shows on one line.
        const QString line = m_window.form->Memo1->shownLines().first();
        m_window.form->Memo1->setBytes(line.toStdString());
        QCOMPARE(m_window.form->Memo1->shownLines().size(), 1);
        const PrintedPage page =
            PrintedPage::queue(QLatin1String(CupsServer::DefaultQueue), m_font);
        const int fits = (page.paintRectPoints.width() / page.pointsPerUnit -
                          10 * page.metrics.horizontalAdvance(QLatin1Char(' '))) /
                         page.metrics.horizontalAdvance(QLatin1Char('0'));
        QVERIFY2(
            line.size() > fits,
            qPrintable(QStringLiteral("%1 shown, %2 fit on paper").arg(line.size()).arg(fits)));

        print([](QPrinter &printer) {
            printer.setPrinterName(QLatin1String(CupsServer::DefaultQueue));
        });
        QCOMPARE(errors(), QStringList());
        const QString pdf = printout();
        QVERIFY(!pdf.isEmpty());
        const QStringList printed = texts(pdfLines(pdf, 1));
        QCOMPARE(printed.size(), 2);
        QCOMPARE(printed.first().size(), fits);
        QCOMPARE(printed.join(QString()), line);
    }

    // The pages and copies chosen in Qt's print dialog are what the queue prints: the
    // pages drawn by the program, the copies made by the print server.
    void printsThePagesAndCopiesChosen()
    {
        QVERIFY2(printWithRealDialog(
                     numberedLines(150),
                     [](QPrintDialog &dialog) {
                         auto *copies = dialog.findChild<QSpinBox *>(QStringLiteral("copies"));
                         auto *range =
                             dialog.findChild<QRadioButton *>(QStringLiteral("printRange"));
                         auto *from = dialog.findChild<QSpinBox *>(QStringLiteral("from"));
                         auto *to = dialog.findChild<QSpinBox *>(QStringLiteral("to"));
                         QVERIFY(copies && range && from && to);
                         copies->setValue(2);
                         range->setChecked(true);
                         from->setValue(2);
                         to->setValue(2);
                     }),
                 "the print dialog was not shown");
        const QString pdf = printout();
        QVERIFY(!pdf.isEmpty());
        const int perPage =
            PrintedPage::queue(QLatin1String(CupsServer::DefaultQueue), m_font).linesPerPage();
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
        for (int page = 1; page <= 2; ++page)
            QCOMPARE(pdfLines(pdf, page).first().text, QStringLiteral("line %1").arg(perPage));
    }

    // A queue that refuses the job, a queue removed after the print dialog offered it, or
    // a print server that has gone: what happened is shown, with its reason, and nothing
    // is printed.
    void refusedJobShowsTheReason_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("message");
        QTest::newRow("queue rejecting jobs")
            << QString()
            << QRegularExpression::escape(
                   QStringLiteral("Destination \"%1\" is not accepting jobs. %2.")
                       .arg(QLatin1String(CupsServer::RejectingQueue),
                            QLatin1String(CupsServer::RejectReason)));
        QTest::newRow("queue removed after the dialog")
            << QStringLiteral("remove queue")
            << QRegularExpression::escape(
                   QStringLiteral("The printer \"%1\" no longer exists: the print server %2 has "
                                  "no queue of that name.")
                       .arg(QLatin1String(RemovedQueue), m_server.socketPath()));
        // The system's words for the failed connection follow: cupsd takes its socket
        // with it.
        QTest::newRow("server gone")
            << QStringLiteral("stop server")
            << QRegularExpression::escape(
                   QStringLiteral("The print server %1 cannot be reached: %2.")
                       .arg(m_server.socketPath(), QString::fromLocal8Bit(std::strerror(ENOENT))));
    }
    void refusedJobShowsTheReason()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, message);
        const bool serverGone = meanwhile == QLatin1String("stop server");
        const bool queueRemoved = meanwhile == QLatin1String("remove queue");
        if (queueRemoved)
            QVERIFY2(m_server.addQueue(QLatin1String(RemovedQueue)), qPrintable(m_server.error()));
        QVERIFY(openWindow(QStringLiteral("never printed")));
        print([&](QPrinter &printer) {
            printer.setPrinterName(QLatin1String(serverGone     ? CupsServer::DefaultQueue
                                                 : queueRemoved ? RemovedQueue
                                                                : CupsServer::RejectingQueue));
            if (serverGone)
                m_server.stop();
            if (queueRemoved)
                QVERIFY2(m_server.removeQueue(QLatin1String(RemovedQueue)),
                         qPrintable(m_server.error()));
        });
        QCOMPARE(errors().size(), 1);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(message))
                     .match(errors().first())
                     .hasMatch(),
                 qPrintable(errors().first()));
        if (serverGone)
            return;
        QVERIFY2(m_server.waitUntilIdle(), qPrintable(m_server.error()));
        QCOMPARE(m_server.jobs(QLatin1String(CupsServer::RejectingQueue)), QStringList());
        QCOMPARE(m_server.outputFiles(), QStringList());
    }

    // A libcups that cannot be loaded, or lacks the functions printing uses, is an error
    // of the job that needs it, in words that name it; nothing is printed.
    void unusableLibcupsIsReported_data()
    {
        QTest::addColumn<QString>("libcups");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a library") << QStringLiteral("text") << QStringLiteral("loaded");
        QTest::newRow("lacks the print functions")
            << QStringLiteral(VORLIN_BINARY_DIR "/tests/window/cups-stand-in/libcups.so.2")
            << QStringLiteral("used");
    }
    void unusableLibcupsIsReported()
    {
        QFETCH(QString, libcups);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("libcups.so.2"));
        if (libcups == QLatin1String("text")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
        } else {
            QVERIFY2(QFile::copy(libcups, target), qPrintable(libcups));
        }
        QProcess job;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), folder.path());
        job.setProcessEnvironment(environment);
        job.start(QStringLiteral(VORLIN_BINARY_DIR "/tests/window/submit-cups-job"),
                  {QLatin1String(CupsServer::DefaultQueue)});
        QVERIFY(job.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(job.readAllStandardOutput()).trimmed();
        QCOMPARE(job.exitCode(), 1);
        QVERIFY2(said.startsWith(QStringLiteral("Printing to a printer needs the CUPS library "
                                                "libcups.so.2, which cannot be %1: ")
                                     .arg(reason)) &&
                     said.contains(target),
                 qPrintable(said));
        QVERIFY2(m_server.waitUntilIdle(), qPrintable(m_server.error()));
        QCOMPARE(m_server.outputFiles(), QStringList());
    }
};

QTEST_MAIN(PrintToCupsTest)
#include "PrintToCupsTest.moc"
