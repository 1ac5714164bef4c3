// Open, Save As and Exit, their toolbar buttons, and the close guard with its save
// prompt, driven through the menu actions and buttons as the user drives them.

#include "FormFixture.h"
#include "common/ImmutableFolder.h"
#include "text/TextLoader.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Answer = Prompts::Answer;

namespace {

// What Qt does when the session manager tells the program to end (XSMP Die): a Quit
// event sent to the application, which closes its windows.
void endProgramAsSessionManager()
{
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
}

enum class SaveAs
{
    NotAsked,
    Saved,
    Cancelled,
    Failed
};

std::string toStd(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(SaveAs)

class FileCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void savePromptBeforeDropping_data();
    void savePromptBeforeDropping();
    void editingAfterSaveAsAsksAgain();
    void nameWithNewlineShowsOnOneLine();
    void openLoadsPickedFile();
    void openRefusesTooBigFile();
    void openReadErrorLeavesCurrentFile();
    void openStartsInTheFolderOfThePage();
    void silentPipeIsRefusedInTime();
    void saveAsProposesName_data();
    void saveAsProposesName();
    void saveAsWritesAnAcceptedNameAsItsBytes_data();
    void saveAsWritesAnAcceptedNameAsItsBytes();
    void saveAsAsksBeforeReplacingAnyFile_data();
    void saveAsAsksBeforeReplacingAnyFile();
    void utf8ChosenOnceHoldsForTheText();
    void saveAsWritesBytesExactly_data();
    void saveAsWritesBytesExactly();
    void failedSaveAsKeepsOldFile_data();
    void failedSaveAsKeepsOldFile();
    void saveAsOverWritableFileInLockedFolder();
    void buttonsPerformMenuItems_data();
    void buttonsPerformMenuItems();
    void unwritableSettingsStillClose();
    void sessionEndRunsCloseGuard();
    void agreedSessionEndCountsForThatEndOnly_data();
    void agreedSessionEndCountsForThatEndOnly();

private:
    std::unique_ptr<FormFixture> m_f;
};

void FileCommandsTest::init()
{
    m_f = std::make_unique<FormFixture>();
    QVERIFY(m_f->start());
}

void FileCommandsTest::cleanup()
{
    m_f.reset();
}

void FileCommandsTest::savePromptBeforeDropping_data()
{
    QTest::addColumn<QString>("command"); // "open" or "close"
    QTest::addColumn<bool>("fileSaved");
    QTest::addColumn<bool>("editedSince"); // typed into after it was saved
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<SaveAs>("saveAs");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("goesOn");

    const QStringList openAsked{QStringLiteral("open")};
    for (const QString &command : {QStringLiteral("open"), QStringLiteral("close")}) {
        const bool open = command == QLatin1String("open");
        const QStringList after = open ? openAsked : QStringList();
        auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(command), name) << command;
        };
        row("saved, with text: no prompt")
            << true << false << true << Answer::Cancel << SaveAs::NotAsked << after << true;
        row("saved, empty: no prompt")
            << true << false << false << Answer::Cancel << SaveAs::NotAsked << after << true;
        row("unsaved, empty: no prompt")
            << false << false << false << Answer::Cancel << SaveAs::NotAsked << after << true;
        row("Yes, saved") << false << false << true << Answer::Yes << SaveAs::Saved
                          << QStringList{"save", "saveFile"} + after << true;
        // Yes promises that the text is kept: a Save As that did not write it abandons
        // the command as Cancel does.
        row("Yes, Save As cancelled") << false << false << true << Answer::Yes << SaveAs::Cancelled
                                      << QStringList{"save", "saveFile"} << false;
        row("Yes, Save As failed") << false << false << true << Answer::Yes << SaveAs::Failed
                                   << QStringList{"save", "saveFile", "error"} << false;
        row("No") << false << false << true << Answer::No << SaveAs::NotAsked
                  << QStringList{"save"} + after << true;
        row("Cancel") << false << false << true << Answer::Cancel << SaveAs::NotAsked
                      << QStringList{"save"} << false;
        // Typing after a Save As is unsaved work again.
        row("saved, edited since, Yes") << true << true << true << Answer::Yes << SaveAs::Saved
                                        << QStringList{"save", "saveFile"} + after << true;
        row("saved, edited since, No") << true << true << true << Answer::No << SaveAs::NotAsked
                                       << QStringList{"save"} + after << true;
        row("saved, edited since, Cancel") << true << true << true << Answer::Cancel
                                           << SaveAs::NotAsked << QStringList{"save"} << false;
        row("saved, emptied since, Cancel") << true << true << false << Answer::Cancel
                                            << SaveAs::NotAsked << QStringList{"save"} << false;
        // An empty text cannot be saved (Save As is disabled) and so cannot be lost: Yes
        // goes on without a Save As.
        row("saved, emptied since, Yes") << true << true << false << Answer::Yes
                                         << SaveAs::NotAsked << QStringList{"save"} + after << true;
    }
}

