// ISO-2022-JP: escape sequences switch between ASCII, JIS-Roman, half-width katakana and
// JIS X 0208, so a byte's meaning depends on what came before it, and 0x3C or 0x3E may be
// half of a character.

#include "text/EncodingImpl.h"
#include "text/EncodingTables.h"

namespace vorlin::encoding {

namespace {

enum class State
{
    Ascii,
    Roman,
    Katakana,
    LeadByte, // JIS X 0208
    TrailByte,
    EscapeStart,
    Escape
};

// The standard's decoder. `sink.character(c, at, state)` receives each character, with the
// position of its last byte and the state it was read in; `sink.strays(from, to)` each run
// of bytes that are errors.
template <typename Sink> void decodeIso2022Jp(std::string_view bytes, Sink &sink)
{
    State state = State::Ascii;
    State outputState = State::Ascii;
    unsigned lead = 0;
    bool output = false;
    const std::size_t n = bytes.size();
    // The first byte that is neither part of a character nor an error yet.
    std::size_t start = 0;
    auto errorUpTo = [&](std::size_t end) {
        sink.strays(start, end);
        start = end;
    };
    auto character = [&](char32_t c, std::size_t at, State in) {
        sink.character(c, at, in);
        start = at + 1;
    };
    std::size_t i = 0;
    for (;;) {
        const bool end = i == n;
        const unsigned b = end ? 0 : static_cast<unsigned char>(bytes[i]);
        switch (state) {
        case State::Ascii:
        case State::Roman:
        case State::Katakana:
        case State::LeadByte:
            if (end)
                return;
            if (b == 0x1B) {
                state = State::EscapeStart;
                ++i;
                break;
            }
            output = false;
            if (state == State::LeadByte && inRange(b, 0x21, 0x7E)) {
                lead = b;
                state = State::TrailByte;
                ++i;
            } else if (state == State::Katakana && inRange(b, 0x21, 0x5F)) {
                character(0xFF61 - 0x21 + b, i, state);
                ++i;
            } else if (state == State::Roman && (b == 0x5C || b == 0x7E)) {
                character(b == 0x5C ? 0xA5 : 0x203E, i, state);
                ++i;
            } else if ((state == State::Ascii || state == State::Roman) && b < 0x80 && b != 0x0E &&
                       b != 0x0F) {
                character(b, i, state);
                ++i;
            } else {
                errorUpTo(++i);
            }
            break;
        case State::TrailByte:
            if (end) {
                state = State::LeadByte;
                errorUpTo(n);
                break;
            }
            if (b == 0x1B) {
                // The lead byte is an error; the escape goes on.
                state = State::EscapeStart;
                errorUpTo(i);
                ++i;
                break;
            }
            state = State::LeadByte;
            if (inRange(b, 0x21, 0x7E)) {
                if (const char16_t c = tables::jis0208Decode[(lead - 0x21) * 94 + b - 0x21]) {
                    character(c, i, State::LeadByte);
                    ++i;
                    break;
                }
            }
            errorUpTo(++i);
            break;
        case State::EscapeStart:
            if (!end && (b == 0x24 || b == 0x28)) {
                lead = b;
                state = State::Escape;
                ++i;
                break;
            }
            // The byte after the ESC is read again.
            output = false;
            state = outputState;
            errorUpTo(i);
            break;
        case State::Escape: {
            const unsigned leading = lead;
            lead = 0;
            bool valid = !end;
            State to = State::Ascii;
            if (leading == 0x28 && b == 0x42)
                to = State::Ascii;
            else if (leading == 0x28 && b == 0x4A)
                to = State::Roman;
            else if (leading == 0x28 && b == 0x49)
                to = State::Katakana;
            else if (leading == 0x24 && (b == 0x40 || b == 0x42))
                to = State::LeadByte;
            else
                valid = false;
            if (valid) {
                state = outputState = to;
                const bool twoInARow = output;
                output = true;
                ++i;
                // Two escapes with nothing between them are an error, though the second
                // still switches.
                if (twoInARow)
                    errorUpTo(i);
                else
                    start = i;
                break;
            }
            // The ESC is an error; the byte after it (and the one after that) is read again.
            output = false;
            state = outputState;
            --i;
            errorUpTo(i);
            break;
        }
        }
    }
}

struct TextSink
{
    TextOut &out;
    std::string_view bytes;
    void character(char32_t c, std::size_t, State) { out.character(c); }
    void strays(std::size_t from, std::size_t to) { out.strays(bytes, from, to); }
};

constexpr std::string_view escapeFor(State s)
{
    switch (s) {
    case State::Roman:
        return "\x1B(J";
    case State::Katakana:
        return "\x1B(I";
    case State::LeadByte:
        return "\x1B$B";
    default:
        return "\x1B(B";
    }
}

bool startsWithEscape(std::string_view bytes)
{
    return bytes.size() >= 3 && bytes[0] == '\x1B' &&
           ((bytes[1] == '(' && (bytes[2] == 'B' || bytes[2] == 'J' || bytes[2] == 'I')) ||
            (bytes[1] == '$' && (bytes[2] == '@' || bytes[2] == 'B')));
}

// Keeps the bytes outside tags, found among the decoded characters. A '<' or '>' is read
// only in the ASCII or Roman state, so each kept stretch starts and ends in one of them;
// where a stretch starts in another state than the bytes kept before it leave the decoder
// in, that state's escape sequence goes first.
struct TagSink
{
    std::string_view bytes;
    std::string &out;
    bool inside = false;
    std::size_t keepFrom = 0;
    State keepState = State::Ascii;
    State written = State::Ascii;

