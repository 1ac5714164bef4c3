// The Edit menu and its shortcuts, the File menu's enabling as the text changes, the
// font command and the toolbar style; stray bytes carried by Cut, Copy, Paste and drags.

#include "FormFixture.h"
#include "ScriptedPrompts.h"
#include "XServer.h"
#include "common/TestFiles.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <memory>

namespace {

// Each test builds the main form, puts text and a selection into its text area, drives it by menu,
// key or drag, and then compares enabled flags, clipboard text or exact bytes. The helpers before
// the test class set up and read back that state, and the _data functions feed the test of the
// same name one row at a time. The clipboard is shared by the whole process, so it is emptied
// before each row. A menu has to be opened before its actions are triggered, because opening is
// what brings their enabled state up to date. The stray-byte tests go further and work through
// files or separate processes, since only bytes can show that nothing was replaced on the way.
enum class Clip
{
    Text,
    ImageOnly,
    Empty
};

// `text` matters only for Clip::Text. The default "old" lets a row see that a command which must
// not run left the clipboard as it was.
void setClipboard(Clip kind, const QString &text = QStringLiteral("old"))
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    switch (kind) {
    case Clip::Text:
        clipboard->setText(text);
        break;
    case Clip::ImageOnly: {
        // setMimeData() hands the object over to the clipboard, so it is not deleted here.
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
    // The clipboard owns this object; the pointer is only good until the contents change, so the
    // text is copied out at once.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

// Selection values are document positions, where a line break counts as one although it is two
// bytes: in "Hello\r\nWorld", start 2 and length 6 select "llo", the break and "Wo".
void setContent(TMainForm &form, const QByteArray &bytes, int selStart = 0, int selLength = 0)
{
    form.Memo1->setBytes(bytes.toStdString());
    // textCursor() returns a copy taken after the new text is in; the selection takes effect only
    // when the copy is set back below.
    QTextCursor cursor = form.Memo1->textCursor();
    cursor.setPosition(selStart);
    // KeepAnchor leaves the anchor at selStart, so a length of 0 gives a plain caret and no
    // selection.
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
    // popup() returns at once, where exec() would wait for a choice. The states set on opening
    // outlast the hide(), so tests can read or trigger the actions afterwards.
    menu->popup(QPoint(0, 0));
    menu->hide();
}

// The two menu items and two toolbar buttons have to agree, so tests compare the list with four
// equal values.
QList<bool> fileStates(const TMainForm &form)
{
    return {form.Save1->isEnabled(), form.print1->isEnabled(), form.SpeedButton2->isEnabled(),
            form.SpeedButton3->isEnabled()};
}

// A button with autoRaise draws its frame only under the mouse, which is the flat style.
QList<bool> toolbarFlatness(const TMainForm &form)
{
    return {form.SpeedButton1->autoRaise(), form.SpeedButton2->autoRaise(),
            form.SpeedButton3->autoRaise(), form.SpeedButton4->autoRaise()};
}

// Shortcuts fire only in the active window, so tests that rely on keys call this first and check
// the result; false means activation or focus did not come in time.
bool showActive(TMainForm &form)
{
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    // hasFocus() is true only in an active window, so focus is asked for after activation and then
    // waited for.
    form.Memo1->setFocus();
    return QTest::qWaitFor([&form] { return form.Memo1->hasFocus(); });
}

// How a line travels within the window.
enum class Move
{
    CutPaste,
    CopyPaste,
    Drag // a copy: Qt removes the source of a moving drag only for a drag it started itself
};

// The page's head, then its body inside a paragraph; stripped, the body stands between two
// line breaks, so that line 1 is the body's first line.
QByteArray page(const QByteArray &charset, const QByteArray &body)
{
    return "<html><head><meta charset=\"" + charset + "\"><title></title></head>\r\n<body><p>" +
           body + "</p></body></html>\r\n";
}

// Gives a caret before the first character of the line, without a selection; the line has to
// exist.
QTextCursor atLine(const ByteTextEdit &edit, int line)
{
    return QTextCursor(edit.document()->findBlockByNumber(line));
}

// The whole of line `line`, counted from 0, with its line break.
void selectLine(ByteTextEdit &edit, int line)
{
    QTextCursor cursor = atLine(edit, line);
    // NextBlock lands at the start of the following line, which takes in the break. On the last
    // line there is nowhere to go, and the selection would be empty.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

// The text area's own drag data for its selection, as it gives it to a drag it starts.
std::unique_ptr<QMimeData> dragData(const ByteTextEdit &edit)
{
    // The method is protected. The using-declaration makes its name reachable, while the member
    // pointer still belongs to the base class, so it can be applied to any ByteTextEdit and no
    // Open object is ever made. The call is virtual as usual.
    struct Open : ByteTextEdit
    {
        using ByteTextEdit::createMimeDataFromSelection;
    };
    // The caller owns the returned data, hence the unique_ptr; it has to outlive the drop that
    // reads it.
    return std::unique_ptr<QMimeData>((edit.*&Open::createMimeDataFromSelection)());
}

// Drops `data` at the start of line `line`, as a copy: enter, move and drop, as Qt delivers them.
bool dropAtLine(ByteTextEdit &edit, const QMimeData &data, int line)
{
    // cursorRect() is in viewport coordinates, which is why the events go to the viewport and not
    // to the edit itself.
    const QPoint at = edit.cursorRect(atLine(edit, line)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit.viewport(), &move);
    // A real drag does not drop where its last move was refused, so no drop is sent then either.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit.viewport(), &drop);
    return drop.isAccepted();
}

// What another process receives from the clipboard: each format's bytes, nothing else.
void passClipboardThroughBytes()
{
    // `held` belongs to the clipboard and dies when the new data is set, so every format is copied
    // before the swap.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *held = clipboard->mimeData();
    auto *received = new QMimeData;
    // Reading each format as raw bytes leaves behind whatever lives only in the original object,
    // such as a QMimeData subclass, so a paste cannot lean on it.
    for (const QString &format : held->formats())
        received->setData(format, held->data(format));
    clipboard->setMimeData(received);
}

} // namespace

// Qt Test finds the tests through the private slots and runs each one once per row of its _data
// function, or just once if it has none.
class EditCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every row. Without it, text left by an earlier row would enable Paste in a later
    // one.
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
    void strayBytesTravelWithTheirLine_data();
    void strayBytesTravelWithTheirLine();
    void strayBytesBetweenWindows_data();
    void strayBytesBetweenWindows();
    void strayBytesBetweenProcesses();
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
    // The last three columns are the expected states: hasText for the File states and Select All,
    // hasSelection for Cut, Copy and Delete, canPaste for Paste.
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
    // The text has two empty lines and no visible character, so a check for visible characters
    // alone would fail this row.
    QTest::newRow("one empty line before the end counts as text")
        << QByteArray("\r\n") << 0 << 0 << Clip::Empty << true << false << false;
    QTest::newRow("a single blank counts as text")
        << QByteArray(" ") << 0 << 0 << Clip::Empty << true << false << false;
    // The explicit length keeps the bytes behind the NUL; without it the array would end at the
    // NUL and be empty, the same as the first rows.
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

    // Declared before the form, so it is destroyed after it; the form uses it for as long as it
    // lives. The same order holds in the other tests.
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    // Text and clipboard come before the stale states: a change of text sets the File states by
    // itself, as saveAndPrintFollowTypedText checks, and would undo them.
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

    // Checked before the Edit menu is opened, so the File menu has to put all four states right on
    // its own.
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
    // Each row starts the item in the wrong state: disabled where the command must run, enabled
    // where it must not. A shortcut that trusted the old state would fail in both directions.
    QTest::addColumn<bool>("staleEnabled");
    QTest::addColumn<QByteArray>("textAfter");
    QTest::addColumn<QString>("clipboardAfter");
    // How often the menu item fired, which tells the command from the text area's own handling of
    // the same key.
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
    // "Hello" is selected, so the pasted "old" takes its place and " World" remains.
    QTest::newRow("Ctrl+V, text on clipboard, item stale disabled")
        << int(Qt::Key_V) << false << 0 << 5 << Clip::Text << false << QByteArray("old World")
        << "old" << 1;
    // An image offers no text, so the expected clipboard text is the null string and the selected
    // "Hello" has to stay.
    QTest::newRow("Ctrl+V, image on clipboard, item stale enabled")
        << int(Qt::Key_V) << false << 0 << 5 << Clip::ImageOnly << true << QByteArray("Hello World")
        << QString() << 0;
    // Position 5 and length 6 select " World". The clipboard keeps "old" because Delete does not
    // copy what it removes.
    QTest::newRow("Ctrl+Del, selection, item stale disabled")
        << int(Qt::Key_Delete) << false << 5 << 6 << Clip::Text << false << QByteArray("Hello")
        << "old" << 1;
    // With the caret at 0, a Qt text area would by itself take Ctrl+Del as deleting to the end of
    // the word. The key has to be held back from it even though the command does not run.
    QTest::newRow("Ctrl+Del, no selection, item stale enabled: no word is deleted")
        << int(Qt::Key_Delete) << false << 0 << 0 << Clip::Text << true << QByteArray("Hello World")
        << "old" << 0;
    // The keypad key carries an extra modifier, so it is a different key combination to Qt and
    // needs its own row. "Hello " is removed and "World" remains.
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
    // Any key other than X, C and V falls through to Delete1, so a row with a new key needs its
    // own case here.
    QAction *item = key == Qt::Key_X   ? form.Cut1
                    : key == Qt::Key_C ? form.Copy1
                    : key == Qt::Key_V ? form.Paste1
                                       : form.Delete1;
    // Set last, after text, selection and clipboard, so that nothing in the set-up can correct it
    // before the key is pressed.
    item->setEnabled(staleEnabled);
    // The spy has to exist before the key press. Ctrl+C handled by the text area itself would
    // leave the right text and clipboard, but a count of 0.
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
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with a modifier.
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
    // With length 3, "llo" is selected; a Tab taken as text would replace it, so this also catches
    // a lost selection.
    setContent(form, "Hello World", 2, selLength);
    QTest::keyClick(form.Memo1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(content(form), QByteArray("Hello World"));
    // The text area still takes every other key.
    QTest::keyClick(form.Memo1, Qt::Key_X);
    // "Hello World" has no "x", so one "x" proves the key arrived. Counting it works whether the
    // selection is still there and gets replaced or not.
    QCOMPARE(content(form).count('x'), 1);
    QVERIFY(!content(form).contains('\t'));
}

void EditCommandsTest::copyAndCutPutTheExactPlainText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("clipboardAfter");
    QTest::addColumn<QByteArray>("textAfter");

    // The literal is split because a hex escape takes in every hex digit that follows: "\xA0b" in
    // one piece would read the "b" as part of the number. The two special characters are ones that
    // Qt's plain-text conversion turns into a blank and a line feed.
    const QByteArray special("a\xC2\xA0"
                             "b\xE2\x80\xA8"
                             "c");
    const QString specialText = QStringLiteral("a\u00A0b\u2028c");
    QTest::newRow("copy keeps no-break space and line separator")
        << special << false << specialText << special;
    QTest::newRow("cut keeps no-break space and line separator")
        << special << true << specialText << QByteArray();
    // The clipboard carries a break as a single line feed, while the page keeps its CR LF.
    QTest::newRow("copy across a line break")
        << QByteArray("one\r\ntwo") << false << QStringLiteral("one\ntwo")
        << QByteArray("one\r\ntwo");
    // E9 followed by a blank is not valid UTF-8, so the page is read with one character per byte:
    // E9, 80 and A0 become é, the euro sign and a no-break space.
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
    // The menu is opened twice: first so that Select All is enabled, then again because Cut and
    // Copy depend on the selection just made. Triggering a disabled action does nothing.
    openMenu(form.Edit1);
    form.SelectAll1->trigger();
    openMenu(form.Edit1);
    (cut ? form.Cut1 : form.Copy1)->trigger();

    QCOMPARE(clipboardText(), clipboardAfter);
    // Text without stray bytes has to travel as plain text alone, with no HTML and no further
    // format beside it.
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
    // The length 5 keeps the NUL and "cd" in the string, so it is the paste that has to stop after
    // "ab".
    QTest::newRow("ends at a NUL")
        << QByteArray("[old]") << QString::fromUtf8("ab\0cd", 5) << QByteArray("[ab]");
    // CR LF, a lone CR and a lone LF each count as one break, which gives four lines and not five.
    QTest::newRow("line breaks become CR LF")
        << QByteArray("[old]") << QStringLiteral("1\r\n2\r3\n4")
        << QByteArray("[1\r\n2\r\n3\r\n4]");
    // The lone A0 is what makes this page windows-1252, and the paste replaces it. The page still
    // keeps its character set: é is stored as E9 and the euro sign as 80.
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
    // Start 1 and length 3 cover what stands between the brackets; the brackets themselves have to
    // survive the paste.
    setContent(form, page, 1, 3);
    setClipboard(Clip::Text, clipboard);
    openMenu(form.Edit1);
    QVERIFY(form.Paste1->isEnabled());
    form.Paste1->trigger();
    QCOMPARE(content(form), textAfter);
}

void EditCommandsTest::strayBytesTravelWithTheirLine_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset"); // the page is shown in
    QTest::addColumn<Move>("how");
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<int>("line"); // the line taken
    QTest::addColumn<int>("to");   // where it goes, counted once a cut line is gone
    QTest::addColumn<QByteArray>("saved");

    // A UTF-8 page with a lone windows-1252 "é" (E9) in its first line.
    const QByteArray u1 = "caf\xe9 cr\xc3\xa8me", u2 = "na\xc3\xafve \xe2\x80\x94 ok";
    // Stripped, each of these pages has five lines: 0 empty, 1 and 2 the two test lines, 3 "end"
    // and 4 empty. The numbers in the rows count on this.
    const QByteArray utf8 = page("utf-8", u1 + "\r\n" + u2 + "\r\nend");
    // A Shift_JIS page with a lead byte before a blank, which makes no character.
    const QByteArray s1 = "\x93\xfa\x96{\x82 a", s2 = "\x8c\xea\x82\xcc";
    const QByteArray shiftJis = page("shift_jis", s1 + "\r\n" + s2 + "\r\nend");
    // Declared UTF-8 but written in windows-1252: one character per byte.
    const QByteArray w1 = "caf\xe9 cr\xe8me \x81", w2 = "\x80 na\xefve";
    // The 81 in w1 has no character assigned in windows-1252, yet it too has to be saved
    // unchanged.
    const QByteArray oneByte = page("utf-8", w1 + "\r\n" + w2 + "\r\nend");

    QTest::newRow("UTF-8: Cut and Paste from the menu")
        << utf8 << QByteArray("UTF-8") << Move::CutPaste << false << 1 << 2
        << QByteArray("\r\n" + u2 + "\r\n" + u1 + "\r\nend\r\n");
    QTest::newRow("UTF-8: Ctrl+C and Ctrl+V")
        << utf8 << QByteArray("UTF-8") << Move::CopyPaste << true << 1 << 3
        << QByteArray("\r\n" + u1 + "\r\n" + u2 + "\r\n" + u1 + "\r\nend\r\n");
    QTest::newRow("UTF-8: dragged")
        << utf8 << QByteArray("UTF-8") << Move::Drag << false << 1 << 3
        << QByteArray("\r\n" + u1 + "\r\n" + u2 + "\r\n" + u1 + "\r\nend\r\n");
    QTest::newRow("Shift_JIS: Ctrl+X and Ctrl+V")
        << shiftJis << QByteArray("Shift_JIS") << Move::CutPaste << true << 1 << 2
        << QByteArray("\r\n" + s2 + "\r\n" + s1 + "\r\nend\r\n");
    QTest::newRow("Shift_JIS: dragged")
        << shiftJis << QByteArray("Shift_JIS") << Move::Drag << false << 1 << 0
        << QByteArray(s1 + "\r\n\r\n" + s1 + "\r\n" + s2 + "\r\nend\r\n");
    QTest::newRow("one byte per character: Copy and Paste from the menu")
        << oneByte << QByteArray("windows-1252") << Move::CopyPaste << false << 2 << 1
        << QByteArray("\r\n" + w2 + "\r\n" + w1 + "\r\n" + w2 + "\r\nend\r\n");
}

// A line with a stray byte, moved or copied within the window, is saved with that very byte.
void EditCommandsTest::strayBytesTravelWithTheirLine()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(Move, how);
    QFETCH(bool, byKeys);
    QFETCH(int, line);
    QFETCH(int, to);
    QFETCH(QByteArray, saved);