void FileCommandsTest::savePromptBeforeDropping()
{
    QFETCH(QString, command);
    QFETCH(bool, fileSaved);
    QFETCH(bool, editedSince);
    QFETCH(bool, hasText);
    QFETCH(Answer, answer);
    QFETCH(SaveAs, saveAs);
    QFETCH(QStringList, asked);
    QFETCH(bool, goesOn);

    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    std::string text = hasText ? "Some text\r\nand more" : "";
    form.Memo1->setBytes(editedSince ? "Some text" : text);
    form.setCurrentFile(QFile::encodeName(m_f->path(QStringLiteral("page.html"))));
    if (fileSaved)
        m_f->saveAs();
    if (editedSince) {
        QTextCursor cursor(form.Memo1->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(hasText ? QStringLiteral("Some text\nand more") : QString());
        QCOMPARE(form.Memo1->bytes(), text);
    }
    const QString saveTo = m_f->path(QStringLiteral("page.txt"));
    const QString failTo = m_f->path(QStringLiteral("no-folder/page.txt"));
    if (asked.contains(QStringLiteral("save")))
        prompts.saveAnswers.push_back(answer);
    if (saveAs == SaveAs::Saved)
        prompts.saveFileAnswers.push_back(saveTo);
    else if (saveAs == SaveAs::Cancelled)
        prompts.saveFileAnswers.push_back(std::nullopt);
    else if (saveAs == SaveAs::Failed)
        prompts.saveFileAnswers.push_back(failTo);
    prompts.openAnswers.push_back(std::nullopt);
    prompts.asked.clear();

    const bool open = command == QLatin1String("open");
    if (open)
        form.Open1->trigger();
    else
        form.Exit1->trigger();

    QCOMPARE(prompts.kinds(), asked);
    if (const auto *save = prompts.last(QStringLiteral("save"))) {
        QCOMPARE(save->message, open ? QStringLiteral("Save current file?")
                                     : QStringLiteral("Save current  text file?"));
        // Left + Width / 2 - 150, Top + Height / 2 - 50 of the window at 20, 50, 580 x 370.
        QCOMPARE(save->topLeft, QPoint(160, 185));
    }
    if (const auto *saveFile = prompts.last(QStringLiteral("saveFile")))
        QCOMPARE(saveFile->proposedName, saveTo);
    if (const auto *error = prompts.last(QStringLiteral("error")))
        QCOMPARE(error->message, QStringLiteral("Cannot create file ") + failTo + '.');
    QCOMPARE(FormFixture::readAll(saveTo),
             saveAs == SaveAs::Saved ? QByteArray::fromStdString(text) : QByteArray("<missing>"));

    // The text stays in every case: the open dialog was cancelled.
    QCOMPARE(form.Memo1->bytes(), text);
    if (open) {
        QCOMPARE(form.CurrentFile, goesOn ? QString() : m_f->path(QStringLiteral("page.html")));
        QCOMPARE(form.StatusBar1Panel->text(), form.CurrentFile);
        QCOMPARE(form.FileSaved, goesOn ? false : fileSaved);
        QVERIFY(form.isVisible());
    } else {
        QCOMPARE(form.isVisible(), !goesOn);
        QCOMPARE(QFileInfo::exists(m_f->iniPath()), goesOn);
    }
    QCOMPARE(prompts.saveAnswers.size(), std::size_t(0));
    QCOMPARE(prompts.saveFileAnswers.size(), std::size_t(0));
}

void FileCommandsTest::editingAfterSaveAsAsksAgain()
{
    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    form.Memo1->setBytes("Saved text");
    prompts.saveFileAnswers.push_back(m_f->path(QStringLiteral("out.txt")));
    form.Save1->trigger();
    QVERIFY(form.FileSaved);

    // Undoing the typing brings the text back to what was saved: nothing to lose.
    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(QStringLiteral(", then edited"));
    form.Memo1->undo();
    QCOMPARE(form.Memo1->bytes(), std::string("Saved text"));
    QVERIFY(!form.hasUnsavedWork(TMainForm::Dropping::ByClosing));

    form.Memo1->insertPlainText(QStringLiteral(", then edited"));
    prompts.saveAnswers.push_back(Answer::No);
    prompts.openAnswers.push_back(std::nullopt);
    prompts.asked.clear();
    form.Open1->trigger();
    QCOMPARE(prompts.kinds(), (QStringList{"save", "open"}));
    // A new document, even the same text again, is not saved yet.
    QVERIFY(!form.FileSaved);
}

// A file name may hold any byte but '/' and NUL; the status bar shows it on one line while
// loading and saving keep the name's own bytes.
void FileCommandsTest::nameWithNewlineShowsOnOneLine()
{
    TMainForm &form = *m_f->form;
    const QString page = m_f->path(QStringLiteral("two\nlines\t.html"));
    QVERIFY(FormFixture::writeAll(page, "<p>Text</p>"));
    m_f->prompts.openAnswers.push_back(page);
    form.Open1->trigger();
    QCOMPARE(form.Memo1->bytes(), std::string("Text\r\n"));
    QCOMPARE(form.currentFileName(), QFile::encodeName(page));
    QCOMPARE(form.StatusBar1Panel->text(), m_f->path(QStringLiteral("two\u240Alines\u2409.html")));
    QVERIFY(form.StatusBar1Panel->sizeHint().height() <
            2 * form.StatusBar1Panel->fontMetrics().height());

    m_f->prompts.saveFileAnswers.push_back(m_f->path(QStringLiteral("two\nlines\t.txt")));
    form.Save1->trigger();
    QCOMPARE(m_f->prompts.last(QStringLiteral("saveFile"))->proposedName,
             m_f->path(QStringLiteral("two\nlines\t.txt")));
    QCOMPARE(FormFixture::readAll(m_f->path(QStringLiteral("two\nlines\t.txt"))),
             QByteArray("Text\r\n"));
}

void FileCommandsTest::openLoadsPickedFile()
{
    TMainForm &form = *m_f->form;
    const QString page = m_f->path(QStringLiteral("page.html"));
    QVERIFY(FormFixture::writeAll(page, "<html><b>Hello</b>\nworld</html>"));
    m_f->saveAs();
    m_f->prompts.openAnswers.push_back(page);
    form.Open1->trigger();

    QCOMPARE(m_f->prompts.last(QStringLiteral("open"))->filter, TMainForm::OpenFilter);
    QCOMPARE(form.Memo1->bytes(), std::string("Hello\r\nworld\r\n"));
    QCOMPARE(form.CurrentFile, page);
    QCOMPARE(form.StatusBar1Panel->text(), page);
    QVERIFY(!form.FileSaved);
    QVERIFY(form.Save1->isEnabled());
}

void FileCommandsTest::openRefusesTooBigFile()
{
    TMainForm &form = *m_f->form;
    const QString big = m_f->path(QStringLiteral("big.html"));
    QVERIFY(FormFixture::writeAll(big, QByteArray(19999, 'x') + "\r\n"));
    form.Memo1->setBytes("Old text");
    m_f->saveAs();
    m_f->prompts.openAnswers.push_back(big);
    form.Open1->trigger();

    QCOMPARE(m_f->prompts.kinds(), (QStringList{"open", "message"}));
    QCOMPARE(m_f->prompts.last(QStringLiteral("message"))->message,
             QStringLiteral("Sorry, the file is too big!"));
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
    QCOMPARE(form.CurrentFile, big);
    QCOMPARE(form.StatusBar1Panel->text(), big);
    QVERIFY(!form.FileSaved);
}

void FileCommandsTest::openReadErrorLeavesCurrentFile()
{
    // Reading a process's own memory from its start fails with an input/output error.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    if (!QFile(unreadable).open(QIODevice::ReadOnly))
        QSKIP("/proc/self/mem cannot be opened here: no file that fails while it is read");
    TMainForm &form = *m_f->form;
    form.Memo1->setBytes("Old text");
    form.setCurrentFile(QFile::encodeName(m_f->path(QStringLiteral("old.html"))));
    m_f->saveAs();
    m_f->prompts.openAnswers.push_back(unreadable);
    form.Open1->trigger();

    QCOMPARE(m_f->prompts.kinds(), (QStringList{"open", "error"}));
    QVERIFY(m_f->prompts.last(QStringLiteral("error"))
                ->message.startsWith(QStringLiteral("I/O error")));
    QCOMPARE(form.StatusBar1Panel->text(), unreadable);
    QCOMPARE(form.CurrentFile, m_f->path(QStringLiteral("old.html")));
    QVERIFY(form.FileSaved);
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
}

// Where the Open dialog starts: the folder of the page shown, else the folder the last
// page shown came from, else the folder the program started in.
void FileCommandsTest::openStartsInTheFolderOfThePage()
{
    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    QVERIFY(QDir(m_f->dir.path()).mkpath(QStringLiteral("pages/old")));
    const QString pages = QDir(m_f->path(QStringLiteral("pages"))).absolutePath();
    const QString page = pages + QStringLiteral("/page.html");
    QVERIFY(FormFixture::writeAll(page, "<p>page</p>"));
    // Opens `picked`, or cancels the dialog for an empty name.
    const auto open = [&](const QString &picked) {
        m_f->saveAs();
        if (picked.isEmpty())
            prompts.openAnswers.push_back(std::nullopt);
        else
            prompts.openAnswers.push_back(picked);
        form.Open1->trigger();
        return prompts.openFolders.back();
    };

    QCOMPARE(open(page), QDir::currentPath());
    QCOMPARE(open(QString()), pages);
    // The cancelled dialog left no page named: the folder of the last one still counts.
    QVERIFY(form.CurrentFile.isEmpty());
    QCOMPARE(open(QString()), pages);
    // A page handed over, or named at start, counts as the page shown.
    form.setCurrentFile(QFile::encodeName(pages + QStringLiteral("/old/gone.html")));
    QCOMPARE(open(QString()), pages + QStringLiteral("/old"));
    QCOMPARE(prompts.kinds(), QStringList(4, QStringLiteral("open")));
}

void FileCommandsTest::silentPipeIsRefusedInTime()
{
    // A named pipe whose writer keeps it open and sends nothing, as a page that the user
    // opens (or that a later start hands over) into edited text.
    const QString fifo = m_f->path(QStringLiteral("silent.html"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
    QVERIFY(writer >= 0);
    // Should the read wait for the writer after all, the writer leaves after a while, so
    // that the test fails instead of hanging.
    std::promise<void> opened;
    auto watchdog = std::async(std::launch::async, [writer, done = opened.get_future()] {
        done.wait_for(std::chrono::seconds(60));
        ::close(writer);
    });
    TMainForm &form = *m_f->form;
    form.Memo1->setBytes("Edited text");
    m_f->saveAs();
    m_f->prompts.openAnswers.push_back(fifo);
    form.Open1->trigger();
    opened.set_value();
    watchdog.wait();

    QCOMPARE(m_f->prompts.kinds(), (QStringList{"open", "error"}));
    QCOMPARE(m_f->prompts.last(QStringLiteral("error"))->message,
             QStringLiteral("Timed out reading %1: it is not a regular file, and its data did "
                            "not end in time.")
                 .arg(fifo));
    QCOMPARE(form.Memo1->bytes(), std::string("Edited text"));
}

void FileCommandsTest::saveAsProposesName_data()
{
    QTest::addColumn<QString>("currentFile");
    QTest::addColumn<QString>("proposed");

    QTest::newRow("html page") << "/home/u/page.html"
                               << "/home/u/page.txt";
    QTest::newRow("dot in a folder") << "/home/u/my.docs/readme"
                                     << "/home/u/my.docs/readme.txt";
    QTest::newRow("Windows name") << "C:\\docs\\page.html"
                                  << "C:\\docs\\page.txt";
    QTest::newRow("dot in a Windows folder") << "C:\\my.docs\\readme"
                                             << "C:\\my.docs\\readme.txt";
    QTest::newRow("five characters") << "ab.ht"
                                     << "ab.txt";
    QTest::newRow("four characters: nothing") << "a.ht" << QString();
    QTest::newRow("no file: nothing") << QString() << QString();
    // A name that means something only to the process that read it: the text goes to the
    // folder the program started in ("@"), named after where it came from.
    QTest::newRow("a pipe") << "/dev/fd/63"
                            << "@/pipe-63.txt";
    QTest::newRow("standard input") << "/dev/stdin"
                                    << "@/stdin.txt";
    QTest::newRow("standard input by its descriptor") << "/proc/self/fd/0"
                                                      << "@/stdin.txt";
    // Qt's dialog would take ":page.txt" for one of the program's resources.
    QTest::newRow("a name starting with a colon") << ":page.html"
                                                  << "@/:page.txt";
}

void FileCommandsTest::saveAsProposesName()
{
    QFETCH(QString, currentFile);
    QFETCH(QString, proposed);
    proposed.replace(QLatin1Char('@'), QDir::currentPath());
    m_f->form->setCurrentFile(QFile::encodeName(currentFile));
    m_f->prompts.saveFileAnswers.push_back(std::nullopt);
    m_f->form->Save1Click();

    const auto *asked = m_f->prompts.last(QStringLiteral("saveFile"));
    QVERIFY(asked);
    QCOMPARE(asked->caption, QStringLiteral("Save As Text File"));
    QCOMPARE(asked->filter, QStringLiteral("Text file (*.txt)|*.txt"));
    QCOMPARE(asked->proposedName, proposed);
    QVERIFY(!m_f->form->FileSaved);
}

void FileCommandsTest::saveAsWritesAnAcceptedNameAsItsBytes_data()
{
    QTest::addColumn<QByteArray>("page"); // in the current folder; "@" makes it absolute
    QTest::addColumn<QString>("typed");   // the name the user types instead; empty: accepted
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("absolute name, not text, accepted")
        << QByteArray("@caf\xe9.html") << QString() << QByteArray("caf\xe9.txt");
    QTest::newRow("relative name, not text, accepted")
        << QByteArray("caf\xe9.html") << QString() << QByteArray("caf\xe9.txt");
    QTest::newRow("relative name, accepted")
        << QByteArray("page.html") << QString() << QByteArray("page.txt");
    QTest::newRow("relative name, not text, another typed")
        << QByteArray("caf\xe9.html") << QStringLiteral("other.txt") << QByteArray("other.txt");
}

// A page started as `vorlin NAME` from its folder: Save As proposes the name as it was
// given, Qt's dialog returns what the user accepts as an absolute name, and the file gets
// the very bytes proposed, which a name that is not valid text cannot be rebuilt from.
void FileCommandsTest::saveAsWritesAnAcceptedNameAsItsBytes()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);
    TMainForm &form = *m_f->form;
    const QString folder = QDir(m_f->dir.path()).canonicalPath();
    const QByteArray target = QFile::encodeName(folder) + '/' + saved;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(before);
        // QTemporaryDir cannot remove what it cannot name.
        ::unlink(target.constData());
    });
    if (page.startsWith('@'))
        page = QFile::encodeName(folder) + '/' + page.mid(1);
    form.setCurrentFile(page);
    form.Memo1->setBytes("Caf\xe9 text\r\n");
    const QString proposed = QFile::decodeName(page.chopped(5) + ".txt");
    m_f->prompts.saveFileAnswers.push_back(
        QDir(folder).absoluteFilePath(typed.isEmpty() ? proposed : typed));
    form.Save1->trigger();

    QCOMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("saveFile")});
    QCOMPARE(m_f->prompts.last(QStringLiteral("saveFile"))->proposedName, proposed);
    QVERIFY(form.FileSaved);
    std::ifstream written(target.constData(), std::ios::binary);
    QVERIFY2(written.is_open(), "nothing was written under the name's bytes");
    QCOMPARE(std::string(std::istreambuf_iterator<char>(written), {}),
             std::string("Caf\xe9 text\r\n"));
    // Nothing under a name rebuilt from the text.
    const QByteArray rebuilt = QFile::encodeName(QFile::decodeName(target));
    QVERIFY(rebuilt == target || ::access(rebuilt.constData(), F_OK) != 0);
}

