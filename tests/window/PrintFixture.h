// What the printing tests share: a shown window holding a text whose Print command is
// answered by a script, and what Qt's printer makes of a page.
#pragma once

#include "ScriptedPrompts.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QAction>
#include <QFontMetrics>
#include <QPrinter>
#include <QTest>
#include <functional>
#include <memory>

// A printer's page and printable area, and a font's metrics on it, in points.
struct PrintedPage
{
    QSizeF sizePoints;
    QRectF paintRectPoints;
    double pointsPerUnit = 0;
    QFontMetrics metrics;
    int height = 0;

    PrintedPage(QPrinter &printer, const QFont &font)
        : sizePoints(printer.pageLayout().fullRectPoints().size()),
          paintRectPoints(printer.pageLayout().paintRectPoints()),
          pointsPerUnit(72.0 / printer.resolution()), metrics(font, &printer),
          height(printer.height())
    {
    }
    // The page of a PDF file.
    static PrintedPage pdf(const QFont &font)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        return PrintedPage(printer, font);
    }
    // The page of a print queue.
    static PrintedPage queue(const QString &name, const QFont &font)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(name);
        return PrintedPage(printer, font);
    }

    double linePitch() const { return (metrics.height() + 2) * pointsPerUnit; }
    // The blank room at the left of every printed line.
    double margin() const
    {
        return 10 * metrics.horizontalAdvance(QLatin1Char(' ')) * pointsPerUnit;
    }
    int linesPerPage() const
    {
        const int pitch = metrics.height() + 2;
        return (height - 2 * pitch) / pitch + 1;
    }
};

inline QString numberedLines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

// A window whose prompts are answered by a script.
struct PrintingWindow
{
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<TMainForm> form;

    // Shown, its text area holding `text` in `font`.
    bool open(const QString &text, const QFont &font, int width = 600)
    {
        close();
        prompts = std::make_unique<ScriptedPrompts>();
        form = std::make_unique<TMainForm>(*prompts);
        form->Memo1->setFont(font);
        form->Memo1->setBytes(text.toStdString());
        form->resize(width, 400);
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    void close()
    {
        form.reset();
        prompts.reset();
    }

    // Runs File > Print... with the print dialog's choices made by `choose`.
    void print(const std::function<void(QPrinter &)> &choose)
    {
        prompts->printAnswers.push_back(true);
        prompts->onPrint = choose;
        form->print1->trigger();
    }

    // The error boxes shown so far.
    QStringList errors() const
    {
        QStringList messages;
        for (const auto &asked : prompts->asked) {
            if (asked.kind == QLatin1String("error"))
                messages.append(asked.message);
        }
        return messages;
    }
};
