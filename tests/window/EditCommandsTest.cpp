// The Edit menu and its shortcuts, the File menu's enabling as the text changes, the
// font command and the toolbar style.

#include "ScriptedPrompts.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

namespace {

enum class Clip
{
    Text,
    ImageOnly,
    Empty
};

void setClipboard(Clip kind, const QString &text = QStringLiteral("old"))
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    switch (kind) {
    case Clip::Text:
        clipboard->setText(text);
        break;
    case Clip::ImageOnly: {
        auto *data = new QMimeData;
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        clipboard->setMimeData(data);
        break;
    }
    case Clip::Empty:
        clipboard->clear();
        break;
    }
}

// The clipboard's text, or a null string when it holds no text.
QString clipboardText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

void setContent(TMainForm &form, const QByteArray &bytes, int selStart = 0, int selLength = 0)
{
    form.Memo1->setBytes(bytes.toStdString());
    QTextCursor cursor = form.Memo1->textCursor();
    cursor.setPosition(selStart);
    cursor.setPosition(selStart + selLength, QTextCursor::KeepAnchor);
    form.Memo1->setTextCursor(cursor);
}

QByteArray content(const TMainForm &form)
{
    return QByteArray::fromStdString(form.Memo1->bytes());
}

// Opens a menu as the user does, which runs its refresh, and closes it again.
void openMenu(QMenu *menu)
{
    menu->popup(QPoint(0, 0));
    menu->hide();
}

QList<bool> fileStates(const TMainForm &form)
{
    return {form.Save1->isEnabled(), form.print1->isEnabled(), form.SpeedButton2->isEnabled(),
            form.SpeedButton3->isEnabled()};
}

QList<bool> toolbarFlatness(const TMainForm &form)
{
    return {form.SpeedButton1->autoRaise(), form.SpeedButton2->autoRaise(),
            form.SpeedButton3->autoRaise(), form.SpeedButton4->autoRaise()};
}

bool showActive(TMainForm &form)
{
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    form.Memo1->setFocus();
    return QTest::qWaitFor([&form] { return form.Memo1->hasFocus(); });
}

} // namespace

class EditCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { setClipboard(Clip::Empty); }

    void menusEnableWhatCanAct_data();
    void menusEnableWhatCanAct();
    void shortcutRefreshesThenActsOnlyWhenEnabled_data();
    void shortcutRefreshesThenActsOnlyWhenEnabled();
    void tabIsNeverText_data();
    void tabIsNeverText();
    void copyAndCutPutTheExactPlainText_data();
    void copyAndCutPutTheExactPlainText();
    void pasteTakesTheClipboardText_data();
    void pasteTakesTheClipboardText();
    void saveAndPrintFollowTypedText();
    void fontTakesNameAndSizeOnly_data();
    void fontTakesNameAndSizeOnly();
    void toolbarStyleToggles();
    void toolbarStyleRestoredAtStartup_data();
    void toolbarStyleRestoredAtStartup();
};

void EditCommandsTest::menusEnableWhatCanAct_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<Clip>("clipboard");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<bool>("hasSelection");
    QTest::addColumn<bool>("canPaste");

    QTest::newRow("empty area, empty clipboard")
        << QByteArray() << 0 << 0 << Clip::Empty << false << false << false;
    QTest::newRow("empty area, text on clipboard")
        << QByteArray() << 0 << 0 << Clip::Text << false << false << true;
    QTest::newRow("text, no selection, text on clipboard")
        << QByteArray("Hello\r\nWorld") << 3 << 0 << Clip::Text << true << false << true;
    QTest::newRow("text, selection, image on clipboard")
        << QByteArray("Hello\r\nWorld") << 2 << 6 << Clip::ImageOnly << true << true << false;
    QTest::newRow("text, selection, empty clipboard")
        << QByteArray("Hello") << 0 << 5 << Clip::Empty << true << true << false;
    QTest::newRow("one empty line before the end counts as text")
        << QByteArray("\r\n") << 0 << 0 << Clip::Empty << true << false << false;
    QTest::newRow("a single blank counts as text")
        << QByteArray(" ") << 0 << 0 << Clip::Empty << true << false << false;
    QTest::newRow("a NUL first leaves nothing to show")
        << QByteArray("\0text", 5) << 0 << 0 << Clip::Empty << false << false << false;
}