    FormFixture f;
    QVERIFY(f.start());
    TMainForm &form = *f.form;
    form.runGuarded(
        [&] { form.loadDocument(writeFixture(f.path(QStringLiteral("page.html")), page)); });
    // If the page were read in another character set, its stray bytes might be ordinary characters
    // and the row would prove nothing.
    QCOMPARE(form.Memo1->charset(), charset);
    if (byKeys)
        QVERIFY(showActive(form));
    ByteTextEdit &edit = *form.Memo1;
    // Runs one command in either way. The shortcut refreshes the item itself; the menu way has to
    // open the menu first.
    const auto command = [&](QAction *item, Qt::Key key) {
        if (byKeys) {
            QTest::keyClick(&edit, key, Qt::ControlModifier);
        } else {
            openMenu(form.Edit1);
            QVERIFY(item->isEnabled());
            item->trigger();
        }
    };

    selectLine(edit, line);
    if (how == Move::Drag) {
        // Taken before the drop, while the source line is still selected.
        const std::unique_ptr<QMimeData> data = dragData(edit);
        QVERIFY(dropAtLine(edit, *data, to));
    } else {
        if (how == Move::CutPaste)
            command(form.Cut1, Qt::Key_X);
        else
            command(form.Copy1, Qt::Key_C);
        // The caret is placed only after the cut or copy, because `to` counts the lines that are
        // left by then. The caret also drops the selection, so the paste replaces nothing.
        edit.setTextCursor(atLine(edit, to));
        command(form.Paste1, Qt::Key_V);
    }