void FileCommandsTest::saveAsAsksBeforeReplacingAnyFile_data()
{
    QTest::addColumn<QByteArray>("page");     // in the test folder
    QTest::addColumn<QList<bool>>("answers"); // to the question about replacing
    QTest::addColumn<QStringList>("asked");   // the prompts, in order
    QTest::addColumn<bool>("replaced");

    const QByteArray notText("caf\xe9.html");
    const QString dialog = QStringLiteral("saveFile");
    const QString question = QStringLiteral("replace");
    QTest::newRow("a name not text: asked, Yes replaces it")
        << notText << QList<bool>{true} << QStringList{dialog, question} << true;
    QTest::newRow("a name not text: asked, No goes back to the dialog")
        << notText << QList<bool>{false} << QStringList{dialog, question, dialog} << false;
    // Qt's dialog asks about the name it shows: no second question.
    QTest::newRow("a name that is text: the dialog's own question")
        << QByteArray("page.html") << QList<bool>{} << QStringList{dialog} << true;
}

// A file that exists is never replaced unasked, whatever bytes its name has: Qt's dialog
// looks for the readable form of a name that is not valid text, which is not the file
// that Save As writes.
void FileCommandsTest::saveAsAsksBeforeReplacingAnyFile()
{
    QFETCH(QByteArray, page);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(bool, replaced);
    TMainForm &form = *m_f->form;
    const QByteArray folder = QFile::encodeName(QDir(m_f->dir.path()).canonicalPath());
    const QByteArray existing = folder + '/' + page.chopped(5) + ".txt";
    const auto remove = qScopeGuard([&] { ::unlink(existing.constData()); });
    {
        std::ofstream old(existing.constData(), std::ios::binary);
        old << "old text";
    }
    form.setCurrentFile(folder + '/' + page);
    form.Memo1->setBytes("new text");
    // The dialog returns the readable name it proposed; then Cancel, if it comes again.
    const QString shown = QFile::decodeName(existing);
    m_f->prompts.saveFileAnswers.push_back(shown);
    m_f->prompts.saveFileAnswers.push_back(std::nullopt);
    m_f->prompts.replaceAnswers.assign(answers.begin(), answers.end());
    form.runGuarded([&] { form.Save1Click(); });

    QCOMPARE(m_f->prompts.kinds(), asked);
    if (const ScriptedPrompts::Asked *question = m_f->prompts.last(QStringLiteral("replace"))) {
        QCOMPARE(question->caption, QStringLiteral("Save As Text File"));
        QCOMPARE(question->message, QFileInfo(shown).fileName());
        // Back in the dialog, the name chosen is offered again.
        if (asked.size() > 2)
            QCOMPARE(m_f->prompts.asked.back().proposedName, shown);
    }
    std::ifstream written(existing.constData(), std::ios::binary);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(written), {}),
             std::string(replaced ? "new text" : "old text"));
    QCOMPARE(form.FileSaved, replaced);
}