void EditCommandsTest::menusEnableWhatCanAct()
{
    QFETCH(QByteArray, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(Clip, clipboard);
    QFETCH(bool, hasText);
    QFETCH(bool, hasSelection);
    QFETCH(bool, canPaste);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    setContent(form, text, selStart, selLength);
    setClipboard(clipboard);
    // Stale states, the opposite of what opening the menus must show.
    for (QAction *action : {form.Save1, form.print1})
        action->setEnabled(!hasText);
    form.SpeedButton2->setEnabled(!hasText);
    form.SpeedButton3->setEnabled(!hasText);
    for (QAction *action : {form.Cut1, form.Copy1, form.Delete1})
        action->setEnabled(!hasSelection);
    form.Paste1->setEnabled(!canPaste);
    form.SelectAll1->setEnabled(!hasText);

    openMenu(form.File1);
    QCOMPARE(fileStates(form), QList<bool>(4, hasText));

    openMenu(form.Edit1);
    QCOMPARE(form.Cut1->isEnabled(), hasSelection);
    QCOMPARE(form.Copy1->isEnabled(), hasSelection);
    QCOMPARE(form.Delete1->isEnabled(), hasSelection);
    QCOMPARE(form.Paste1->isEnabled(), canPaste);
    QCOMPARE(form.SelectAll1->isEnabled(), hasText);
}

void EditCommandsTest::shortcutRefreshesThenActsOnlyWhenEnabled_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<Clip>("clipboard");
    QTest::addColumn<bool>("staleEnabled");
    QTest::addColumn<QByteArray>("textAfter");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<int>("commandsRun");

    // The text is "Hello World"; the clipboard holds "old" unless it holds an image.
    QTest::newRow("Ctrl+X, selection, item stale disabled")
        << int(Qt::Key_X) << false << 0 << 5 << Clip::Text << false << QByteArray(" World")
        << "Hello" << 1;
    QTest::newRow("Ctrl+X, no selection, item stale enabled")
        << int(Qt::Key_X) << false << 3 << 0 << Clip::Text << true << QByteArray("Hello World")
        << "old" << 0;
    QTest::newRow("Ctrl+C, selection, item stale disabled")
        << int(Qt::Key_C) << false << 6 << 5 << Clip::Text << false << QByteArray("Hello World")
        << "World" << 1;
    QTest::newRow("Ctrl+C, no selection, item stale enabled")
        << int(Qt::Key_C) << false << 3 << 0 << Clip::Text << true << QByteArray("Hello World")
        << "old" << 0;
    QTest::newRow("Ctrl+V, text on clipboard, item stale disabled")
        << int(Qt::Key_V) << false << 0 << 5 << Clip::Text << false << QByteArray("old World")
        << "old" << 1;
    QTest::newRow("Ctrl+V, image on clipboard, item stale enabled")
        << int(Qt::Key_V) << false << 0 << 5 << Clip::ImageOnly << true << QByteArray("Hello World")
        << QString() << 0;
    QTest::newRow("Ctrl+Del, selection, item stale disabled")
        << int(Qt::Key_Delete) << false << 5 << 6 << Clip::Text << false << QByteArray("Hello")
        << "old" << 1;
    QTest::newRow("Ctrl+Del, no selection, item stale enabled: no word is deleted")
        << int(Qt::Key_Delete) << false << 0 << 0 << Clip::Text << true << QByteArray("Hello World")
        << "old" << 0;
    QTest::newRow("Ctrl+Del on the keypad, selection")
        << int(Qt::Key_Delete) << true << 0 << 6 << Clip::Text << false << QByteArray("World")
        << "old" << 1;
}

void EditCommandsTest::shortcutRefreshesThenActsOnlyWhenEnabled()
{
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(Clip, clipboard);
    QFETCH(bool, staleEnabled);
    QFETCH(QByteArray, textAfter);
    QFETCH(QString, clipboardAfter);
    QFETCH(int, commandsRun);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QVERIFY(showActive(form));
    setContent(form, "Hello World", selStart, selLength);
    setClipboard(clipboard);
    QAction *item = key == Qt::Key_X   ? form.Cut1
                    : key == Qt::Key_C ? form.Copy1
                    : key == Qt::Key_V ? form.Paste1
                                       : form.Delete1;
    item->setEnabled(staleEnabled);
    QSignalSpy triggered(item, &QAction::triggered);

    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    if (keypad)
        modifiers |= Qt::KeypadModifier;
    QTest::keyClick(form.Memo1, Qt::Key(key), modifiers);

    QCOMPARE(content(form), textAfter);
    QCOMPARE(clipboardText(), clipboardAfter);
    QCOMPARE(triggered.count(), commandsRun);
    QVERIFY(prompts.asked.empty());
}

