#include "window/ByteTextEdit.h"

#include "text/Charset.h"
#include "text/ShownText.h"

#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

std::u16string_view units(QStringView text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                               std::size_t(text.size()));
}

QString fromUnits(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// The byte that text[i] stands for, or -1 when it is no stand-in.
int standInByte(QStringView text, qsizetype i)
{
    return vorlin::standInByte(units(text), std::size_t(i));
}

// The code point at text[i] and how many code units it takes; an unpaired surrogate is
// a code point of its own.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The selection in the program's own clipboard format: the name of the form of the
// document it comes from on a line of its own, then the text as UTF-16 in little-endian
// order, line breaks as LF. UTF-16 carries a stand-in as it is, which no encoding of text
// for other programs does.
QByteArray ownFormat(const QByteArray &form, QStringView text)
{
    QByteArray data = form + '\n';
    const qsizetype start = data.size();
    data.resize(start + text.size() * 2);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), data.data() + start);
    return data;
}

struct OwnFormat
{
    QByteArray form;
    QString text;
};

// The text area holds no NUL, which ends the content, and no CR or LF but in a line break.
bool mayStandIn(int byte)
{
    return byte > 0 && byte != '\r' && byte != '\n';
}

// The form and text that ownFormat() wrote; nothing for data it cannot have written: one
// that another program made up, or that came to an end early. Every surrogate but a
// stand-in must be half of a pair, or it would take the place of a stand-in next to it.
std::optional<OwnFormat> readOwnFormat(const QByteArray &data)
{
    const qsizetype formEnd = data.indexOf('\n');
    if (formEnd < 0 || (data.size() - formEnd - 1) % 2 != 0)
        return std::nullopt;
    QString text((data.size() - formEnd - 1) / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(data.constData() + formEnd + 1, text.size(), text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (text[i].isSurrogate() && !mayStandIn(standInByte(text, i)))
            return std::nullopt;
    }
    return OwnFormat{data.first(formEnd), std::move(text)};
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

void ByteTextEdit::setBytes(std::string_view bytes, std::string_view charset)
{
    if (charset.empty())
        charset = vorlin::decideCharset(bytes).name;
    std::string normalized = vorlin::normalizedLineBreaks(bytes, charset);
    const vorlin::ShownText next = vorlin::shownText(normalized, charset);
    const bool sameBytes = normalized == this->bytes();
    if (sameBytes && next.encoding == m_encoding)
        return;
    m_encoding = next.encoding;
    m_loadedBytes = std::move(normalized);
    QString text = fromUnits(next.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    {
        // The same bytes in another character set are not a change of the text.
        const QSignalBlocker blocker(sameBytes ? this : nullptr);
        setPlainText(text);
    }
    m_loadedText = document()->toRawText();
}

std::string ByteTextEdit::bytes() const
{
    const QString raw = document()->toRawText();
    // Unedited text gives back the very bytes it was read from, also where the character
    // set has more than one way of writing a character.
    if (raw == m_loadedText)
        return m_loadedBytes;
    return vorlin::documentBytes(*m_encoding, units(withCrLf(raw)));
}

std::string ByteTextEdit::utf8Bytes() const
{
    return utf8().encode(units(withCrLf(document()->toRawText())));
}

const vorlin::Encoding &ByteTextEdit::utf8()
{
    return *vorlin::Encoding::forName("UTF-8");
}

QByteArray ByteTextEdit::charset() const
{
    const std::string_view name = m_encoding->name();
    return QByteArray(name.data(), qsizetype(name.size()));
}

QStringList ByteTextEdit::unstorableCharacters(qsizetype limit) const
{
    const QString text = document()->toRawText();
    // Each character is asked of the encoding once: a text repeats its characters.
    QHash<char32_t, bool> stores;
    const auto encodable = [&](char32_t c) {
        if (c < 0x80)
            return true;
        auto known = stores.find(c);
        if (known == stores.end())
            known = stores.insert(c, m_encoding->canEncode(c));
        return *known;
    };
    QStringList found;
    for (qsizetype i = 0; i < text.size() && found.size() < limit;) {
        const auto [c, length] = codePointAt(text, i);
        const QString character = text.sliced(i, length);
        const bool stored =
            standInByte(text, i) >= 0 || c == QChar::ParagraphSeparator || encodable(c);
        if (!stored && !found.contains(character))
            found.append(character);
        i += length;
    }
    return found;
}

QString ByteTextEdit::readable(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto [c, length] = codePointAt(text, i);
        if (length == 1 && isSurrogate(c))
            text[i] = QChar(QChar::ReplacementCharacter);
        i += length - 1;
    }
    return text;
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

QString ByteTextEdit::readHere(std::string_view bytes) const
{
    return fromUnits(m_encoding->decode(bytes).text);
}

std::optional<QString> ByteTextEdit::withStandIns(const QMimeData &source) const
{
    const QString format = QString::fromLatin1(BytesFormat);
    if (!source.hasFormat(format))
        return std::nullopt;
    std::optional<OwnFormat> own = readOwnFormat(source.data(format));
    if (!own)
        return std::nullopt;
    if (own->form == charset())
        return std::move(own->text);
    // A stand-in means its byte only in the form it was read in. Here each run of them is
    // read again as this document reads bytes: a character where they make one (a stray
    // byte of a UTF-8 page is a letter of a windows-1252 one), else stand-ins again. Either
    // way the bytes saved are the bytes copied.
    QString text;
    text.reserve(own->text.size());
    std::string run;
    const auto readRun = [&] {
        if (!run.empty())
            text += readHere(run);
        run.clear();
    };
    for (qsizetype i = 0; i < own->text.size(); ++i) {
        const int byte = standInByte(own->text, i);
        if (byte >= 0) {
            run += char(byte);
            continue;
        }
        readRun();
        text += own->text[i];
    }
    readRun();
    return text;
}

QMimeData *ByteTextEdit::createMimeDataFromSelection() const
{
    // The selection exactly as held: no blank for a no-break space, no line break for a
    // line separator, and no HTML.
    QString text = textCursor().selectedText();
    text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    // Other programs read the clipboard as characters, not bytes: a stand-in for a byte
    // that did not decode goes to them as the replacement mark, as browsers copy it. A
    // window of this program, this one too, takes the stand-ins from the own format.
    const QString shown = readable(text);
    auto *data = new QMimeData;
    data->setText(shown);
    if (shown != text)
        data->setData(QString::fromLatin1(BytesFormat), ownFormat(charset(), text));
    return data;
}

bool ByteTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source && source->hasText();
}

void ByteTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    // A selection of this program's keeps its stand-ins. Text from elsewhere holds none:
    // a lone surrogate is no character of it.
    std::optional<QString> kept = withStandIns(*source);
    if (!kept && !source->hasText())
        return;
    QString text = kept ? *std::move(kept) : readable(source->text());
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

// The first address of a drag. A text/uri-list is read as its standard has it: one
// address a line, and a line that starts with '#' a comment (Qt's own reading takes a
// comment for an address).
std::optional<QUrl> firstAddress(const QMimeData *data)
{
    const QString uriList = QStringLiteral("text/uri-list");
    if (!data->hasFormat(uriList)) {
        const QList<QUrl> urls = data->urls();
        return urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first());
    }
    for (QByteArray line : data->data(uriList).split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            return QUrl::fromEncoded(line);
    }
    return std::nullopt;
}

// A list of addresses (text/uri-list, as file managers and browsers send them) is taken
// by its first address, and only when that names a file of this machine by its whole
// name: a page elsewhere is never fetched, and an address is not inserted as text either.
Dragged dragged(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const std::optional<QUrl> address = firstAddress(data);
    if (!address || !onThisMachine(*address))
        return {Dragged::Kind::Refused, {}};
    // The name's bytes come from the address's own percent-encoding: a name that is not
    // valid UTF-8 would not survive a detour through text. A name holds no NUL byte (the
    // system would read it as a shorter one), and a relative one names no file for sure.
    const QByteArray name =
        QByteArray::fromPercentEncoding(address->path(QUrl::FullyEncoded).toLatin1());
    if (!name.startsWith('/') || name.contains('\0'))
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

// A dragged file is taken whole, as a copy, or refused; true when it is one of those, and
// false for text, which the text area places as it always does. A file goes to no place in
// the text: no insertion point follows the pointer.
bool takeFileDrag(QDragMoveEvent *event)
{
    switch (dragged(event->mimeData()).kind) {
    case Dragged::Kind::Text:
        return false;
    case Dragged::Kind::File:
        acceptCopy(event);
        return true;
    case Dragged::Kind::Refused:
        event->ignore();
        return true;
    }
    return true;
}

} // namespace

void ByteTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!takeFileDrag(event))
        QPlainTextEdit::dragEnterEvent(event);
}

void ByteTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!takeFileDrag(event))
        QPlainTextEdit::dragMoveEvent(event);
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