    // Checked before saving, so a question caused by the move or copy itself is not mistaken for
    // one from the save.
    QCOMPARE(f.prompts.kinds(), QStringList());
    f.saveAs();
    // The comparison uses the file on disk, since on screen a stray byte and a real U+FFFD could
    // look the same.
    QCOMPARE(FormFixture::readAll(f.path(QStringLiteral("saved.txt"))), saved);
}

void EditCommandsTest::strayBytesBetweenWindows_data()
{
    QTest::addColumn<QByteArray>("from");   // none: the text comes from another program
    QTest::addColumn<QString>("plain");     // the clipboard's plain text
    QTest::addColumn<QByteArray>("into");   // pasted into at the start of its line "end"
    QTest::addColumn<QString>("shown");     // the pasted text as the second window shows it
    QTest::addColumn<QByteArray>("pasted"); // its bytes there

    const QByteArray cafe = page("utf-8", "caf\xe9 cr\xc3\xa8me\r\nna\xc3\xafve");
    QTest::newRow("UTF-8 into UTF-8")
        << cafe << QStringLiteral(u"caf\ufffd crème") << page("utf-8", "\xc3\xa0\r\nend")
        << QStringLiteral(u"caf\ufffd crème") << QByteArray("caf\xe9 cr\xc3\xa8me");
    // The two accents take different ways: the stray E9 is kept as a byte and happens to be é
    // here, while the real è is encoded anew, from C3 A8 to E8.
    QTest::newRow("UTF-8 into windows-1252: the byte reads as that page's character")
        << cafe << QStringLiteral(u"caf\ufffd crème") << page("windows-1252", "\xe0\r\nend")
        << QStringLiteral(u"café crème") << QByteArray("caf\xe9 cr\xe8me");
    // The character 日 is encoded anew as 93 FA, while the stray A3 stays and is a half-width
    // bracket in Shift_JIS.
    QTest::newRow("UTF-8 into Shift_JIS: the byte reads as that page's character")
        << page("utf-8", "\xe6\x97\xa5 \xa3\r\n\xe6\x9c\xac") << QStringLiteral(u"日 \ufffd")
        << page("shift_jis", "\x96{\r\nend") << QStringLiteral(u"日 ｣")
        << QByteArray("\x93\xfa \xa3");
    // 82 before a blank makes no character in Shift_JIS, and in UTF-8 it is a continuation byte
    // without a lead, so it is stray on both sides.
    QTest::newRow("Shift_JIS into UTF-8: the byte stays a stray byte")
        << page("shift_jis", "\x93\xfa\x96{\x82 a\r\n\x8c\xea") << QStringLiteral(u"日本\ufffd a")
        << page("utf-8", "\xc3\xa0\r\nend") << QStringLiteral(u"日本\ufffd a")
        << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\x82 a");
    // The surrogate DCA3 must not end up as byte A3. It is saved as U+FFFD, which is EF BF BD in
    // UTF-8.
    QTest::newRow("another program's text: a lone surrogate is no byte")
        << QByteArray() << QStringLiteral(u"x\xdca3") << page("utf-8", "\xc3\xa0\r\nend")
        << QStringLiteral(u"x\ufffd") << QByteArray("x\xef\xbf\xbd");
}