void EditCommandsTest::tabIsNeverText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("selLength");

    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 0;
    QTest::newRow("Tab over a selection") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 3;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 0;
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 0;
}

void EditCommandsTest::tabIsNeverText()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, selLength);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QVERIFY(showActive(form));
    setContent(form, "Hello World", 2, selLength);
    QTest::keyClick(form.Memo1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(content(form), QByteArray("Hello World"));
    // The text area still takes every other key.
    QTest::keyClick(form.Memo1, Qt::Key_X);
    QCOMPARE(content(form).count('x'), 1);
    QVERIFY(!content(form).contains('\t'));
}

void EditCommandsTest::copyAndCutPutTheExactPlainText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<QByteArray>("textAfter");

    const QByteArray special("a\xC2\xA0"
                             "b\xE2\x80\xA8"
                             "c");
    const QString specialText = QStringLiteral("a\u00A0b\u2028c");
    QTest::newRow("copy keeps no-break space and line separator")
        << special << false << specialText << special;
    QTest::newRow("cut keeps no-break space and line separator")
        << special << true << specialText << QByteArray();
    QTest::newRow("copy across a line break")
        << QByteArray("one\r\ntwo") << false << QStringLiteral("one\ntwo")
        << QByteArray("one\r\ntwo");
    QTest::newRow("copy from a windows-1252 page")
        << QByteArray("caf\xE9 \x80\xA0") << false << QStringLiteral("caf\u00E9 \u20AC\u00A0")
        << QByteArray("caf\xE9 \x80\xA0");
}

void EditCommandsTest::copyAndCutPutTheExactPlainText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cut);
    QFETCH(QString, clipboardAfter);
    QFETCH(QByteArray, textAfter);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    setContent(form, bytes);
    openMenu(form.Edit1);
    form.SelectAll1->trigger();
    openMenu(form.Edit1);
    (cut ? form.Cut1 : form.Copy1)->trigger();

    QCOMPARE(clipboardText(), clipboardAfter);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(),
             QStringList{QStringLiteral("text/plain")});
    QCOMPARE(content(form), textAfter);
}

void EditCommandsTest::pasteTakesTheClipboardText_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("textAfter");

    // The selection is always the page's second to fifth byte.
    QTest::newRow("replaces the selection")
        << QByteArray("[old]") << QStringLiteral("new") << QByteArray("[new]");
    QTest::newRow("ends at a NUL")
        << QByteArray("[old]") << QString::fromUtf8("ab\0cd", 5) << QByteArray("[ab]");
    QTest::newRow("line breaks become CR LF")
        << QByteArray("[old]") << QStringLiteral("1\r\n2\r3\n4")
        << QByteArray("[1\r\n2\r\n3\r\n4]");
    QTest::newRow("into a windows-1252 page, in its character set")
        << QByteArray("[ol\xA0]") << QStringLiteral("\u00E9\u20AC") << QByteArray("[\xE9\x80]");
}

void EditCommandsTest::pasteTakesTheClipboardText()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, textAfter);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    setContent(form, page, 1, 3);
    setClipboard(Clip::Text, clipboard);
    openMenu(form.Edit1);
    QVERIFY(form.Paste1->isEnabled());
    form.Paste1->trigger();
    QCOMPARE(content(form), textAfter);
}

void EditCommandsTest::saveAndPrintFollowTypedText()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QVERIFY(showActive(form));
    setContent(form, "x");
    setContent(form, QByteArray());
    QCOMPARE(fileStates(form), QList<bool>(4, false));

    QTest::keyClick(form.Memo1, Qt::Key_A);
    QCOMPARE(fileStates(form), QList<bool>(4, true));
    QTest::keyClick(form.Memo1, Qt::Key_Backspace);
    QCOMPARE(fileStates(form), QList<bool>(4, false));

    QTest::keyClicks(form.Memo1, QStringLiteral("typed"));
    QCOMPARE(fileStates(form), QList<bool>(4, true));
    openMenu(form.Edit1);
    form.SelectAll1->trigger();
    openMenu(form.Edit1);
    form.Delete1->trigger();
    QCOMPARE(content(form), QByteArray());
    QCOMPARE(fileStates(form), QList<bool>(4, false));
    QVERIFY(prompts.asked.empty());
}

