#pragma once

// Reading a printout back: the text lines of a PDF file's pages with their positions, and
// its document information, through poppler's tools.

#include <QDebug>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

struct PdfLine
{
    double x = 0;
    double y = 0;
    QString text;
};

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text lines of one page, top to bottom: words on the same baseline make a line.
QList<PdfLine> pdfLines(const QString &pdf, int page)
{
    const QString html =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                 QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                       "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<PdfLine> lines;
    for (const auto &m : word.globalMatch(html)) {
        const double x = m.captured(1).toDouble();
        const double yMax = m.captured(3).toDouble();
        if (!lines.isEmpty() && qAbs(lines.last().y - yMax) < 0.5) {
            lines.last().text += QLatin1Char(' ') + m.captured(4);
            continue;
        }
        lines.append({x, yMax, m.captured(4)});
    }
    return lines;
}

QString pdfInfo(const QString &pdf, const QString &field)
{
    const QStringList lines = runTool(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    }
    return QStringLiteral("<no %1>").arg(field);
}

} // namespace