// Copy in one window and Paste in another, the clipboard passed on as bytes as it is to
// another process: the stray byte stays a byte, and other programs get U+FFFD for it.
void EditCommandsTest::strayBytesBetweenWindows()
{
    QFETCH(QByteArray, from);
    QFETCH(QString, plain);
    QFETCH(QByteArray, into);
    QFETCH(QString, shown);
    QFETCH(QByteArray, pasted);

    // A null array, not merely an empty one, marks text from another program.
    if (from.isNull()) {
        setClipboard(Clip::Text, plain);
    } else {
        // The source form lives only in this block, so it is gone before the target form is made;
        // the paste has nothing but the clipboard to draw on.
        FormFixture source;
        QVERIFY(source.start(nullptr, false));
        TMainForm &form = *source.form;
        form.runGuarded([&] {
            form.loadDocument(writeFixture(source.path(QStringLiteral("from.html")), from));
        });
        QTextCursor line = atLine(*form.Memo1, 1);
        // Stops before the line break, so the pasted text ends up on the same line as "end".
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        form.Memo1->setTextCursor(line);
        openMenu(form.Edit1);
        form.Copy1->trigger();
        QCOMPARE(clipboardText(), plain);
        passClipboardThroughBytes();
    }

    FormFixture target;
    QVERIFY(target.start(nullptr, false));
    TMainForm &form = *target.form;
    form.runGuarded(
        [&] { form.loadDocument(writeFixture(target.path(QStringLiteral("into.html")), into)); });
    // Taken before the paste, so the expected result is the target page with nothing but the
    // pasted bytes added.
    const QByteArray before = QByteArray::fromStdString(form.Memo1->bytes());
    form.Memo1->setTextCursor(atLine(*form.Memo1, 2));
    openMenu(form.Edit1);
    form.Paste1->trigger();

    // The document's raw text may differ from what is shown where a stray byte stands; readable()
    // gives U+FFFD there, as the `shown` column expects.
    QCOMPARE(ByteTextEdit::readable(form.Memo1->document()->findBlockByNumber(2).text()),
             shown + QStringLiteral("end"));
    QCOMPARE(target.prompts.kinds(), QStringList());
    target.saveAs();
    QByteArray expected = before;
    expected.insert(expected.indexOf("end"), pasted);
    QCOMPARE(FormFixture::readAll(target.path(QStringLiteral("saved.txt"))), expected);
}

