#include "window/ByteTextEdit.h"

#include "text/Charset.h"

#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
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

QString oneByteDecoded(std::string_view bytes)
{
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (unsigned char b : bytes)
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
    return text;
}

std::string oneByteEncoded(const QString &text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (char32_t c : text.toUcs4()) {
        const int b = cp1252Byte(c);
        out += b >= 0 ? char(b) : '?';
    }
    return out;
}

QByteArrayView view(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size()));
}

constexpr auto DecoderFlags =
    QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
constexpr auto EncoderFlags = QStringEncoder::Flag::Stateless;

// The converters that may stand for an encoding, best first. The browsers' EUC-KR,
// Shift_JIS and GBK are the Windows code pages that extend them.
QList<QByteArray> convertersFor(std::string_view charset)
{
    if (charset == "EUC-KR")
        return {"windows-949", "EUC-KR"};
    if (charset == "Shift_JIS")
        return {"windows-31j", "Shift_JIS"};
    if (charset == "GBK")
        return {"GBK", "gb18030"};
    if (charset == "Big5")
        return {"Big5", "Big5-HKSCS"};
    if (charset == "ISO-8859-8-I")
        return {"ISO-8859-8"};
    return {QByteArray(charset.data(), qsizetype(charset.size()))};
}

// The converter's bytes for the whole text. Qt never tells a converter that the text has
// ended, so a stateful one (ISO-2022-JP) would leave out its final return to ASCII: the
// text is encoded with a line feed behind it, which needs that return, and the line
// feed's own bytes are taken off again.
QByteArray encodedWhole(const QByteArray &converter, const QString &text, bool *error)
{
    QStringEncoder lineFeedEncoder(converter.constData(), EncoderFlags);
    const QByteArray lineFeed = lineFeedEncoder.encode(QStringLiteral("\n"));
    QStringEncoder encoder(converter.constData(), EncoderFlags);
    QByteArray bytes = encoder.encode(text + QLatin1Char('\n'));
    if (!lineFeed.isEmpty() && bytes.endsWith(lineFeed)) {
        bytes.chop(lineFeed.size());
    } else {
        encoder = QStringEncoder(converter.constData(), EncoderFlags);
        bytes = encoder.encode(text);
    }
    *error = encoder.hasError();
    return bytes;
}

// Whether the text area can hold these characters and give them back: the text document
// keeps U+2029, U+FDD0 and U+FDD1 for itself, and a CR or LF that is not part of a CR LF
// pair would come back as a whole line break.
bool fitsTheTextArea(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            return false;
        if (u == '\r' && (i + 1 == n || c[i + 1] != QLatin1Char('\n')))
            return false;
        if (u == '\n' && (i == 0 || c[i - 1] != QLatin1Char('\r')))
            return false;
    }
    return true;
}

