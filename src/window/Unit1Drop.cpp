// Opening a file dropped onto the text area: the road of Open, with the dropped file in
// place of the one picked in the open dialog.

#include "window/Unit1.h"

#include <QFile>
#include <QLabel>

void TMainForm::openDropped(const QByteArray &name)
{
    if (!saveBeforeDropping(QStringLiteral("Save current file?")))
        return;
    StatusBar1Panel->setText(QFile::decodeName(name));
    loadDocumentNamed(name);
    setCurrentFile(name);
    FileSaved = false;
}