// Two processes of this program and an X server's clipboard between them: what the
// clipboard really carries from one to the other keeps the stray byte.
void EditCommandsTest::strayBytesBetweenProcesses()
{
    // Without an X server to start, the test is skipped rather than failed.
    XServer x;
    if (!x.start())
        QSKIP(qPrintable(x.error()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from =
        writeFixture(dir.filePath(QStringLiteral("from.txt")), "caf\xe9 cr\xc3\xa8me na\xc3\xafve");
    const QString into = writeFixture(dir.filePath(QStringLiteral("into.txt")), "\xc3\xa0 ");
    // Only the two peers get this environment; the test process keeps the platform it was started
    // with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const auto peer = [&](QProcess &process, const char *mode, const QString &file) {
        process.setProcessEnvironment(environment);
        // Error messages go straight to the test's own output, so standard output holds only what
        // the test compares.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CLIPBOARD_PEER),
                      {QLatin1String(mode), file, QStringLiteral("UTF-8")});
    };

    QProcess copier;
    // A failed check returns from the function early, and the guard still stops the process. Being
    // declared after `copier`, it runs before that object is destroyed.
    const auto stopCopier = qScopeGuard([&copier] { stopProcess(copier); });
    peer(copier, "copy", from);
    QByteArray said;
    // Output may arrive in pieces, so it is gathered up to the first line break. The paster must
    // not start before the copier has reported, or the clipboard could still be empty.
    while (!said.contains('\n') && copier.waitForReadyRead(60000))
        said += copier.readAllStandardOutput();
    QCOMPARE(said, QByteArray("copied\n"));

    QProcess paster;
    const auto stopPaster = qScopeGuard([&paster] { stopProcess(paster); });
    peer(paster, "paste", into);
    QVERIFY(paster.waitForFinished(60000));
    QCOMPARE(paster.exitCode(), 0);
    // The pasted text follows the "à " already in the file, with the lone E9 still a single byte.
    QCOMPARE(paster.readAllStandardOutput(),
             QByteArray("\xc3\xa0 caf\xe9 cr\xc3\xa8me na\xc3\xafve"));

    // Under X11 the copying process itself hands out the clipboard's contents, so the copier has
    // to live until the paster is done. Closing its input is what lets it end.
    copier.closeWriteChannel();
    QVERIFY(copier.waitForFinished(60000));
    QCOMPARE(copier.exitCode(), 0);
}

