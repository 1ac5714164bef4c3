// The Edit and Options commands, the enabling of the File menu's items and the About
// command.

#include "window/ByteTextEdit.h"
#include "window/EditShortcuts.h"
#include "window/Prompts.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QAction>
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

void TMainForm::createEditCommands()
{
    connect(Edit1, &QMenu::aboutToShow, this, [this] { runGuarded([this] { Edit1Click(); }); });
    connectCommand(Cut1, &TMainForm::Cut1Click);
    connectCommand(Copy1, &TMainForm::Copy1Click);
    connectCommand(Paste1, &TMainForm::Paste1Click);
    connectCommand(Delete1, &TMainForm::Delete1Click);
    connectCommand(SelectAll1, &TMainForm::SelectAll1Click);
    connectCommand(Font1, &TMainForm::Font1Click);
    connectCommand(ClassicToolbar1, &TMainForm::ClassicToolbar1Click);
    connectCommand(About1, &TMainForm::About1Click);

    m_editShortcuts = new EditShortcuts(
        Memo1, [this] { runGuarded([this] { Edit1Click(); }); }, this);
    for (QAction *action : {Cut1, Copy1, Paste1, Delete1})
        m_editShortcuts->add(action);
}

namespace {

// Whether the text area shows at least one line. Asked on every change of the text, so
// the document answers it, in constant time: counting the shown lines would lay out the
// whole text, and the count is above zero exactly when the document is not empty.
bool holdsText(const ByteTextEdit &edit)
{
    return !edit.document()->isEmpty();
}

} // namespace

void TMainForm::File1Click()
{
    const bool hasText = holdsText(*Memo1);
    Save1->setEnabled(hasText);
    print1->setEnabled(hasText);
    SpeedButton2->setEnabled(hasText);
    SpeedButton3->setEnabled(hasText);
}

void TMainForm::Edit1Click()
{
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    Paste1->setEnabled(clipboard && clipboard->hasText());
    const bool hasSelection = Memo1->textCursor().hasSelection();
    Cut1->setEnabled(hasSelection);
    Copy1->setEnabled(hasSelection);
    Delete1->setEnabled(hasSelection);
    SelectAll1->setEnabled(holdsText(*Memo1));
}

void TMainForm::Cut1Click()
{
    Memo1->cut();
}

void TMainForm::Copy1Click()
{
    Memo1->copy();
}

void TMainForm::Paste1Click()
{
    Memo1->paste();
}

void TMainForm::Delete1Click()
{
    // The selection only; with nothing selected nothing is deleted.
    QTextCursor cursor = Memo1->textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.removeSelectedText();
    Memo1->setTextCursor(cursor);
}

void TMainForm::SelectAll1Click()
{
    Memo1->selectAll();
}

void TMainForm::Font1Click()
{
    // Only the name and the size travel between the text area and the dialog. The dialog
    // lists installed faces only, so it is given the face actually shown for a name that
    // fontconfig substitutes ("Courier New" shown as Liberation Mono); confirming that
    // same face keeps the name as it was.
    const QFont current = Memo1->font();
    const QString shownFamily = QFontInfo(current).family();
    QFont initial(shownFamily);
    if (current.pointSize() > 0)
        initial.setPointSize(current.pointSize());
    const std::optional<QFont> chosen = m_prompts.chooseFont(this, initial);
    if (!chosen)
        return;
    QFont font = current;
    if (chosen->family() != shownFamily)
        font.setFamily(chosen->family());
    if (chosen->pointSize() > 0)
        font.setPointSize(chosen->pointSize());
    Memo1->setFont(font);
}

void TMainForm::ClassicToolbar1Click()
{
    FlatToolbar = !FlatToolbar;
    ClassicToolbar1->setChecked(!FlatToolbar);
    for (QToolButton *button : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        button->setAutoRaise(FlatToolbar);
}

void TMainForm::About1Click()
{
    if (!Form2)
        Form2 = new TForm2(*this, this);
    m_prompts.showModal(*Form2);
}
