// Opening a file dropped onto the text area: the road of Open, with the dropped file in
// place of the one picked in the open dialog.

#include "window/ByteTextEdit.h"
#include "window/GatedPrompts.h"
#include "window/Unit1.h"

void TMainForm::openDropped(const QByteArray &name)
{
    // A dialog or box opened since the drop (a handoff's prompt, say) keeps the window as
    // it is while it is open: the drop is carried out once it has closed.
    m_gatedPrompts->whenNoneOpen(
        [this, name] { runGuarded([this, name] { openDroppedNow(name); }); });
}

void TMainForm::openDroppedNow(const QByteArray &name)
{
    if (!saveBeforeDropping(Dropping::ByDrop, QStringLiteral("Save current file?")))
        return;
    showLoadingFile(name);
    const int shownBefore = Memo1->document()->revision();
    loadDocumentNamed(name);
    replaceDocument(name);
    announcePage(shownBefore);
}