void EditCommandsTest::saveAndPrintFollowTypedText()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QVERIFY(showActive(form));
    // Text is set and then removed, so the states have to follow the change back to disabled and
    // not merely keep their initial value.
    setContent(form, "x");
    setContent(form, QByteArray());
    QCOMPARE(fileStates(form), QList<bool>(4, false));

    // No menu is opened from here to the Backspace check: typing and erasing one character has to
    // switch the states by itself.
    QTest::keyClick(form.Memo1, Qt::Key_A);
    QCOMPARE(fileStates(form), QList<bool>(4, true));
    QTest::keyClick(form.Memo1, Qt::Key_Backspace);
    QCOMPARE(fileStates(form), QList<bool>(4, false));

    QTest::keyClicks(form.Memo1, QStringLiteral("typed"));
    QCOMPARE(fileStates(form), QList<bool>(4, true));
    // Emptying the text by a command, not by a key, has to disable the states as well.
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
    // An empty optional stands for a cancelled dialog.
    QTest::addColumn<std::optional<QFont>>("answer");
    QTest::addColumn<QString>("familyAfter");
    QTest::addColumn<int>("sizeAfter");

    // Bold, italic and struck out, so that the test can see none of these taken over from the
    // answer.
    QFont other(QStringLiteral("DejaVu Sans Mono"), 14, QFont::Bold, true);
    other.setStrikeOut(true);
    // The face fontconfig shows for "Courier New", which is all the dialog can offer.
    const QString shown = QFontInfo(QFont(QStringLiteral("Courier New"), 9)).family();

    QTest::newRow("another face confirmed")
        << std::optional<QFont>(other) << QStringLiteral("DejaVu Sans Mono") << 14;
    // Only the size differs from what the dialog offered. Storing the shown face would quietly
    // replace "Courier New" on a system that draws it with another font.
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
    // The one decoration set on the text area itself; the answers do not have it, so it is lost if
    // the whole font is copied.
    font.setUnderline(true);
    form.Memo1->setFont(font);

    // Queued before the trigger, because the dialog is answered from this list while the command
    // runs.
    prompts.fontAnswers.push_back(answer);
    form.Font1->trigger();

    // The dialog opens on the face and size the text area shows, a face it can select.
    QCOMPARE(int(prompts.fontsOffered.size()), 1);
    const QFont offered = prompts.fontsOffered[0];
    // QFont::family() returns the name asked for, QFontInfo the face really used. The dialog has
    // to be given the second, while the text area keeps the first.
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
    // The item's check mark is the opposite of FlatToolbar, so the two have to change together on
    // every toggle.
    QVERIFY(form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, false));

    form.ClassicToolbar1->trigger();
    QVERIFY(form.FlatToolbar);
    QVERIFY(!form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, true));

    // The second trigger shows that the command goes back as well, buttons included.
    form.ClassicToolbar1->trigger();
    QVERIFY(!form.FlatToolbar);
    QVERIFY(form.ClassicToolbar1->isChecked());
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, false));
}

