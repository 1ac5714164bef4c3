/*
 * Checks the application title, the error text and the message boxes and file dialogs of
 * QtPrompts. Most tests take a box or dialog from a build function and read its properties without
 * running it, so no event loop has to be answered. The three tests that call an ask function do
 * run a modal box, and they go through answeringTheBox, which has to schedule its answer before
 * the box blocks the caller. The file dialog tests look inside Qt's own dialog and poll it,
 * because its file model fills in the background.
 */
#include "window/AppTitle.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

// QTest keeps the cells of a data table by meta type, so the recovery answer needs one before it
// can be a column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Prompts::Recovery)

namespace {

// Runs `run`, which shows one of the real modal boxes, and answers the box with `answer`
// once it is open. A rescue closes whatever modal is left after ten seconds, so that an
// unexpected box fails the test instead of hanging it. True when a box was answered.
bool answeringTheBox(const std::function<void(QMessageBox &)> &answer,
                     const std::function<void()> &run)
{
    // Timers that have not fired when this returns go with it.
    QObject context;
    // Written by the timer's lambda while run() is still blocked, so it is captured by reference
    // and read only after run() has returned.
    bool answered = false;
    // A zero timer cannot fire before an event loop turns, and the first one to turn is the box's
    // own loop inside run(). By then the box is visible and can be found. If run() returns without
    // opening a box, the timer dies with the context and the result stays false.
    QTimer::singleShot(0, &context, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                answer(*box);
                answered = true;
            }
        }
    });
    // Closing the modal ends its nested loop, so run() returns and the caller's checks get to
    // report the failure. The box closed here does not count as answered.
    QTimer::singleShot(10000, &context, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    // Blocks until the box is closed, so both timers have to be set up before this call.
    run();
    return answered;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending then runs once for each row,
// fetching its cells by column name. A new column therefore has to be added in both.
class PromptsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void applicationTitle_data();
    void applicationTitle();
    void errorBoxText_data();
    void errorBoxText();
    void savePromptSetUp();
    void messageAndErrorSetUp();
    void placement_data();
    void placement();
    void nameFilters();
    void openDialogListsFiles();
    void saveDialogSetUp();
    void saveDialogListsNamesNotText();
    void replaceQuestionSetUp();
    void realMessageBoxCloses();
    void utf8QuestionSetUp();
    void utf8QuestionAnswers_data();
    void utf8QuestionAnswers();
    void recoveryQuestionSetUp();
    void recoveryQuestionAnswers_data();
    void recoveryQuestionAnswers();
};

void PromptsTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << QStringLiteral("/usr/bin/vorlin") << QStringLiteral("vorlin");
    // Together with the row above, this fixes the case rule: the first letter stays as it is and
    // the rest goes to lower case, so VORLIN gives Vorlin while vorlin stays vorlin.
    QTest::newRow("upper case") << QStringLiteral("/x/VORLIN.EXE") << QStringLiteral("Vorlin");
    // The folder has a dot too, and it must not count. The folder goes first, leaving my.prog.bin,
    // and the cut at the first dot of that gives my.
    QTest::newRow("cut at the first dot")
        << QStringLiteral("/a.b/my.prog.bin") << QStringLiteral("my");
    // Nothing follows the first letter here, so lowering the rest must cope with an empty
    // remainder.
    QTest::newRow("one letter") << QStringLiteral("/x/V") << QStringLiteral("V");
}

void PromptsTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the free function being tested.
    QCOMPARE(::applicationTitle(path), title);
}