// Once the user chose UTF-8 for characters the page's set cannot store, later saves of
// that text stay UTF-8 without asking; the next page starts from its own set again.
void FileCommandsTest::utf8ChosenOnceHoldsForTheText()
{
    TMainForm &form = *m_f->form;
    const QString page = m_f->path(QStringLiteral("page.html"));
    QVERIFY(FormFixture::writeAll(page, "<meta charset=iso-8859-1>caf\xe9"));
    form.runGuarded([&] { form.loadDocument(page); });
    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(QStringLiteral(u"Ж"));
    m_f->prompts.utf8Answers.push_back(true);
    m_f->saveAs(QStringLiteral("first.txt"));
    QCOMPARE(FormFixture::readAll(m_f->path(QStringLiteral("first.txt"))),
             QByteArray("caf\xc3\xa9\r\n\xd0\x96"));

    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(QStringLiteral(u"!"));
    m_f->saveAs(QStringLiteral("second.txt"));
    QCOMPARE(m_f->prompts.utf8Answers.size(), std::size_t(0));
    QCOMPARE(FormFixture::readAll(m_f->path(QStringLiteral("second.txt"))),
             QByteArray("caf\xc3\xa9\r\n\xd0\x96!"));

    form.runGuarded([&] { form.loadDocument(page); });
    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(QStringLiteral(u"Ж"));
    m_f->prompts.utf8Answers.push_back(false);
    m_f->prompts.saveFileAnswers.push_back(m_f->path(QStringLiteral("third.txt")));
    form.runGuarded([&] { form.Save1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("utf8")), 1);
    QCOMPARE(FormFixture::readAll(m_f->path(QStringLiteral("third.txt"))), QByteArray("<missing>"));
}

