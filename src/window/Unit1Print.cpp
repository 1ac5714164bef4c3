// The Print command: the text area's lines as they are shown, in its font, through the
// printer as a text device. The printer, its dialog and the job are in the printing
// module, opened on the first print.

#include "base/Error.h"
#include "files/AcceptedName.h"
#include "window/ByteTextEdit.h"
#include "window/PrintModule.h"
#include "window/Prompts.h"
#include "window/Unit1.h"

#include <QAction>
#include <QDir>
#include <QFile>

const QString TMainForm::PrintMargin = QStringLiteral("          ");

namespace {

// Text lighter than this would barely show on paper.
constexpr int LightestInk = 160;

} // namespace

void TMainForm::createPrinting()
{
    connectCommand(print1, &TMainForm::print1Click);
}

void TMainForm::SpeedButton3Click()
{
    print1->trigger();
}

QByteArray TMainForm::proposedPdfName() const
{
    const QByteArray current = vorlin::savableSourceName(currentFileName());
    if (current.isEmpty())
        return QFile::encodeName(QDir::home().filePath(QStringLiteral("print.pdf")));
    // Beside the document, named as it is without its extension; the name of a hidden
    // file (".hidden") is all name.
    const QByteArray document = vorlin::absoluteName(current);
    const qsizetype nameStart = document.lastIndexOf('/') + 1;
    const qsizetype dot = document.lastIndexOf('.');
    return (dot > nameStart ? document.left(dot) : document) + ".pdf";
}

void TMainForm::print1Click()
{
    vorlin::PrintOrder order;
    order.window = this;
    order.setUpPrinter = [this](QPrinter &printer, const std::function<bool()> &printDialog) {
        return m_prompts.setUpPrinter(this, printer, printDialog);
    };
    order.askToReplace = [this](const QString &fileName) {
        return m_prompts.askToReplace(this, QStringLiteral("Print"), fileName);
    };
    // The text area's font: name, size and style, and its colour unless that would not
    // show on paper (a light text colour of a dark desktop theme).
    order.font = Memo1->font();
    if (order.font.pointSizeF() <= 0 && order.font.pixelSize() > 0)
        order.font.setPointSizeF(order.font.pixelSize() * 72.0 / Memo1->logicalDpiY());
    order.colour = Memo1->palette().color(QPalette::Text);
    if (qGray(order.colour.rgb()) > LightestInk)
        order.colour = Qt::black;
    order.lines = [this] {
        QStringList lines;
        for (QString line : Memo1->shownLines()) {
            // A line separator ends a shown line: the line break is the printout's own.
            line.remove(QChar(QChar::LineSeparator));
            lines.append(PrintMargin + ByteTextEdit::readable(line));
        }
        return lines;
    };
    order.proposedPdfName = proposedPdfName();

    if (!m_printing)
        m_printing = vorlin::printModule().newSession();
    if (const std::optional<std::string> failure = m_printing->print(order))
        throw vorlin::Error(*failure);
}
