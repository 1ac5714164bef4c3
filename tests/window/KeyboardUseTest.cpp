// The window by keyboard alone: the typing starts in the text, and every command of the
// menus and the toolbar is reached through the menus' access keys.

#include "FormFixture.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace {

using Keys = QList<QKeyCombination>;

// Presses each key where the keyboard's input goes: an open menu, else the window's focus.
void press(TMainForm &form, const Keys &keys)
{
    // The target is looked up anew for each key, because a key can change it: Alt+F opens a menu,
    // and the O that follows must go to that popup and not to the text.
    for (const QKeyCombination key : keys) {
        QWidget *target = QApplication::activePopupWidget();
        // With no focus widget at all the form itself takes the key, so keyClick never gets a null
        // target.
        if (!target)
            target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    }
}

} // namespace

class KeyboardUseTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typingStartsInTheText();
    void everyCommandByKeyboard_data();
    void everyCommandByKeyboard();

private:
    // Built in init() and destroyed in cleanup(), so each data row starts with a new window,
    // script and temporary folder, and a toolbar switched by one row does not reach the next.
    std::unique_ptr<FormFixture> m_f;
};

void KeyboardUseTest::init()
{
    m_f = std::make_unique<FormFixture>();
    QVERIFY(m_f->start());
    // Qt reports a focus widget only while a window of the application is active, and both tests
    // rely on it.
    QVERIFY(QTest::qWaitForWindowActive(m_f->form.get()));
}

void KeyboardUseTest::cleanup()
{
    // A row that fails midway can leave a menu open, and press() in the next row would send its
    // first key there. It is closed while the form still exists.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    m_f.reset();
}

void KeyboardUseTest::typingStartsInTheText()
{
    TMainForm &form = *m_f->form;
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.Memo1));
    form.Memo1->setBytes("");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    QCOMPARE(form.Memo1->bytes(), std::string("typed"));
    // The toolbar's buttons take no focus: Tab has nowhere else to go, and is no text.
    for (QToolButton *button :
         {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3, form.SpeedButton4})
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void KeyboardUseTest::everyCommandByKeyboard_data()
{
    QTest::addColumn<Keys>("keys");
    // What the command shows: a prompt's kind, or "closed", "selected all", "toolbar".
    QTest::addColumn<QString>("outcome");

    // Items without an access key are reached with Up, which in a menu just opened goes to the
    // last item. Those rows hold only while Select All and the toolbar item stay last in their
    // menus.
    const auto alt = [](Qt::Key key) { return QKeyCombination(Qt::AltModifier, key); };
    const QKeyCombination up(Qt::Key_Up);
    const QKeyCombination enter(Qt::Key_Return);
    // The toolbar's buttons perform these same items.
    QTest::newRow("File > Open... (Open New File)")
        << Keys{alt(Qt::Key_F), Qt::Key_O} << QStringLiteral("open");
    QTest::newRow("File > Save As... (Save File)")
        << Keys{alt(Qt::Key_F), Qt::Key_A} << QStringLiteral("saveFile");
    QTest::newRow("File > Print... (Print File)")
        << Keys{alt(Qt::Key_F), Qt::Key_P} << QStringLiteral("print");
    QTest::newRow("File > Exit (Close Vorlin)")
        << Keys{alt(Qt::Key_F), Qt::Key_X} << QStringLiteral("closed");
    QTest::newRow("Edit > Select All, the one item without an access key")
        << Keys{alt(Qt::Key_E), up, enter} << QStringLiteral("selected all");
    // Cut needs a selection, so the row selects everything first and then opens the Edit menu a
    // second time.
    QTest::newRow("Edit > Cut") << Keys{alt(Qt::Key_E), up, enter, alt(Qt::Key_E), Qt::Key_T}
                                << QStringLiteral("cut");
    QTest::newRow("Options > Font...") << Keys{alt(Qt::Key_O), Qt::Key_F} << QStringLiteral("font");
    QTest::newRow("Options > 'Classic'  Toolbar, without an access key")
        << Keys{alt(Qt::Key_O), up, enter} << QStringLiteral("toolbar");
    QTest::newRow("Help > About...") << Keys{alt(Qt::Key_H), Qt::Key_A} << QStringLiteral("modal");
}

void KeyboardUseTest::everyCommandByKeyboard()
{
    QFETCH(Keys, keys);
    QFETCH(QString, outcome);

    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    form.Memo1->setBytes("Some text");
    // Text that counts as saved keeps a question about unsaved changes out of the Open and Exit
    // rows.
    m_f->saveAs();
    // Every row queues an answer for each kind of dialog, though its keys open at most one. None
    // of them picks a file or a font or agrees to print, so the command ends at its prompt.
    prompts.openAnswers.push_back(std::nullopt);
    prompts.saveFileAnswers.push_back(std::nullopt);
    prompts.printAnswers.push_back(false);
    prompts.fontAnswers.push_back(std::nullopt);
    // Read before the keys are pressed, since the toolbar row expects the opposite of whatever the
    // window started with.
    const bool flat = form.FlatToolbar;
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.Memo1));

    press(form, keys);

    if (outcome == QLatin1String("closed")) {
        QTRY_VERIFY(!form.isVisible());
    } else if (outcome == QLatin1String("selected all")) {
        QTRY_COMPARE(form.Memo1->textCursor().selectedText(), QStringLiteral("Some text"));
    } else if (outcome == QLatin1String("cut")) {
        QTRY_COMPARE(form.Memo1->bytes(), std::string());
    } else if (outcome == QLatin1String("toolbar")) {
        QTRY_COMPARE(form.FlatToolbar, !flat);
        QCOMPARE(form.SpeedButton1->autoRaise(), !flat);
    } else {
        // The whole list is compared, so a second prompt fails the row just as a missing one does.
        QTRY_COMPARE(prompts.kinds(), QStringList{outcome});
    }
    QVERIFY(!QApplication::activePopupWidget());
}

QTEST_MAIN(KeyboardUseTest)
#include "KeyboardUseTest.moc"