void EditCommandsTest::fontTakesNameAndSizeOnly_data()
{
    QTest::addColumn<std::optional<QFont>>("answer");
    QTest::addColumn<QString>("familyAfter");
    QTest::addColumn<int>("sizeAfter");

    QFont other(QStringLiteral("DejaVu Sans Mono"), 14, QFont::Bold, true);
    other.setStrikeOut(true);
    // The face fontconfig shows for "Courier New", which is all the dialog can offer.
    const QString shown = QFontInfo(QFont(QStringLiteral("Courier New"), 9)).family();

    QTest::newRow("another face confirmed")
        << std::optional<QFont>(other) << QStringLiteral("DejaVu Sans Mono") << 14;
    QTest::newRow("the shown face confirmed keeps the stored name")
        << std::optional<QFont>(QFont(shown, 12)) << QStringLiteral("Courier New") << 12;
    QTest::newRow("cancelled") << std::optional<QFont>() << QStringLiteral("Courier New") << 9;
}

void EditCommandsTest::fontTakesNameAndSizeOnly()
{
    QFETCH(std::optional<QFont>, answer);
    QFETCH(QString, familyAfter);
    QFETCH(int, sizeAfter);

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QFont font = form.Memo1->font();
    font.setFamily(QStringLiteral("Courier New"));
    font.setPointSize(9);
    font.setUnderline(true);
    form.Memo1->setFont(font);

    prompts.fontAnswers.push_back(answer);
    form.Font1->trigger();

    // The dialog opens on the face and size the text area shows, a face it can select.
    QCOMPARE(int(prompts.fontsOffered.size()), 1);
    const QFont offered = prompts.fontsOffered[0];
    QCOMPARE(offered.family(), QFontInfo(font).family());
    QVERIFY2(QFontDatabase::families().contains(offered.family()), qPrintable(offered.family()));
    QCOMPARE(offered.pointSize(), 9);

    const QFont after = form.Memo1->font();
    QCOMPARE(after.family(), familyAfter);
    QCOMPARE(after.pointSize(), sizeAfter);
    // Style and decoration stay the text area's own.
    QVERIFY(!after.bold());
    QVERIFY(!after.italic());
    QVERIFY(!after.strikeOut());
    QVERIFY(after.underline());
}

void EditCommandsTest::toolbarStyleToggles()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.FormCreate();
    QVERIFY(!form.FlatToolbar);
    QVERIFY(form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, false));

    form.ClassicToolbar1->trigger();
    QVERIFY(form.FlatToolbar);
    QVERIFY(!form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, true));

    form.ClassicToolbar1->trigger();
    QVERIFY(!form.FlatToolbar);
    QVERIFY(form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, false));
}

void EditCommandsTest::toolbarStyleRestoredAtStartup_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("flat");

    QTest::newRow("no settings file") << QByteArray() << false;
    QTest::newRow("Toolbar=0") << QByteArray("[Vorlin]\r\nToolbar=0\r\n") << false;
    QTest::newRow("Toolbar=1") << QByteArray("[Vorlin]\r\nToolbar=1\r\n") << true;
    QTest::newRow("Toolbar=2 counts as flat") << QByteArray("[Vorlin]\r\nToolbar=2\r\n") << true;
}

void EditCommandsTest::toolbarStyleRestoredAtStartup()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, flat);

    // Where start-up looks for the settings file of this program.
    QString iniPath;
    {
        ScriptedPrompts prompts;
        TMainForm probe(prompts);
        probe.FormCreate();
        iniPath = probe.IniPath;
    }
    if (!iniPath.isEmpty()) {
        // Only ever a file beside this test program, never a user's own settings.
        if (QFileInfo(iniPath).absolutePath() != QCoreApplication::applicationDirPath())
            QSKIP("the settings file is not beside the test program");
        QFile::remove(iniPath);
    }
    const auto removeSettings = qScopeGuard([&iniPath] {
        if (!iniPath.isEmpty())
            QFile::remove(iniPath);
    });
    if (!settings.isNull()) {
        if (iniPath.isEmpty())
            QSKIP("this build reads no settings file at start-up");
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(settings), settings.size());
        file.close();
    }

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.FormCreate();
    QCOMPARE(form.FlatToolbar, flat);
    QCOMPARE(form.ClassicToolbar1->isChecked(), !flat);
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, flat));
}

QTEST_MAIN(EditCommandsTest)
#include "EditCommandsTest.moc"