void FileCommandsTest::saveAsWritesBytesExactly_data()
{
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("CR LF lines, no break added at the end")
        << QByteArray("one\r\ntwo\r\nthree") << QByteArray("one\r\ntwo\r\nthree");
    QTest::newRow("final line break kept") << QByteArray("one\r\n") << QByteArray("one\r\n");
    QTest::newRow("lone CR and LF become CR LF")
        << QByteArray("a\rb\nc\r\n") << QByteArray("a\r\nb\r\nc\r\n");
    QTest::newRow("windows-1252 with NBSP") << QByteArray("caf\xE9\xA0\x80 \x81\x8D\x9D\xFF\r\n")
                                            << QByteArray("caf\xE9\xA0\x80 \x81\x8D\x9D\xFF\r\n");
    QTest::newRow("UTF-8 with NBSP and line separator")
        << QByteArray("caf\xC3\xA9\xC2\xA0\xE2\x80\xA8\xE2\x82\xAC\r\n")
        << QByteArray("caf\xC3\xA9\xC2\xA0\xE2\x80\xA8\xE2\x82\xAC\r\n");
    QTest::newRow("UTF-8 byte-order mark kept")
        << QByteArray("\xEF\xBB\xBFtext") << QByteArray("\xEF\xBB\xBFtext");
    QTest::newRow("tabs and blanks") << QByteArray("\t a \t\r\n  ") << QByteArray("\t a \t\r\n  ");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void FileCommandsTest::saveAsWritesBytesExactly()
{
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, saved);
    TMainForm &form = *m_f->form;
    const QString target = m_f->path(QStringLiteral("out.txt"));
    // An older, longer file of that name is replaced as a whole.
    QVERIFY(FormFixture::writeAll(target, QByteArray(5000, 'o')));
    form.Memo1->setBytes(toStd(shown));
    m_f->prompts.saveFileAnswers.push_back(target);
    form.Save1Click();

    QCOMPARE(FormFixture::readAll(target), saved);
    QVERIFY(form.FileSaved);
    // The saved text reads back as the same lines.
    const std::string back = vorlin::getFile(QFile::encodeName(target).toStdString());
    std::string expected = toStd(saved);
    if (!expected.empty() && !expected.ends_with("\r\n"))
        expected += "\r\n";
    QCOMPARE(back, expected);
}