void EditCommandsTest::toolbarStyleRestoredAtStartup_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("flat");

    // The null array means that no file is written at all, which is not the same as an empty file.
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
        // A throw-away form runs the real start-up to learn the path, and is gone before the form
        // under test is made.
        ScriptedPrompts prompts;
        TMainForm probe(prompts);
        probe.FormCreate();
        iniPath = probe.IniPath;
    }
    if (!iniPath.isEmpty()) {
        // Only ever a file beside this test program, never a user's own settings.
        if (QFileInfo(iniPath).absolutePath() != QCoreApplication::applicationDirPath())
            QSKIP("the settings file is not beside the test program");
        // A file left by an interrupted run would otherwise decide the "no settings file" row.
        QFile::remove(iniPath);
    }
    // Removes the file even when a check below returns early, so that no later start reads it.
    const auto removeSettings = qScopeGuard([&iniPath] {
        if (!iniPath.isEmpty())
            QFile::remove(iniPath);
    });
    if (!settings.isNull()) {
        // Only the rows that need a file are skipped; the row without one still runs.
        if (iniPath.isEmpty())
            QSKIP("this build reads no settings file at start-up");
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(settings), settings.size());
        // Closing writes out the buffered data, which has to be on disk before FormCreate() reads
        // it.
        file.close();
    }

    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.FormCreate();
    // The flag, the menu's check mark and the buttons are compared separately, because start-up
    // has to set all three.
    QCOMPARE(form.FlatToolbar, flat);
    QCOMPARE(form.ClassicToolbar1->isChecked(), !flat);
    QCOMPARE(toolbarFlatness(form), QList<bool>(4, flat));
}

// The class with Q_OBJECT stands in a source file, so the generated moc code has to be included
// after it.
QTEST_MAIN(EditCommandsTest)
#include "EditCommandsTest.moc"
