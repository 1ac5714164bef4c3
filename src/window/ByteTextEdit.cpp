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
#include <QtEndian>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

// A byte that does not decode is held in the text as an unpaired low surrogate, U+DC00
// plus the byte, which is no character at all: a reading of the page that gives one is
// refused (only the system's UTF-16 converter would), text from the keyboard, an input
// method or another program arrives as UTF-8, which cannot carry one, and pasted text
// has any turned into the replacement mark. So a stand-in is never taken for a character
// of the page or a typed one. Qt draws it as the replacement mark.
constexpr char16_t StandInBase = 0xDC00;

QChar standIn(unsigned char byte)
{
    return QChar(char16_t(StandInBase + byte));
}

// The byte that text[i] stands for, or -1 when it is no stand-in.
int standInByte(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u < StandInBase || u > StandInBase + 0xFF || (i > 0 && text[i - 1].isHighSurrogate()))
        return -1;
    return u - StandInBase;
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

void appendCodePoint(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

// The text document keeps U+2029, U+FDD0 and U+FDD1 for itself: the bytes of such a
// character cannot be shown as it.
bool fitsAlone(char32_t c)
{
    return c != 0x2029 && c != 0xFDD0 && c != 0xFDD1;
}

std::string oneByteEncoded(QStringView text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = codePointAt(text, i);
        const int b = cp1252Byte(c);
        out += b >= 0 ? char(b) : '?';
        i += length;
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

// Whether the converter reads each character without regard to what came before it.
// ISO-2022-JP switches between sets with escape sequences, and UTF-16 reads bytes in pairs.
bool isStateless(const QByteArray &converter)
{
    return !converter.startsWith("ISO-2022") && !converter.startsWith("UTF-16");
}

// At most this many bytes make one character in any character set here (gb18030).
constexpr std::size_t LongestCharacter = 4;
// A page with a stray byte is read this many bytes at a time.
constexpr std::size_t ReadingWindow = 512;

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

// Whether the text area can hold these characters and give them back: no character the
// document keeps for itself, no CR or LF that is not part of a CR LF pair (it would come
// back as a whole line break), and no unpaired surrogate, which would be taken for a
// stand-in (the system's UTF-16 converter reads one without complaint) unless the text's
// stand-ins are already in it.
bool fitsTheTextArea(const QString &text, bool withStandIns = false)
{
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (!fitsAlone(u))
            return false;
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c[i].isSurrogate() && !withStandIns)
            return false;
        if (u == '\r' && (i + 1 == n || c[i + 1] != QLatin1Char('\n')))
            return false;
        if (u == '\n' && (i == 0 || c[i - 1] != QLatin1Char('\r')))
            return false;
    }
    return true;
}

qsizetype charactersOutsideAscii(const QString &text)
{
    qsizetype count = 0;
    for (const QChar c : text)
        count += c.unicode() >= 0x80 && !c.isLowSurrogate();
    return count;
}

// The bytes as shown: each character, and a stand-in for each byte that is part of none.
struct Decoded
{
    QString text;
    qsizetype characters = 0; // outside ASCII
    qsizetype strays = 0;     // bytes held as stand-ins

    // A reading that shows more characters outside ASCII than stray bytes fits the page;
    // the other way round it shows the page in a character set it is not written in.
    bool fits() const { return strays == 0 || characters > strays; }
};

Decoded utf8Decoded(std::string_view bytes)
{
    Decoded out;
    out.text.reserve(qsizetype(bytes.size()));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = vorlin::utf8SequenceLength(bytes, at);
        if (length == 1) {
            out.text += QChar(char16_t(p[at++]));
            continue;
        }
        char32_t c = 0;
        if (length > 1) {
            c = p[at] & (0xFF >> (length + 1));
            for (std::size_t i = 1; i < length; ++i)
                c = (c << 6) | (p[at + i] & 0x3F);
        }
        if (length == 0 || !fitsAlone(c)) {
            const std::size_t strays = std::max<std::size_t>(length, 1);
            for (std::size_t i = 0; i < strays; ++i)
                out.text += standIn(p[at + i]);
            out.strays += qsizetype(strays);
            at += strays;
            continue;
        }
        appendCodePoint(out.text, c);
        ++out.characters;
        at += length;
    }
    return out;
}

// Reads a page through a stateless converter, piece by piece, keeping only characters
// that the converter writes back as the very bytes they were read from.
class PieceReader
{
public:
    explicit PieceReader(const QByteArray &converter)
        : m_converter(converter), m_decoder(converter.constData(), DecoderFlags),
          m_encoder(converter.constData(), EncoderFlags)
    {
    }

    // Reads characters from the start of `bytes` into `out` for as long as each is written
    // back as the bytes it was read from; returns how many bytes they took.
    std::size_t readWhileExact(std::string_view bytes, Decoded &out)
    {
        const QString text = decoded(bytes);
        std::size_t taken = 0;
        for (qsizetype i = 0; i < text.size();) {
            const auto [c, length] = codePointAt(text, i);
            if (!fitsAlone(c) || (length == 1 && isSurrogate(c)))
                break;
            const QByteArray &written = encoded(text.sliced(i, length), c);
            if (written.isEmpty() || !bytes.substr(taken).starts_with(std::string_view(
                                         written.constData(), std::size_t(written.size()))))
                break;
            out.text += text.sliced(i, length);
            out.characters += c >= 0x80;
            taken += std::size_t(written.size());
            i += length;
        }
        return taken;
    }