void FileCommandsTest::failedSaveAsKeepsOldFile_data()
{
    QTest::addColumn<QString>("name"); // relative to the test folder, except "a.t"
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing folder") << "no-folder/out.txt" << false << "Cannot create file %1.";
    QTest::newRow("folder in the way") << "folder.txt" << false << "Cannot create file %1.";
    QTest::newRow("name shorter than four characters") << "a.t" << false << "Cannot create file ";
    QTest::newRow("disk full") << "out.txt" << true << "Stream write error.";
}

void FileCommandsTest::failedSaveAsKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(bool, diskFull);
    QFETCH(QString, error);
    TMainForm &form = *m_f->form;
    QVERIFY(QDir(m_f->dir.path()).mkdir(QStringLiteral("folder.txt")));
    const QString target = name == QLatin1String("a.t") ? name : m_f->path(name);
    const QByteArray old = "The old file\r\n";
    QVERIFY(FormFixture::writeAll(m_f->path(QStringLiteral("out.txt")), old));
    form.Memo1->setBytes(std::string(20000, 'n'));
    m_f->prompts.saveFileAnswers.push_back(target);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (diskFull) {
        // A file size limit makes writing fail part way, as a full disk does.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 8192;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    form.Save1->trigger();
    if (diskFull) {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
    }

    QCOMPARE(m_f->prompts.kinds().last(), QStringLiteral("error"));
    QCOMPARE(m_f->prompts.last(QStringLiteral("error"))->message,
             error.contains(QLatin1String("%1")) ? error.arg(target) : error);
    QVERIFY(!form.FileSaved);
    QCOMPARE(FormFixture::readAll(m_f->path(QStringLiteral("out.txt"))), old);
    // Nothing half-written is left behind.
    QCOMPARE(QDir(m_f->dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("out.txt")});
}

