#include "window/ByteTextEdit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>

#include <array>

namespace {

// windows-1252 for the bytes 0x80..0x9F; the five undefined bytes stand for themselves.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int cp1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (std::size_t i = 0; i < Cp1252High.size(); ++i) {
        if (Cp1252High[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

QString utf8Decoded(std::string_view bytes, bool *valid)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

// The document's characters with CR LF for each line break.
QString withCrLf(const QString &raw)
{
    QString text = raw;
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    return text;
}

} // namespace

ByteTextEdit::ByteTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string ByteTextEdit::normalizedLineBreaks(std::string_view bytes)
{
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

ByteTextEdit::Encoding ByteTextEdit::encodingFor(std::string_view bytes)
{
    bool valid = false;
    const QString text = utf8Decoded(bytes, &valid);
    if (!valid)
        return Encoding::Windows1252;
    // Characters the text document keeps for itself cannot be shown as they are.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            return Encoding::Windows1252;
    }
    return Encoding::Utf8;
}

QString ByteTextEdit::decode(std::string_view bytes, Encoding encoding)
{
    if (encoding == Encoding::Utf8)
        return utf8Decoded(bytes, nullptr);
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (unsigned char b : bytes)
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    return text;
}

std::string ByteTextEdit::encode(const QString &text, Encoding encoding)
{
    if (encoding == Encoding::Utf8) {
        const QByteArray utf8 = text.toUtf8();
        return std::string(utf8.constData(), std::size_t(utf8.size()));
    }
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (char32_t c : text.toUcs4()) {
        const int b = cp1252Byte(c);
        out += b >= 0 ? char(b) : '?';
    }
    return out;
}

void ByteTextEdit::setBytes(std::string_view bytes)
{
    const std::string normalized = normalizedLineBreaks(bytes);
    const Encoding encoding = encodingFor(normalized);
    if (normalized == this->bytes()) {
        if (encoding != m_encoding) {
            // Same bytes, other way of showing them: not a change of the text.
            const QSignalBlocker blocker(this);
            m_encoding = encoding;
            QString shown = decode(normalized, encoding);
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            setPlainText(shown);
        }
        return;
    }
    m_encoding = encoding;
    QString shown = decode(normalized, encoding);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(shown);
}

std::string ByteTextEdit::bytes() const
{
    return encode(withCrLf(document()->toRawText()), m_encoding);
}

template <typename Visit> void ByteTextEdit::forEachShownLine(Visit visit) const
{
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        const QTextLayout *textLayout = block.layout();
        const int lines = textLayout ? textLayout->lineCount() : 0;
        const QString text = block.text();
        if (lines == 0) {
            visit(text);
            continue;
        }
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = textLayout->lineAt(i);
            visit(text.mid(line.textStart(), line.textLength()));
        }
    }
}

int ByteTextEdit::lineCount() const
{
    int count = 0;
    forEachShownLine([&count](const QString &) { ++count; });
    if (document()->lastBlock().text().isEmpty())
        --count;
    return count;
}

QStringList ByteTextEdit::shownLines() const
{
    QStringList lines;
    forEachShownLine([&lines](const QString &line) { lines.append(line); });
    if (document()->lastBlock().text().isEmpty() && !lines.isEmpty())
        lines.removeLast();
    return lines;
}

QMimeData *ByteTextEdit::createMimeDataFromSelection() const
{
    // The selection exactly as held: no blank for a no-break space, no line break for a
    // line separator, and plain text only.
    QString text = textCursor().selectedText();
    text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

bool ByteTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void ByteTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    QString text = source->text();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    insertPlainText(text);
}

void ByteTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Shift+Enter would insert a line separator the saved text has no byte for:
    // it breaks the line like Enter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
