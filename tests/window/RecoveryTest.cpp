// The copy of unsaved text kept for the next start: when the window writes it and
// removes it, what it holds, the ends that keep it without asking, and the offer of
// copies that ended windows left.

#include "FormFixture.h"
#include "recovery/RecoveryCopy.h"
#include "window/AppTitle.h"
#include "window/ByteTextEdit.h"
#include "window/EndSignals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTextCursor>
#include <csignal>

using Answer = Prompts::Answer;
using Recovery = Prompts::Recovery;

namespace {

// Reads the file anew at each call and decodes it, so a test sees what is on disk and not what the
// window holds in memory.
std::optional<vorlin::recovery::Copy> copyIn(const QString &fileName)
{
    return vorlin::recovery::decode(FormFixture::readAll(fileName));
}

// Waits past the delay after the last change, long enough for the writer too.
void waitPastCopyDelay()
{
    // Waits in the event loop, so the form's own timer can fire meanwhile; a plain sleep would
    // hold it back.
    QTest::qWait(TMainForm::CopyDelayMs + 500);
}

// Text as a window that has ended left it: the window's copy, and the window gone.
QString leaveCopy(const QString &folder, const QByteArray &text, const QByteArray &page)
{
    // This object ends with the function while its file stays, and that is what makes the copy one
    // left behind. The file name is taken before that, and is empty if the copy could not be
    // written.
    vorlin::recovery::OwnCopy copy(folder);
    vorlin::recovery::Copy kept;
    kept.text = text;
    kept.charset = "UTF-8";
    kept.pageName = page;
    kept.cursor = 2;
    return copy.keepNow(kept) ? copy.fileName() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Recovery)

class RecoveryTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void copyFollowsUnsavedText_data();
    void copyFollowsUnsavedText();
    void copyHoldsWhatSaveAsWrites_data();
    void copyHoldsWhatSaveAsWrites();
    void endWithoutLeaveKeepsText_data();
    void endWithoutLeaveKeepsText();
    void leftCopyIsOffered_data();
    void leftCopyIsOffered();
    void severalCopiesOneAfterAnother();
    void runningWindowsCopyIsNotOffered();

private:
    void type(const QString &text);

    std::unique_ptr<FormFixture> m_f;
};

void RecoveryTest::init()
{
    // Runs before each row of each test, so no row sees the files or answers of another. The
    // window is not started here: a test may first have to put copies in the folder or queue
    // answers.
    m_f = std::make_unique<FormFixture>();
}

void RecoveryTest::cleanup()
{
    m_f.reset();
}

// Puts the text at the end of the document, which is why the tests can look for it with endsWith.
// It goes in as an ordinary edit, so undo can take it back.
void RecoveryTest::type(const QString &text)
{
    QTextCursor cursor = m_f->form->Memo1->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_f->form->Memo1->setTextCursor(cursor);
    m_f->form->Memo1->insertPlainText(text);
}

void RecoveryTest::copyFollowsUnsavedText_data()
{
    // The action is picked by its name in the test body. The name "nothing" matches no branch
    // there, so that row just waits.
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("stays");

    QTest::newRow("nothing more: the copy stays") << "nothing" << true;
    QTest::newRow("closing cancelled: the copy stays") << "cancel close" << true;
    QTest::newRow("saved: the copy goes") << "save" << false;
    QTest::newRow("closed, the user said No: the copy goes") << "close, No" << false;
    QTest::newRow("undone back to the text loaded: the copy goes") << "undo" << false;
}

void RecoveryTest::copyFollowsUnsavedText()
{
    QFETCH(QString, then);
    QFETCH(bool, stays);
    QVERIFY(m_f->start());
    TMainForm &form = *m_f->form;
    type(QStringLiteral("typed"));
    // Not on the keystroke: only once typing pauses.
    QVERIFY(!QFileInfo::exists(form.copyFileName()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(form.copyFileName()), 10000);
    QVERIFY(copyIn(form.copyFileName())->text.endsWith("typed"));

    if (then == QLatin1String("cancel close")) {
        // The answer has to be queued before close(), which asks its question before it returns.
        m_f->prompts.saveAnswers.push_back(Answer::Cancel);
        QVERIFY(!form.close());
    } else if (then == QLatin1String("save")) {
        m_f->saveAs();
    } else if (then == QLatin1String("close, No")) {
        m_f->prompts.saveAnswers.push_back(Answer::No);
        QVERIFY(form.close());
    } else if (then == QLatin1String("undo")) {
        form.Memo1->undo();
        QVERIFY(!form.textEdited());
    }
    // For the other actions the result must be right at once. After an undo it is checked only
    // when the delay has passed.
    if (then != QLatin1String("undo"))
        QCOMPARE(QFileInfo::exists(form.copyFileName()), stays);
    // Nothing brings it back later.
    waitPastCopyDelay();
    QCOMPARE(QFileInfo::exists(form.copyFileName()), stays);
}

void RecoveryTest::copyHoldsWhatSaveAsWrites_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("charset");

    QTest::newRow("UTF-8 page") << QByteArray("<p>caf\xc3\xa9 \xe2\x82\xac</p>")
                                << QStringLiteral(" \u00e9t\u00e9") << QByteArray("UTF-8");
    // 0xE9 is é in windows-1252, while 0x81 is a byte that code page leaves unassigned. It must
    // come out in the copy just as Save As writes it.
    QTest::newRow("windows-1252 page, a stray byte")
        << QByteArray("<meta charset=windows-1252><p>caf\xe9 \x81</p>")
        << QStringLiteral(" \u00e9t\u00e9") << QByteArray("windows-1252");
    // Save As offers UTF-8 for such a text; the copy takes that offer, losing nothing.
    QTest::newRow("typed character its character set cannot store")
        << QByteArray("<meta charset=windows-1252><p>caf\xe9</p>") << QStringLiteral(" \u0416")
        << QByteArray("UTF-8");
}