void FileCommandsTest::saveAsOverWritableFileInLockedFolder()
{
    TMainForm &form = *m_f->form;
    const QString folder = m_f->path(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/out.txt");
    QVERIFY(FormFixture::writeAll(target, QByteArray(5000, 'o')));
    if (!setImmutable(QFile::encodeName(folder), true))
        QSKIP("this file system or user cannot lock a folder against new files");
    // Unlocked again whatever happens, or the test folder could not be removed.
    const auto unlock = qScopeGuard([&] { setImmutable(QFile::encodeName(folder), false); });
    form.Memo1->setBytes("new text\r\n");
    m_f->prompts.saveFileAnswers.push_back(target);
    form.Save1->trigger();

    QCOMPARE(m_f->prompts.kinds().last(), QStringLiteral("saveFile"));
    QVERIFY(form.FileSaved);
    QCOMPARE(FormFixture::readAll(target), QByteArray("new text\r\n"));
}

void FileCommandsTest::buttonsPerformMenuItems_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("itemEnabled");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("closed");

    QTest::newRow("Open New File") << 1 << true << QStringList{"open"} << false;
    QTest::newRow("Open New File, item disabled") << 1 << false << QStringList() << false;
    QTest::newRow("Save File") << 2 << true << QStringList{"saveFile"} << false;
    QTest::newRow("Save File, item disabled") << 2 << false << QStringList() << false;
    QTest::newRow("Close Vorlin") << 4 << true << QStringList() << true;
    QTest::newRow("Close Vorlin, item disabled") << 4 << false << QStringList() << false;
}

