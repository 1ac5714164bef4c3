#include "window/AppTitle.h"
#include "window/QtPrompts.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>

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
    void saveDialogSetUp();
    void realMessageBoxCloses();
};

void PromptsTest::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("installed") << QStringLiteral("/usr/bin/vorlin") << QStringLiteral("vorlin");
    QTest::newRow("upper case") << QStringLiteral("/x/VORLIN.EXE") << QStringLiteral("Vorlin");
    QTest::newRow("cut at the first dot") << QStringLiteral("/a.b/my.prog.bin")
                                          << QStringLiteral("my");
    QTest::newRow("one letter") << QStringLiteral("/x/V") << QStringLiteral("V");
}

void PromptsTest::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(::applicationTitle(path), title);
}

void PromptsTest::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << QStringLiteral("File access denied")
                            << QStringLiteral("File access denied.");
    QTest::newRow("digit") << QStringLiteral("I/O error 5") << QStringLiteral("I/O error 5.");
    QTest::newRow("dot") << QStringLiteral("Done.") << QStringLiteral("Done.");
    QTest::newRow("sorts before dot") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
    QTest::newRow("bracket") << QStringLiteral("(x)") << QStringLiteral("(x)");
    QTest::newRow("slash sorts after dot") << QStringLiteral("/tmp/") << QStringLiteral("/tmp/.");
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
    auto box = QtPrompts::buildSavePrompt(nullptr, QStringLiteral("Save current file?"),
                                          QPoint(10, 20));
    QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
    QCOMPARE(box->text(), QStringLiteral("Save current file?"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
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

void PromptsTest::placement_data()
{
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<bool>("xApplied");
    QTest::addColumn<bool>("yApplied");
    QTest::newRow("both") << QPoint(33, 44) << true << true;
    QTest::newRow("negative x stays centred") << QPoint(-5, 44) << false << true;
    QTest::newRow("negative y stays centred") << QPoint(33, -1) << true << false;
    QTest::newRow("both negative") << QPoint(-100, -100) << false << false;
}

void PromptsTest::placement()
{
    QFETCH(QPoint, asked);
    QFETCH(bool, xApplied);
    QFETCH(bool, yApplied);
    auto centred = QtPrompts::buildSavePrompt(nullptr, QStringLiteral("Save current file?"),
                                              QPoint(-1, -1));
    centred->show();
    QVERIFY(QTest::qWaitForWindowExposed(centred.get()));
    const QPoint centre = centred->pos();
    centred->hide();

    auto box = QtPrompts::buildSavePrompt(nullptr, QStringLiteral("Save current file?"), asked);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(box->pos().x(), xApplied ? asked.x() : centre.x());
    QCOMPARE(box->pos().y(), yApplied ? asked.y() : centre.y());
    box->hide();
}

void PromptsTest::nameFilters()
{
    const QString filter = QStringLiteral(
        "HTM file    (*.htm)|*.htm|HTML file  (*.html)|*.html|Text file       (*.txt)|*.txt|"
        "Any file          (*.*)|*.*");
    QCOMPARE(QtPrompts::nameFilters(filter),
             (QStringList{QStringLiteral("HTM file    (*.htm)"), QStringLiteral("HTML file  (*.html)"),
                          QStringLiteral("Text file       (*.txt)"),
                          QStringLiteral("Any file          (*)")}));
    QCOMPARE(QtPrompts::nameFilters(QStringLiteral("Text file (*.txt)|*.txt")),
             QStringList{QStringLiteral("Text file (*.txt)")});
    auto open = QtPrompts::buildOpenDialog(nullptr, filter);
    // Qt's file dialog shows a filter's blanks collapsed; the first entry is chosen.
    QCOMPARE(open->selectedNameFilter(), QStringLiteral("HTM file (*.htm)"));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->fileMode(), QFileDialog::AnyFile);
}

void PromptsTest::saveDialogSetUp()
{
    auto dialog = QtPrompts::buildSaveDialog(nullptr, QStringLiteral("Save As Text File"),
                                             QStringLiteral("Text file (*.txt)|*.txt"),
                                             QStringLiteral("/tmp/page.txt"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save As Text File"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(dialog->defaultSuffix().isEmpty());
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

void PromptsTest::realMessageBoxCloses()
{
    // One real modal run: the box is found among the top-level widgets and answered.
    QtPrompts prompts;
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                box->button(QMessageBox::No)->click();
                answered = true;
            }
        }
    });
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    rescue.start(10000);
    const Prompts::Answer answer =
        prompts.askToSave(nullptr, QStringLiteral("Save current file?"), QPoint(5, 5));
    QVERIFY(answered);
    QCOMPARE(answer, Prompts::Answer::No);
}

QTEST_MAIN(PromptsTest)
#include "PromptsTest.moc"