    // The one character `piece` is, when the converter reads it whole and writes it back
    // as the same bytes.
    std::optional<QString> character(std::string_view piece)
    {
        const QString text = decoded(piece);
        if (m_decoder.hasError() || text.isEmpty())
            return std::nullopt;
        const auto [c, length] = codePointAt(text, 0);
        if (length != text.size() || !fitsAlone(c) || (length == 1 && isSurrogate(c)))
            return std::nullopt;
        const QByteArray &written = encoded(text, c);
        if (QByteArrayView(written) != view(piece))
            return std::nullopt;
        return text;
    }

private:
    QString decoded(std::string_view bytes)
    {
        // Qt 6.4 keeps an error of the system's converters through resetState(): a
        // converter that met one is replaced.
        if (m_decoder.hasError())
            m_decoder = QStringDecoder(m_converter.constData(), DecoderFlags);
        m_decoder.resetState();
        return m_decoder.decode(view(bytes));
    }

    // The converter's bytes for one character, empty when it cannot write it.
    const QByteArray &encoded(const QString &character, char32_t c)
    {
        auto known = m_written.find(c);
        if (known == m_written.end()) {
            if (m_encoder.hasError())
                m_encoder = QStringEncoder(m_converter.constData(), EncoderFlags);
            m_encoder.resetState();
            QByteArray bytes = m_encoder.encode(character);
            if (m_encoder.hasError())
                bytes.clear();
            known = m_written.insert(c, bytes);
        }
        return *known;
    }

    QByteArray m_converter;
    QStringDecoder m_decoder;
    QStringEncoder m_encoder;
    QHash<char32_t, QByteArray> m_written;
};

// The converter's reading of the bytes, with a stand-in for each byte that is part of no
// character the converter gives back as the same bytes; nothing when the converter is
// unknown, or stateful and cannot read the whole.
std::optional<Decoded> converterDecoded(const QByteArray &converter, std::string_view bytes)
{
    QStringDecoder decoder(converter.constData(), DecoderFlags);
    if (!decoder.isValid())
        return std::nullopt;
    QString whole = decoder.decode(view(bytes));
    if (!decoder.hasError() && fitsTheTextArea(whole)) {
        bool error = false;
        const QByteArray back = encodedWhole(converter, whole, &error);
        if (!error && QByteArrayView(back) == view(bytes)) {
            const qsizetype characters = charactersOutsideAscii(whole);
            return Decoded{std::move(whole), characters, 0};
        }
    }
    if (!isStateless(converter))
        return std::nullopt;
    // The converter reads the page a window at a time, and its characters are taken for
    // as long as each is written back as the bytes it was read from. Where that fails, the
    // bytes there are read as one character, or else the first of them is a stray byte.
    PieceReader reader(converter);
    Decoded out;
    out.text.reserve(qsizetype(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t window = std::min<std::size_t>(ReadingWindow, bytes.size() - at);
        const std::size_t taken = reader.readWhileExact(bytes.substr(at, window), out);
        if (taken > 0) {
            at += taken;
            continue;
        }
        std::optional<QString> character;
        std::size_t length = 1;
        for (; length <= LongestCharacter && at + length <= bytes.size(); ++length) {
            character = reader.character(bytes.substr(at, length));
            if (character)
                break;
        }
        if (character) {
            out.text += *character;
            out.characters += charactersOutsideAscii(*character);
            at += length;
        } else {
            out.text += standIn(static_cast<unsigned char>(bytes[at++]));
            ++out.strays;
        }
    }
    if (!fitsTheTextArea(out.text, true))
        return std::nullopt;
    return out;
}

// Which characters a character set can store, asked of its converter once per character.
class CharacterCheck
{
public:
    explicit CharacterCheck(const QByteArray &converter)
        : m_converter(converter), m_encoder(converter.constData(), EncoderFlags),
          m_decoder(converter.constData(), DecoderFlags)
    {
    }

    bool holds(char32_t c)
    {
        if (c < 0x80)
            return true;
        auto known = m_holds.find(c);
        if (known == m_holds.end()) {
            QString one;
            appendCodePoint(one, c);
            // Qt 6.4 keeps an error of the system's converters through resetState().
            if (m_encoder.hasError())
                m_encoder = QStringEncoder(m_converter.constData(), EncoderFlags);
            if (m_decoder.hasError())
                m_decoder = QStringDecoder(m_converter.constData(), DecoderFlags);
            m_encoder.resetState();
            m_decoder.resetState();
            const QByteArray bytes = m_encoder.encode(one);
            const QString back = m_decoder.decode(bytes);
            known = m_holds.insert(c, !isSurrogate(c) && !m_encoder.hasError() &&
                                          !m_decoder.hasError() && back == one);
        }
        return *known;
    }

private:
    QByteArray m_converter;
    QStringEncoder m_encoder;
    QStringDecoder m_decoder;
    QHash<char32_t, bool> m_holds;
};

// The characters of `text` that the converter cannot give back become '?'.
QString withoutStrangers(QStringView text, const QByteArray &converter)
{
    CharacterCheck check(converter);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = codePointAt(text, i);
        if (check.holds(c))
            out += text.sliced(i, length);
        else
            out += QLatin1Char('?');
        i += length;
    }
    return out;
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
        Decoded decoded = utf8Decoded(bytes);
        if (decoded.fits())
            return {Form::Utf8, "UTF-8", {}, std::move(decoded.text)};
    } else if (decision.name != "windows-1252") {
        std::optional<Decoded> best;
        QByteArray bestConverter;
        for (const QByteArray &converter : convertersFor(decision.name)) {
            std::optional<Decoded> decoded = converterDecoded(converter, bytes);
            if (decoded && (!best || decoded->strays < best->strays)) {
                best = std::move(decoded);
                bestConverter = converter;
                if (best->strays == 0)
                    break;
            }
        }
        if (best && best->fits()) {
            return {Form::Converter,
                    QByteArray(decision.name.data(), qsizetype(decision.name.size())),
                    bestConverter, std::move(best->text)};
        }
    }
    return {Form::OneByte, "windows-1252", {}, oneByteDecoded(bytes)};
}