void FileCommandsTest::buttonsPerformMenuItems()
{
    QFETCH(int, button);
    QFETCH(bool, itemEnabled);
    QFETCH(QStringList, asked);
    QFETCH(bool, closed);
    TMainForm &form = *m_f->form;
    QToolButton *buttons[] = {form.SpeedButton1, form.SpeedButton2, nullptr, form.SpeedButton4};
    QAction *items[] = {form.Open1, form.Save1, nullptr, form.Exit1};
    QToolButton *pressed = buttons[button - 1];
    pressed->setEnabled(true);
    items[button - 1]->setEnabled(itemEnabled);
    m_f->prompts.openAnswers.push_back(std::nullopt);
    m_f->prompts.saveFileAnswers.push_back(std::nullopt);

    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(m_f->prompts.kinds(), asked);
    QCOMPARE(form.isVisible(), !closed);
}

void FileCommandsTest::unwritableSettingsStillClose()
{
    TMainForm &form = *m_f->form;
    form.IniPath = m_f->path(QStringLiteral("no-folder/vorlin.ini"));
    form.Exit1->trigger();
    QCOMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("error")});
    QCOMPARE(m_f->prompts.last(QStringLiteral("error"))->message,
             QStringLiteral("Unable to write to ") + form.IniPath + '.');
    QVERIFY(!form.isVisible());
}

void FileCommandsTest::sessionEndRunsCloseGuard()
{
    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    form.Memo1->setBytes("Unsaved text");

    // Cancel refuses the end of the session, and nothing is written.
    prompts.saveAnswers.push_back(Answer::Cancel);
    QVERIFY(!form.commitSession(true));
    QVERIFY(!QFileInfo::exists(m_f->iniPath()));

    // No lets it end and writes the settings; the session manager's end of the program
    // that follows does not ask again.
    prompts.saveAnswers.push_back(Answer::No);
    QVERIFY(form.commitSession(true));
    QVERIFY(QFileInfo::exists(m_f->iniPath()));
    prompts.asked.clear();
    endProgramAsSessionManager();
    QVERIFY(!form.isVisible());
    QCOMPARE(prompts.kinds(), QStringList());

    // When the text changes after the session was allowed to end, closing asks again.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Memo1->insertPlainText(QStringLiteral(" and more"));
    prompts.saveAnswers.push_back(Answer::Cancel);
    prompts.asked.clear();
    QVERIFY(!form.close());
    QCOMPARE(prompts.kinds(), QStringList{QStringLiteral("save")});

    // Without leave to ask, the settings are written and the session may end.
    QVERIFY(QFile::remove(m_f->iniPath()));
    prompts.asked.clear();
    QVERIFY(form.commitSession(false));
    QCOMPARE(prompts.kinds(), QStringList());
    QVERIFY(QFileInfo::exists(m_f->iniPath()));
}

void FileCommandsTest::agreedSessionEndCountsForThatEndOnly_data()
{
    QTest::addColumn<bool>("endCarriedOut");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("closed");

    // A checkpoint, or a log-out that another program cancelled: the session carries on,
    // and a later close by the user asks as any close does.
    QTest::newRow("session carries on: closing asks again")
        << false << QStringList{QStringLiteral("save")} << false;
    QTest::newRow("session manager ends the program: no second question")
        << true << QStringList() << true;
}

void FileCommandsTest::agreedSessionEndCountsForThatEndOnly()
{
    QFETCH(bool, endCarriedOut);
    QFETCH(QStringList, asked);
    QFETCH(bool, closed);
    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    form.Memo1->insertPlainText(QStringLiteral("typed"));
    prompts.saveAnswers.push_back(Answer::No);
    QVERIFY(form.commitSession(true));
    prompts.asked.clear();

    prompts.saveAnswers.push_back(Answer::Cancel);
    if (endCarriedOut)
        endProgramAsSessionManager();
    else
        form.close();
    QCOMPARE(prompts.kinds(), asked);
    QCOMPARE(!form.isVisible(), closed);
}

QTEST_MAIN(FileCommandsTest)
#include "FileCommandsTest.moc"