void RecoveryTest::copyHoldsWhatSaveAsWrites()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, typed);
    QFETCH(QByteArray, charset);
    QVERIFY(m_f->start());
    TMainForm &form = *m_f->form;
    const QString pageFile = m_f->path(QStringLiteral("page.htm"));
    QVERIFY(FormFixture::writeAll(pageFile, page));
    form.runGuarded([&] { form.loadDocument(pageFile); });
    // The name is handed over as encoded bytes, the form in which the copy is expected to hold it
    // further down.
    form.setCurrentFile(QFile::encodeName(pageFile));
    type(typed);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(form.copyFileName()), 10000);
    // Read before Save As runs, because saving removes the copy.
    const std::optional<vorlin::recovery::Copy> copy = copyIn(form.copyFileName());
    QVERIFY(copy);

    // Needed for the row with the Cyrillic letter, where Save As asks about UTF-8. Agreeing makes
    // the saved file comparable with the copy.
    m_f->prompts.utf8Answers.push_back(true);
    m_f->saveAs();
    QCOMPARE(copy->text, FormFixture::readAll(m_f->path(QStringLiteral("saved.txt"))));
    QCOMPARE(copy->charset, charset);
    QCOMPARE(copy->pageName, QFile::encodeName(pageFile));
}

void RecoveryTest::endWithoutLeaveKeepsText_data()
{
    QTest::addColumn<int>("signal"); // 0: the session ends without leave to ask
    QTest::newRow("session ended without leave to ask") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void RecoveryTest::endWithoutLeaveKeepsText()
{
    QFETCH(int, signal);
    QVERIFY(m_f->start());
    TMainForm &form = *m_f->form;
    // Has to be set up and tied to the form before the signal is raised, since the default action
    // of all three signals is to end the process, and the test with it.
    EndSignals endSignals;
    form.endOn(endSignals);
    type(QStringLiteral("typed just now"));

    // At once, not after the delay: the program ends right after.
    if (signal == 0) {
        QVERIFY(form.commitSession(false));
    } else {
        ::raise(signal);
        // A signal is dealt with by way of the event loop, so the test waits for the settings
        // file. The copy is then checked without a further wait, so it has to be there by that
        // time.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_f->iniPath()), 10000);
    }
    QVERIFY(QFileInfo::exists(form.copyFileName()));
    QVERIFY(copyIn(form.copyFileName())->text.endsWith("typed just now"));
    QVERIFY(QFileInfo::exists(m_f->iniPath()));

    // The end that follows asks nothing and leaves the copy for the next start.
    QEvent quit(QEvent::Quit);
    // Stands for the program being told to quit. The window must close on it without the save
    // question, although its text is still unsaved.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QVERIFY(!form.isVisible());
    QCOMPARE(m_f->prompts.kinds(), QStringList());
    QVERIFY(QFileInfo::exists(form.copyFileName()));
}

void RecoveryTest::leftCopyIsOffered_data()
{
    QTest::addColumn<Recovery>("answer");
    QTest::newRow("Show the text") << Recovery::Show;
    QTest::newRow("Discard") << Recovery::Discard;
    QTest::newRow("Keep for later") << Recovery::Later;
}

void RecoveryTest::leftCopyIsOffered()
{
    QFETCH(Recovery, answer);
    // 0xFF never occurs in UTF-8, so this page name survives only if it is kept as bytes all the
    // way. The text below has a two-byte character and a CR LF pair, which must not be changed
    // either.
    const QByteArray page = "/pages/left\xff.htm";
    const QByteArray text = "left \xc3\xa9 text\r\nsecond line";
    const QString left = leaveCopy(m_f->copyFolder(), text, page);
    QVERIFY(!left.isEmpty());
    m_f->prompts.recoveryAnswers.push_back(answer);
    QVERIFY(m_f->start());
    TMainForm &form = *m_f->form;
    // The offer comes only once the event loop runs after the start, so it is polled for.
    QTRY_COMPARE(m_f->prompts.count(QStringLiteral("recover")), 1);

    const ScriptedPrompts::Asked &asked = *m_f->prompts.last(QStringLiteral("recover"));
    QCOMPARE(asked.caption, applicationTitle(QCoreApplication::applicationFilePath()));
    QVERIFY2(asked.message.contains(QFile::decodeName(page)), qPrintable(asked.message));
    QVERIFY2(asked.message.contains(QString::number(QDate::currentDate().year())),
             qPrintable(asked.message));
    QCOMPARE(asked.topLeft,
             TMainForm::messagePosition(QRect(form.Left(), form.Top(), form.Width(), form.Height()),
                                        150, 50));

    // Show and Discard both use the left file up; Later alone keeps it.
    QCOMPARE(QFileInfo::exists(left), answer == Recovery::Later);
    if (answer == Recovery::Later) {
        // Offered again at the next start.
        QCOMPARE(vorlin::recovery::takeLeftCopies(m_f->copyFolder()).size(), size_t(1));
        return;
    }
    if (answer == Recovery::Discard) {
        QVERIFY(!form.textEdited());
        // The folder must be quite empty: the left copy is gone, and this window, having no
        // unsaved text, has written none.
        QCOMPARE(QDir(m_f->copyFolder()).entryList(QDir::Files), QStringList());
        return;
    }
    // Shown as unsaved text of its page, byte for byte, and kept in this window's copy.
    QCOMPARE(QByteArray::fromStdString(form.Memo1->bytes()), text);
    QVERIFY(form.textEdited());
    QCOMPARE(form.currentFileName(), page);
    QCOMPARE(form.StatusBar1Panel->text(), QFile::decodeName(page));
    // Position 2 is what leaveCopy stored as the cursor.
    QCOMPARE(form.Memo1->textCursor().position(), 2);
    // Checked without a wait: the left file is already gone, so the text must be in this window's
    // own copy by now, or a crash would lose it.
    QCOMPARE(copyIn(form.copyFileName())->text, text);
    m_f->prompts.saveAnswers.push_back(Answer::Cancel);
    QVERIFY(!form.close());
    QCOMPARE(m_f->prompts.kinds(), (QStringList{"recover", "save"}));
}

void RecoveryTest::severalCopiesOneAfterAnother()
{
    const QString older = leaveCopy(m_f->copyFolder(), "older", "/pages/older.htm");
    // Sets the two copies apart in time, as the older one is expected to be offered first.
    QTest::qWait(20);
    const QString newer = leaveCopy(m_f->copyFolder(), "newer", "/pages/newer.htm");
    m_f->prompts.recoveryAnswers = {Recovery::Show, Recovery::Show};
    // The first one shown is unsaved text: showing the next asks about it first.
    m_f->prompts.saveAnswers.push_back(Answer::No);
    QVERIFY(m_f->start());
    QTRY_COMPARE(m_f->prompts.count(QStringLiteral("recover")), 2);
    // The save question comes after the second offer: it is asked only when the user wants to see
    // the next text, and No then gives up the older one.
    QCOMPARE(m_f->prompts.kinds(), (QStringList{"recover", "recover", "save"}));
    QVERIFY(m_f->prompts.asked[0].message.contains(QStringLiteral("older.htm")));
    QVERIFY(m_f->prompts.asked[1].message.contains(QStringLiteral("newer.htm")));
    QCOMPARE(m_f->form->Memo1->bytes(), std::string("newer"));
    QVERIFY(!QFileInfo::exists(older) && !QFileInfo::exists(newer));
}

void RecoveryTest::runningWindowsCopyIsNotOffered()
{
    // Lives until the end of the test, unlike the one in leaveCopy, so its file counts as that of
    // a window still running.
    vorlin::recovery::OwnCopy running(m_f->copyFolder());
    vorlin::recovery::Copy kept;
    kept.text = "still in use";
    QVERIFY(running.keepNow(kept));
    QVERIFY(m_f->start());
    // Something that must not happen cannot be polled for, so the event loop gets a fixed time in
    // which an offer would have appeared.
    QTest::qWait(200);
    QCOMPARE(m_f->prompts.count(QStringLiteral("recover")), 0);
    QCOMPARE(copyIn(running.fileName())->text, QByteArray("still in use"));
}

QTEST_MAIN(RecoveryTest)
#include "RecoveryTest.moc"