std::string ByteTextEdit::encoded(const QString &text, Form form) const
{
    // Each stretch between two stand-ins is encoded on its own, and each stand-in is its byte.
    std::string out;
    out.reserve(std::size_t(text.size()));
    qsizetype start = 0;
    const auto encodeUpTo = [&](qsizetype end) {
        if (end > start)
            out += encodedStretch(QStringView(text).sliced(start, end - start), form);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = standInByte(text, i);
        if (byte < 0)
            continue;
        encodeUpTo(i);
        out += char(byte);
        start = i + 1;
    }
    encodeUpTo(text.size());
    return out;
}

std::string ByteTextEdit::encodedStretch(QStringView text, Form form) const
{
    switch (form) {
    case Form::Utf8: {
        const QByteArray utf8 = text.toUtf8();
        return std::string(utf8.constData(), std::size_t(utf8.size()));
    }
    case Form::OneByte:
        return oneByteEncoded(text);
    case Form::Converter:
        break;
    }
    const QString whole = text.toString();
    bool error = false;
    QByteArray bytes = encodedWhole(m_converter, whole, &error);
    // Each converter marks a character it cannot hold in its own way, some not at all:
    // only a text that comes back whole is kept as it is.
    QStringDecoder decoder(m_converter.constData(), DecoderFlags);
    if (error || decoder.decode(bytes) != whole || decoder.hasError())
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
    return encoded(withCrLf(document()->toRawText()), m_form);
}

std::string ByteTextEdit::utf8Bytes() const
{
    return encoded(withCrLf(document()->toRawText()), Form::Utf8);
}

QStringList ByteTextEdit::unstorableCharacters(qsizetype limit) const
{
    const QString text = document()->toRawText();
    std::optional<CharacterCheck> check;
    if (m_form == Form::Converter)
        check.emplace(m_converter);
    QStringList found;
    for (qsizetype i = 0; i < text.size() && found.size() < limit;) {
        const auto [c, length] = codePointAt(text, i);
        const QString character = text.sliced(i, length);
        const bool stored = standInByte(text, i) >= 0 || c == 0x2029 ||
                            (m_form == Form::Utf8      ? !isSurrogate(c)
                             : m_form == Form::OneByte ? cp1252Byte(c) >= 0
                                                       : check->holds(c));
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

QByteArray ByteTextEdit::formName() const
{
    if (m_form == Form::Utf8)
        return "UTF-8";
    if (m_form == Form::OneByte)
        return "one-byte";
    return "converter:" + m_converter;
}

QString ByteTextEdit::readHere(std::string_view bytes) const
{
    if (m_form == Form::Utf8)
        return utf8Decoded(bytes).text;
    if (m_form == Form::OneByte)
        return oneByteDecoded(bytes);
    if (std::optional<Decoded> decoded = converterDecoded(m_converter, bytes))
        return std::move(decoded->text);
    // A stateful converter reads no stray byte at all: the bytes stay stand-ins.
    QString standIns;
    for (unsigned char b : bytes)
        standIns += standIn(b);
    return standIns;
}

std::optional<QString> ByteTextEdit::withStandIns(const QMimeData &source) const
{
    const QString format = QString::fromLatin1(BytesFormat);
    if (!source.hasFormat(format))
        return std::nullopt;
    std::optional<OwnFormat> own = readOwnFormat(source.data(format));
    if (!own)
        return std::nullopt;
    if (own->form == formName())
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
        data->setData(QString::fromLatin1(BytesFormat), ownFormat(formName(), text));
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