    void keep(std::size_t to)
    {
        const std::string_view stretch = bytes.substr(keepFrom, to - keepFrom);
        if (stretch.empty())
            return;
        // A stray ESC kept before the tag would take a '$' or '(' after it as the start of
        // an escape sequence: an escape sequence between them keeps them apart.
        const bool afterStrayEscape =
            !out.empty() && out.back() == '\x1B' && (stretch[0] == '$' || stretch[0] == '(');
        if ((keepState != written || afterStrayEscape) && !startsWithEscape(stretch))
            out.append(escapeFor(keepState));
        out.append(stretch);
    }
    void character(char32_t c, std::size_t at, State state)
    {
        if (!inside && c == '<') {
            keep(at);
            if (at > keepFrom)
                written = state;
            inside = true;
        } else if (inside && c == '>') {
            inside = false;
            keepFrom = at + 1;
            keepState = state;
        }
    }
    void strays(std::size_t, std::size_t) {}
};

// The standard's encoder, and stand-ins written so that they read back as stand-ins of
// the same bytes: a byte is written in a state where it is an error, and never where it
// would end up part of a character or an escape sequence.
class Writer
{
public:
    explicit Writer(std::string &out) : m_out(out) {}

    bool character(char32_t c)
    {
        if (c == 0x0E || c == 0x0F || c == 0x1B)
            return false;
        if (c < 0x80) {
            if (m_state != State::Ascii && (m_state != State::Roman || c == 0x5C || c == 0x7E))
                escape(State::Ascii);
            byte(c);
            return true;
        }
        if (c == 0xA5 || c == 0x203E) {
            if (m_state != State::Roman)
                escape(State::Roman);
            byte(c == 0xA5 ? 0x5C : 0x7E);
            return true;
        }
        if (c == 0x2212)
            c = 0xFF0D;
        if (c >= 0xFF61 && c <= 0xFF9F)
            c = tables::iso2022JpKatakana[c - 0xFF61];
        const long pointer =
            tables::findPointer(tables::jis0208Encode, tables::jis0208EncodeSize, c);
        if (pointer < 0)
            return false;
        // A stand-in waiting for its trail byte must not take this character's lead.
        if (m_state != State::LeadByte || m_pendingLead >= 0)
            escape(State::LeadByte);
        byte(unsigned(pointer / 94 + 0x21));
        byte(unsigned(pointer % 94 + 0x21));
        return true;
    }

    void stray(unsigned b)
    {
        if (b >= 0x80 || b == 0x0E || b == 0x0F) {
            // An error in every state, and as the trail of a waiting lead byte.
            byte(b);
            m_pendingLead = -1;
        } else if (b == 0x1B) {
            // Ends a waiting lead byte; the next byte must not continue it as an escape.
            byte(b);
            m_pendingLead = -1;
            m_pendingEscape = true;
        } else if (b < 0x21 || b == 0x7F) {
            // Controls are errors in the JIS X 0208 and katakana states.
            if (m_state != State::LeadByte && m_state != State::Katakana)
                escape(State::LeadByte);
            byte(b);
            m_pendingLead = -1;
        } else if (m_state == State::Katakana && b >= 0x60) {
            byte(b);
        } else {
            // A printable byte is an error only as a JIS X 0208 lead or trail byte of no
            // character.
            if (m_state != State::LeadByte ||
                (m_pendingLead >= 0 &&
                 tables::jis0208Decode[(unsigned(m_pendingLead) - 0x21) * 94 + b - 0x21] != 0))
                escape(State::LeadByte);
            byte(b);
            m_pendingLead = m_pendingLead >= 0 ? -1 : int(b);
        }
    }

    void finish()
    {
        if (m_state != State::Ascii)
            escape(State::Ascii);
    }

private:
    void escape(State s)
    {
        m_out.append(escapeFor(s));
        m_state = s;
        m_pendingLead = -1;
        m_pendingEscape = false;
    }
    void byte(unsigned b)
    {
        if (m_pendingEscape && (b == 0x24 || b == 0x28))
            escape(m_state);
        m_pendingEscape = false;
        m_out.push_back(char(b));
    }

    std::string &m_out;
    State m_state = State::Ascii;
    int m_pendingLead = -1;
    bool m_pendingEscape = false;
};

class Iso2022JpEncoding final : public EncodingBase
{
public:
    Iso2022JpEncoding() : EncodingBase("ISO-2022-JP") {}

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        TextSink sink{out, bytes};
        decodeIso2022Jp(bytes, sink);
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        std::string out;
        out.reserve(text.size() + 8);
        Writer writer(out);
        const std::size_t missed = forEachCodePoint(
            text, out,
            [&writer](char32_t c, char32_t, std::string &) { return writer.character(c) ? 1 : 0; },
            [&writer](unsigned char b, std::string &) { writer.stray(b); },
            [&writer](std::string &) { writer.character('?'); });
        writer.finish();
        if (unencodable)
            *unencodable = missed;
        return out;
    }

    std::string withoutTags(std::string_view bytes) const override
    {
        std::string out;
        out.reserve(bytes.size());
        TagSink sink{bytes, out};
        decodeIso2022Jp(bytes, sink);
        if (!sink.inside)
            sink.keep(bytes.size());
        return out;
    }

    bool tagsNeedDecoding() const override { return true; }
};

} // namespace

const Encoding *findIso2022Jp(std::string_view name)
{
    static const Iso2022JpEncoding iso2022Jp;
    return name == iso2022Jp.name() ? &iso2022Jp : nullptr;
}

} // namespace vorlin::encoding