// The characters of `text` that the converter cannot give back become '?'.
QString withoutStrangers(const QString &text, const QByteArray &converter)
{
    QStringEncoder encoder(converter.constData(), EncoderFlags);
    QStringDecoder decoder(converter.constData(), DecoderFlags);
    QHash<char32_t, bool> holds;
    QString out;
    out.reserve(text.size());
    const QList<uint> codePoints = text.toUcs4();
    for (const uint u : codePoints) {
        const char32_t c = u;
        const QString one = QString::fromUcs4(&c, 1);
        if (c < 0x80) {
            out += one;
            continue;
        }
        auto known = holds.find(c);
        if (known == holds.end()) {
            const QByteArray bytes = encoder.encode(one);
            const QString back = decoder.decode(bytes);
            known = holds.insert(c, !encoder.hasError() && !decoder.hasError() && back == one);
        }
        out += *known ? one : QStringLiteral("?");
    }
    return out;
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

struct ByteTextEdit::Shown
{
    Form form;
    QByteArray charset;
    QByteArray converter;
    QString text; // line breaks as CR LF
};

ByteTextEdit::Shown ByteTextEdit::shown(const std::string &bytes, std::string_view charset)
{
    const vorlin::CharsetDecision decision =
        charset.empty() ? vorlin::decideCharset(bytes)
                        : vorlin::CharsetDecision{charset, vorlin::CharsetSource::Declaration};
    if (decision.name == "UTF-8") {
        QStringDecoder decoder(QStringDecoder::Utf8, DecoderFlags);
        QString text = decoder.decode(view(bytes));
        // Valid UTF-8 comes back from its characters unchanged.
        if (!decoder.hasError() && fitsTheTextArea(text))
            return {Form::Utf8, "UTF-8", {}, std::move(text)};
    } else if (decision.name != "windows-1252") {
        for (const QByteArray &converter : convertersFor(decision.name)) {
            QStringDecoder decoder(converter.constData(), DecoderFlags);
            if (!decoder.isValid())
                continue;
            QString text = decoder.decode(view(bytes));
            if (decoder.hasError() || !fitsTheTextArea(text))
                continue;
            bool error = false;
            const QByteArray back = encodedWhole(converter, text, &error);
            if (error || QByteArrayView(back) != view(bytes))
                continue;
            return {Form::Converter,
                    QByteArray(decision.name.data(), qsizetype(decision.name.size())), converter,
                    std::move(text)};
        }
    }
    return {Form::OneByte, "windows-1252", {}, oneByteDecoded(bytes)};
}

std::string ByteTextEdit::encoded(const QString &text) const
{
    switch (m_form) {
    case Form::Utf8: {
        const QByteArray utf8 = text.toUtf8();
        return std::string(utf8.constData(), std::size_t(utf8.size()));
    }
    case Form::OneByte:
        return oneByteEncoded(text);
    case Form::Converter:
        break;
    }
    bool error = false;
    QByteArray bytes = encodedWhole(m_converter, text, &error);
    // Each converter marks a character it cannot hold in its own way, some not at all:
    // only a text that comes back whole is kept as it is.
    QStringDecoder decoder(m_converter.constData(), DecoderFlags);
    if (error || decoder.decode(bytes) != text || decoder.hasError())
        bytes = encodedWhole(m_converter, withoutStrangers(text, m_converter), &error);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void ByteTextEdit::setBytes(std::string_view bytes, std::string_view charset)
{
    const std::string normalized = normalizedLineBreaks(bytes);
    Shown next = shown(normalized, charset);
    const bool sameBytes = normalized == this->bytes();
    if (sameBytes && next.form == m_form && next.converter == m_converter) {
        m_charset = next.charset;
        return;
    }
    m_form = next.form;
    m_charset = next.charset;
    m_converter = next.converter;
    next.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The same bytes in another character set are not a change of the text.
    const QSignalBlocker blocker(sameBytes ? this : nullptr);
    setPlainText(next.text);
}

std::string ByteTextEdit::bytes() const
{
    return encoded(withCrLf(document()->toRawText()));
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

namespace {

// What a drag brings to the text area.
struct Dragged
{
    enum class Kind
    {
        Text,
        File,
        Refused
    };
    Kind kind = Kind::Text;
    QByteArray fileName;
};

bool onThisMachine(const QUrl &url)
{
    if (url.scheme() != QLatin1String("file"))
        return false;
    const QString host = url.host();
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// A list of addresses (text/uri-list, as file managers and browsers send them) is taken
// by its first address, and only when that names a file of this machine: a page
// elsewhere is never fetched, and an address is not inserted as text either.
Dragged dragged(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !onThisMachine(urls.first()))
        return {Dragged::Kind::Refused, {}};
    // The name's bytes come from the address's own percent-encoding: a name that is not
    // valid UTF-8 would not survive a detour through text.
    const QByteArray name =
        QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1());
    if (name.isEmpty())
        return {Dragged::Kind::Refused, {}};
    return {Dragged::Kind::File, name};
}

// A file is copied, never moved: a source that offers only a move would remove the
// file once it is "dropped" here.
bool acceptCopy(QDropEvent *event)
{
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

void ByteTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    switch (dragged(event->mimeData()).kind) {
    case Dragged::Kind::Text:
        QPlainTextEdit::dragEnterEvent(event);
        break;
    case Dragged::Kind::File:
        acceptCopy(event);
        break;
    case Dragged::Kind::Refused:
        event->ignore();
        break;
    }
}

void ByteTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    // A file goes to no place in the text: no insertion point follows the pointer.
    switch (dragged(event->mimeData()).kind) {
    case Dragged::Kind::Text:
        QPlainTextEdit::dragMoveEvent(event);
        break;
    case Dragged::Kind::File:
        acceptCopy(event);
        break;
    case Dragged::Kind::Refused:
        event->ignore();
        break;
    }
}

void ByteTextEdit::dropEvent(QDropEvent *event)
{
    const Dragged what = dragged(event->mimeData());
    switch (what.kind) {
    case Dragged::Kind::Text:
        QPlainTextEdit::dropEvent(event);
        break;
    case Dragged::Kind::File:
        if (acceptCopy(event))
            emit fileDropped(what.fileName);
        break;
    case Dragged::Kind::Refused:
        event->ignore();
        break;
    }
}
