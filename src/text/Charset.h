#pragma once

#include <cstddef>
#include <string_view>

namespace vorlin {

// Which character set a page is written in, decided the way browsers decide it, on the
// page as loaded (its tags still in it). Nothing here converts a byte: the answer only
// tells the window how to show the bytes. Encodings are named as the WHATWG Encoding
// standard names them ("UTF-8", "windows-1251", "Shift_JIS", "EUC-KR", ...).

// Where the decision came from.
enum class CharsetSource
{
    ByteOrderMark,   // EF BB BF, FE FF or FF FE at the start
    Declaration,     // <meta charset>, <meta http-equiv="Content-Type" content="...">
    XmlDeclaration,  // <?xml ... encoding="..."?> at the start
    LateDeclaration, // <meta charset> further down the head
    Utf8,            // no usable declaration, and the bytes are UTF-8 but for a few strays
    Detector,        // no usable declaration, not UTF-8: guessed from the letters
    Default          // nothing better known: windows-1252
};

struct CharsetDecision
{
    std::string_view name;
    CharsetSource source;
};

// The encoding a label stands for, or an empty name for a label no browser knows.
// Labels match without regard to ASCII case, with ASCII white space around them ignored;
// "iso-8859-1" and "ascii" are windows-1252, "gb2312" is GBK, and so on.
std::string_view encodingForLabel(std::string_view label);

// The encoding a byte-order mark at the start names, or an empty name.
std::string_view byteOrderMarkEncoding(std::string_view page);

// The first usable declaration in the first 1024 bytes of the page, or an empty name.
// Those bytes are pre-scanned as browsers do it (the HTML standard's "prescan a byte
// stream to determine its encoding"): comments and other tags are passed over, attributes
// are read with their quoting, and a <meta> that the 1024th byte cuts short counts only
// with the attributes it completed. A declared UTF-16 becomes UTF-8 (a page read as bytes
// cannot be UTF-16 when its tags are ASCII), x-user-defined becomes windows-1252, and an
// unknown label or one that browsers refuse to decode ("replacement") is passed over. An
// XML declaration written in UTF-16 itself ("<\0?\0x\0") names UTF-16.
std::string_view metaDeclaredEncoding(std::string_view page);

// The first usable <meta> declaration met before the page's body begins, or an empty name:
// when the first 1024 bytes declared nothing, browsers change to it as their parser meets
// it, beyond those bytes or cut short by them. Comments are passed over, and so is the content of
// elements that hold text rather than mark-up (<script>, <style>, <title>, <textarea>, ...): a
// declaration written there does not count. The body begins with text other than blanks, or with a
// tag that does not belong in a head; nothing after that counts either.
std::string_view lateDeclaredEncoding(std::string_view page);

// The encoding named by an XML declaration that opens the page and ends within its first
// 1024 bytes, or an empty name.
std::string_view xmlDeclaredEncoding(std::string_view page);

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte),
// or 0 when the byte there starts none: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Whether the bytes are UTF-8 apart from a few stray bytes that start no sequence (a
// character pasted from a file in another character set): well-formed, or with more
// characters outside ASCII than stray bytes. Text in a legacy character set has far more
// bytes that are no UTF-8 than ones that happen to form a sequence.
bool isUtf8WithStrayBytes(std::string_view bytes);

// A statistical guess at a legacy encoding (uchardet), or an empty name when the text
// holds too few bytes outside ASCII for a sound guess, the detector is not confident, or
// it names an encoding browsers do not know.
std::string_view detectedEncoding(std::string_view text);

// The whole decision: a byte-order mark, else a <meta> declaration, else an XML
// declaration, else a <meta> declaration later in the head, else UTF-8 when the page is UTF-8 but
// for a few stray bytes, else the detector's guess from the text outside the tags, else
// windows-1252. The detector runs only when nothing before it has decided.
CharsetDecision decideCharset(std::string_view page);

} // namespace vorlin