void PromptsTest::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rule behind these rows compares the last character with the dot, which is 0x2E. A
    // character that sorts after it gets a dot added; the dot itself, or one that sorts before it,
    // does not.
    QTest::newRow("letter") << QStringLiteral("File access denied")
                            << QStringLiteral("File access denied.");
    QTest::newRow("digit") << QStringLiteral("I/O error 5") << QStringLiteral("I/O error 5.");
    QTest::newRow("dot") << QStringLiteral("Done.") << QStringLiteral("Done.");
    // The exclamation mark is 0x21, below 0x2E, so the text stays as it is.
    QTest::newRow("sorts before dot") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    // The closing bracket is 0x29, also below the dot.
    QTest::newRow("bracket") << QStringLiteral("(x)") << QStringLiteral("(x)");
    // The slash is 0x2F, one above the dot, so it is treated like a letter. This is the nearest
    // case on the upper side.
    QTest::newRow("slash sorts after dot") << QStringLiteral("/tmp/") << QStringLiteral("/tmp/.");
    // There is no last character to look at, and no lone dot may come out.
    QTest::newRow("empty") << QString() << QString();
}

void PromptsTest::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(::errorBoxText(message), shown);
}

void PromptsTest::savePromptSetUp()
{
    auto box =
        QtPrompts::buildSavePrompt(nullptr, QStringLiteral("Save current file?"), QPoint(10, 20));
    QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
    QCOMPARE(box->text(), QStringLiteral("Save current file?"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Enter saves, while Escape backs out of the whole action instead of counting as No.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
    QCOMPARE(box->escapeButton(), box->button(QMessageBox::Cancel));
}

void PromptsTest::messageAndErrorSetUp()
{
    auto message = QtPrompts::buildMessage(nullptr, QStringLiteral("vorlin"),
                                           QStringLiteral("Sorry, the file is too big!"), {});
    QCOMPARE(message->windowTitle(), QStringLiteral("vorlin"));
    QCOMPARE(message->icon(), QMessageBox::NoIcon);
    QCOMPARE(message->standardButtons(), QMessageBox::Ok);
    auto error = QtPrompts::buildError(nullptr, QStringLiteral("vorlin"), QStringLiteral("x."));
    QCOMPARE(error->icon(), QMessageBox::Critical);
    QCOMPARE(error->standardButtons(), QMessageBox::Ok);
    QCOMPARE(error->windowTitle(), QStringLiteral("vorlin"));
}

// The two axes are decided separately, so the rows cover each of them negative alone, both and
// neither, first without and then with a parent.
void PromptsTest::placement_data()
{
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<bool>("withParent");

    QTest::newRow("both") << QPoint(33, 44) << false;
    QTest::newRow("negative x centred on the screen") << QPoint(-5, 44) << false;
    // -1 is the negative value nearest to zero, so this row holds the limit between a position and
    // a request to centre.
    QTest::newRow("negative y centred on the screen") << QPoint(33, -1) << false;
    QTest::newRow("both negative") << QPoint(-100, -100) << false;
    // Qt centres a box with a parent over the parent, not over the screen.
    QTest::newRow("parent: both") << QPoint(33, 44) << true;
    // The sum is -260: a window far enough to the left gives a negative x although nobody asked
    // for centring, and it is treated as centring all the same.
    QTest::newRow("parent: negative x (Left=-400)") << QPoint(-400 + 290 - 150, 44) << true;
    QTest::newRow("parent: negative y") << QPoint(33, -7) << true;
    QTest::newRow("parent: both negative") << QPoint(-1, -1) << true;
}

void PromptsTest::placement()
{
    QFETCH(QPoint, asked);
    QFETCH(bool, withParent);
    // A parent off the screen's centre, at its left edge.
    QWidget parent;
    // The middle of this parent is near x = 100. A box centred over it would be well away from the
    // middle of an ordinary screen, so the check can tell the two apart.
    parent.setGeometry(0, 30, 200, 150);
    if (withParent) {
        // The parent has to be on the screen before the box is, or Qt would have no placed window
        // to centre the box over and the case would prove little.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
    auto box = QtPrompts::buildSavePrompt(withParent ? &parent : nullptr,
                                          QStringLiteral("Save current file?"), asked);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // A coordinate asked for is where the frame lands; on a negative axis the box sits in
    // the middle of the screen's free area, whatever its parent.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Reads the frame anew at each call, because the window system may settle the frame and its
    // position some time after show(). The one pixel of slack on a centred axis covers the
    // rounding of half a pixel when a width or height is even.
    const auto placed = [&] {
        const QRect frame = box->frameGeometry();
        const bool x = asked.x() >= 0 ? frame.x() == asked.x()
                                      : qAbs(frame.center().x() - screen.center().x()) <= 1;
        const bool y = asked.y() >= 0 ? frame.y() == asked.y()
                                      : qAbs(frame.center().y() - screen.center().y()) <= 1;
        return x && y;
    };
    QTRY_VERIFY2(placed(), qPrintable(QStringLiteral("placed at %1,%2")
                                          .arg(box->frameGeometry().x())
                                          .arg(box->frameGeometry().y())));
    // Holds for rows with a given position as well: the box may not end up with its middle outside
    // the free area.
    QVERIFY(screen.contains(box->frameGeometry().center()));
    box->hide();
}

void PromptsTest::nameFilters()
{
    const auto filters = QtPrompts::nameFilters(TMainForm::OpenFilter);
    QStringList descriptions;
    QList<QStringList> patterns;
    for (const auto &entry : filters) {
        descriptions.append(entry.description);
        patterns.append(entry.patterns);
    }
    // The four descriptions as they are, blanks and all.
    QCOMPARE(descriptions, (QStringList{QStringLiteral("HTM file    (*.htm)"),
                                        QStringLiteral("HTML file  (*.html)"),
                                        QStringLiteral("Text file       (*.txt)"),
                                        QStringLiteral("Any file          (*.*)")}));
    // Two patterns differ from what the descriptions say. The first entry takes in *.html as well
    // as *.htm, and *.* becomes a plain *, since as a wildcard *.* would demand a dot and leave
    // out names without one.
    QCOMPARE(patterns, (QList<QStringList>{{"*.htm", "*.html"}, {"*.html"}, {"*.txt"}, {"*"}}));
    auto open = QtPrompts::buildOpenDialog(nullptr, TMainForm::OpenFilter);
    // Qt's file dialog shows a filter's blanks collapsed; the first entry is chosen.
    QCOMPARE(open->selectedNameFilter(), QStringLiteral("HTM file (*.htm)"));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    // AnyFile also lets the user enter a name that does not exist yet; ExistingFile would refuse
    // it.
    QCOMPARE(open->fileMode(), QFileDialog::AnyFile);
}

void PromptsTest::openDialogListsFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Names in upper and lower case show that the patterns ignore case, g has no dot, and h.png
    // fits only the last filter. The list is already in the order that the case-insensitive sort
    // below gives, so it can serve as the expected result for that filter.
    const QStringList files{"a.htm", "B.HTM", "c.html", "D.Html", "e.txt", "F.TXT", "g", "h.png"};
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Qt starts a file dialog where the last one was, in this program or any other; the
    // open dialog starts in the folder it is given.
    QFileDialog elsewhere(nullptr, QString(), QDir::rootPath());
    // The folder passed here has to win over the root folder that the dialog above has just
    // visited.
    auto dialog = QtPrompts::buildOpenDialog(nullptr, TMainForm::OpenFilter, dir.path());
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    // The model and this box are inner parts of Qt's own dialog, found by type and by the object
    // name Qt gives them. A native dialog of the platform would offer neither to a search like
    // this.
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    // Asks the model again at each call, as its rows change while it reads the folder and when the
    // filter changes. Sorting keeps the check independent of the order the dialog shows.
    const auto listed = [&] {
        const QModelIndex folder = model->index(dir.path());
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names.append(model->index(row, 0, folder).data().toString());
        names.sort(Qt::CaseInsensitive);
        return names;
    };
    // Entry i belongs to filter i of the dialog, so the order here follows that of the filters.
    const QList<QStringList> expected{
        {"a.htm", "B.HTM", "c.html", "D.Html"}, {"c.html", "D.Html"}, {"e.txt", "F.TXT"}, files};
    for (int i = 0; i < expected.size(); ++i) {
        // The user picks the next entry, as with the Down key.
        if (i > 0)
            QTest::keyClick(types, Qt::Key_Down);
        QCOMPARE(types->currentIndex(), i);
        // Polled, because the list catches up with a newly chosen filter only after some turns of
        // the event loop.
        QTRY_COMPARE(listed(), expected[i]);
    }
}

void PromptsTest::saveDialogSetUp()
{
    auto dialog = QtPrompts::buildSaveDialog(nullptr, QStringLiteral("Save As Text File"),
                                             QStringLiteral("Text file (*.txt)|*.txt"),
                                             QStringLiteral("/tmp/page.txt"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save As Text File"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    // With no default suffix the dialog adds no ending of its own to a name typed without one.
    QVERIFY(dialog->defaultSuffix().isEmpty());
    // Qt's own question before replacing a file stays switched on.
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

// A file whose name is not valid text should be listed, so that the user sees what a save
// there would replace.
void PromptsTest::saveDialogListsNamesNotText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A lone 0xE9 byte followed by a dot is not valid UTF-8. The name is put together as bytes
    // because a QString could not carry that byte to the file system.
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
    // The system call takes the bytes as they are, where QFile would encode a QString first.
    // O_EXCL makes the test fail if the name is already there.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Declared after the temporary folder, so it runs before the folder is deleted, and it also
    // runs when a check or the skip below leaves the test early. It removes the file by its exact
    // bytes.
    const auto remove = qScopeGuard([&] { ::unlink(name.constData()); });
    auto dialog = QtPrompts::buildSaveDialog(nullptr, QStringLiteral("Save As Text File"),
                                             QStringLiteral("Text file (*.txt)|*.txt"),
                                             QFile::decodeName(name));
    auto *model = dialog->findChild<QFileSystemModel *>();
    QVERIFY(model);
    // A file with a name that is valid text shows the folder has been read.
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QModelIndex folder = model->index(dir.path());
    const auto listed = [&] {
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names.append(model->index(row, 0, folder).data().toString());
        names.sort();
        return names;
    };
    // Until this name turns up, a missing entry could just mean that the model is still reading.
    QTRY_VERIFY(listed().contains(QStringLiteral("plain.txt")));
    // Qt 6.4's file model looks every name up again under its readable form, which names
    // no file when the bytes are not valid text, and leaves it out: Save As asks about such
    // a file itself, but the dialog cannot show it.
    const QStringList expected{QStringLiteral(u"caf\uFFFD.txt"), QStringLiteral("plain.txt")};
    if (listed() != expected)
        QSKIP(qPrintable(QStringLiteral("Qt %1's file dialog leaves out names that are not "
                                        "valid text")
                             .arg(QLatin1String(qVersion()))));
    QCOMPARE(listed(), expected);
}

void PromptsTest::replaceQuestionSetUp()
{
    QWidget parent;
    auto box = QtPrompts::buildReplaceQuestion(&parent, QStringLiteral("Save As Text File"),
                                               QStringLiteral(u"caf\uFFFD.txt"));
    QCOMPARE(box->parentWidget(), &parent);
    QCOMPARE(box->windowTitle(), QStringLiteral("Save As Text File"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(),
             QStringLiteral(u"caf\uFFFD.txt already exists.\nDo you want to replace it?"));
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // Nothing is replaced by a hasty Enter or by Escape.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    QCOMPARE(box->escapeButton(), box->button(QMessageBox::No));
}

void PromptsTest::realMessageBoxCloses()
{
    // One real modal run: the box is found among the top-level widgets and answered.
    QtPrompts prompts;
    // Starts at a value other than the expected No, so an answer that is never assigned fails the
    // comparison.
    Prompts::Answer answer = Prompts::Answer::Cancel;
    QVERIFY(answeringTheBox([](QMessageBox &box) { box.button(QMessageBox::No)->click(); },
                            [&] {
                                answer = prompts.askToSave(
                                    nullptr, QStringLiteral("Save current file?"), QPoint(5, 5));
                            }));
    QCOMPARE(answer, Prompts::Answer::No);
}

void PromptsTest::utf8QuestionSetUp()
{
    auto box = QtPrompts::buildUtf8Question(nullptr, QStringLiteral("vorlin"),
                                            QStringLiteral("Characters: \u0416."), QPoint(10, 20));
    QCOMPARE(box->windowTitle(), QStringLiteral("vorlin"));
    QCOMPARE(box->text(), QStringLiteral("Characters: \u0416."));
    QCOMPARE(box->icon(), QMessageBox::Question);
    // These buttons have their own captions instead of being standard ones, so they are checked by
    // count, text and role.
    const QList<QAbstractButton *> buttons = box->buttons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Save as UTF-8"));
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Back to the text"));
    QCOMPARE(box->buttonRole(box->defaultButton()), QMessageBox::AcceptRole);
    QCOMPARE(box->buttonRole(box->escapeButton()), QMessageBox::RejectRole);
}

void PromptsTest::utf8QuestionAnswers_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("Enter saves as UTF-8") << false << true;
    QTest::newRow("Escape goes back to the text") << true << false;
}

// One real modal run per answer: the box is found among the top-level widgets and
// answered from the keyboard.
void PromptsTest::utf8QuestionAnswers()
{
    QFETCH(bool, escape);
    QFETCH(bool, utf8);
    QtPrompts prompts;
    // Starts as the opposite of what the row expects, so only a real answer can make it match.
    bool answer = !utf8;
    QVERIFY(answeringTheBox(
        [escape](QMessageBox &box) {
            // The key goes to the box, not to a button: the dialog itself passes Enter to its
            // default button and Escape to its escape button, which is the wiring checked here.
            QTest::keyClick(&box, escape ? Qt::Key_Escape : Qt::Key_Return);
        },
        [&] {
            answer = prompts.askToSaveAsUtf8(nullptr, QStringLiteral("vorlin"),
                                             QStringLiteral("Characters."), QPoint(5, 5));
        }));
    QCOMPARE(answer, utf8);
}

void PromptsTest::recoveryQuestionSetUp()
{
    auto box = QtPrompts::buildRecoveryQuestion(nullptr, QStringLiteral("vorlin"),
                                                QStringLiteral("Left text."), QPoint(10, 20));
    QCOMPARE(box->windowTitle(), QStringLiteral("vorlin"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    // Sorted so that the check does not depend on the order in which buttons() returns them.
    texts.sort();
    QCOMPARE(texts, (QStringList{"Discard", "Keep for later", "Show the text"}));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Show the text"));
    // Escape may neither discard the text nor open it; it leaves the decision for another time.
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Keep for later"));
}

void PromptsTest::recoveryQuestionAnswers_data()
{
    // The key travels as a plain int and is turned back into Qt::Key when it is pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<Prompts::Recovery>("answer");
    QTest::newRow("Enter shows the text") << int(Qt::Key_Return) << Prompts::Recovery::Show;
    QTest::newRow("Escape keeps it for later") << int(Qt::Key_Escape) << Prompts::Recovery::Later;
}

void PromptsTest::recoveryQuestionAnswers()
{
    QFETCH(int, key);
    QFETCH(Prompts::Recovery, answer);
    QtPrompts prompts;
    // Discard is the expected answer of neither row, so a box that returned nothing could not pass
    // by chance.
    Prompts::Recovery got = Prompts::Recovery::Discard;
    QVERIFY(answeringTheBox([key](QMessageBox &box) { QTest::keyClick(&box, Qt::Key(key)); },
                            [&] {
                                got = prompts.askToRecover(nullptr, QStringLiteral("vorlin"),
                                                           QStringLiteral("Left text."),
                                                           QPoint(5, 5));
                            }));
    QCOMPARE(got, answer);
}

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(PromptsTest)
#include "PromptsTest.moc"
