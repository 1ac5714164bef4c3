// Writes the encodings' tables as C++ from the Encoding standard's index files, at build
// time: MakeEncodingTables <index folder> <output file>. The tables are constant data, so
// the program pays nothing for them when it starts.

#include "text/EncodingTables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace vorlin::tables;

namespace {

// One pair of an index. The decode tables are filled from it by pointer, the encode tables are
// listed from it by code point.
struct Entry
{
    std::uint32_t pointer;
    std::uint32_t codePoint;
};

// main sets this before the first call of readIndex, which builds its paths from it.
std::string folder;

// A line that is neither empty nor a comment gives a decimal pointer and a hexadecimal code point;
// the rest of it is ignored. An index that cannot be opened ends the whole run with status 1.
std::vector<Entry> readIndex(const std::string &name)
{
    const std::string path = folder + "/index-" + name + ".txt";
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "MakeEncodingTables: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<Entry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::uint32_t pointer = 0;
        std::string codePoint;
        fields >> pointer >> codePoint;
        // Base 16 also accepts the 0x prefix: "5 0x0410" gives {5, 0x410}. A line without a second
        // field makes stoul throw, and nothing here catches it.
        entries.push_back({pointer, std::uint32_t(std::stoul(codePoint, nullptr, 16))});
    }
    return entries;
}

// The code point of every pointer up to the last one, 0 where the index has none.
std::vector<std::uint32_t> byPointer(const std::vector<Entry> &entries, std::uint32_t size)
{
    // The size comes from the caller, not from the entries. A pointer of `size` or more makes at()
    // throw, so an index that does not fit its table stops the run rather than writing past the
    // end.
    std::vector<std::uint32_t> table(size, 0);
    for (const Entry &e : entries)
        table.at(e.pointer) = e.codePoint;
    return table;
}

// Code point to pointer, sorted by code point: the first pointer that `usable` accepts,
// or, for a code point no accepted pointer has, the first pointer of all when
// `fallBackToAny` (the bytes the decoder reads it from).
std::vector<Entry> reverse(const std::vector<Entry> &entries, bool (*usable)(std::uint32_t),
                           bool fallBackToAny)
{
    // emplace leaves a key that is already there alone, so of several pointers for one code point
    // the first in the index wins. The map's order also does the sorting.
    std::map<std::uint32_t, std::uint32_t> chosen, anyPointer;
    for (const Entry &e : entries) {
        if (usable(e.pointer))
            chosen.emplace(e.codePoint, e.pointer);
        anyPointer.emplace(e.codePoint, e.pointer);
    }
    // This has to come after the loop above: only then can a refused pointer no longer take the
    // place of an accepted one further down the index.
    if (fallBackToAny) {
        for (const auto &[codePoint, pointer] : anyPointer)
            chosen.emplace(codePoint, pointer);
    }
    std::vector<Entry> out;
    for (const auto &[codePoint, pointer] : chosen)
        out.push_back({pointer, codePoint});
    return out;
}

// For the indexes where the first pointer of a code point is the one to write. Nothing is refused,
// so the fallback of reverse would add nothing.
bool anyPointer(std::uint32_t)
{
    return true;
}

// Gathers the whole output in memory. main writes it to the file at the very end, so a run that
// stops early leaves an existing output file as it was.
std::ostringstream out;

void writeArray(const char *type, const std::string &name, const std::vector<std::uint32_t> &v)
{
    // The extern declaration is needed: a const at namespace scope is otherwise private to its
    // source file, and other files could not link to the table.
    out << "extern const " << type << ' ' << name << '[' << v.size() << "];\n";
    out << "const " << type << ' ' << name << '[' << v.size() << "] = {";
    // std::hex stays set on the stream until changed. Without the std::dec after each value, the
    // next array's size of 128 would be written as 80.
    for (std::size_t i = 0; i < v.size(); ++i)
        out << (i % 16 == 0 ? "\n" : " ") << "0x" << std::hex << v[i] << std::dec << ',';
    out << "};\n";
}

// Writes the code point before the pointer, the other way round than Entry holds them. The array
// is declared without a length, so a second constant, its name ending in Size, carries it.
void writeReverse(const std::string &name, const std::vector<Entry> &v)
{
    out << "extern const ReverseEntry " << name << "[];\n";
    out << "const ReverseEntry " << name << "[] = {";
    for (std::size_t i = 0; i < v.size(); ++i) {
        out << (i % 6 == 0 ? "\n" : " ") << "{0x" << std::hex << v[i].codePoint << ", " << std::dec
            << v[i].pointer << "},";
    }
    out << "};\n";
    out << "extern const std::size_t " << name << "Size;\n";
    out << "const std::size_t " << name << "Size = " << v.size() << ";\n";
}

// First the name that goes into singleByteIndexes, then the part of the index's file name, from
// which the names of the arrays are made too.
const std::pair<const char *, const char *> SingleByteSets[] = {
    {"IBM866", "ibm866"},
    {"ISO-8859-2", "iso-8859-2"},
    {"ISO-8859-3", "iso-8859-3"},
    {"ISO-8859-4", "iso-8859-4"},
    {"ISO-8859-5", "iso-8859-5"},
    {"ISO-8859-6", "iso-8859-6"},
    {"ISO-8859-7", "iso-8859-7"},
    {"ISO-8859-8", "iso-8859-8"},
    {"ISO-8859-10", "iso-8859-10"},
    {"ISO-8859-13", "iso-8859-13"},
    {"ISO-8859-14", "iso-8859-14"},
    {"ISO-8859-15", "iso-8859-15"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "koi8-r"},
    {"KOI8-U", "koi8-u"},
    {"macintosh", "macintosh"},
    {"windows-874", "windows-874"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
};

// A hyphen cannot stand in a C++ name: "iso-8859-2" becomes "sb_iso_8859_2".
std::string identifier(const std::string &file)
{
    std::string id = "sb_";
    for (char c : file)
        id += (c == '-') ? '_' : c;
    return id;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeEncodingTables <index folder> <output file>\n");
        return 2;
    }
    folder = argv[1];
    out << "// Written by MakeEncodingTables from the Encoding standard's indexes; not to be "
           "edited.\n#include \"text/EncodingTables.h\"\n\nnamespace vorlin::tables {\n\n";

    for (const auto &[name, file] : SingleByteSets) {
        const std::vector<Entry> entries = readIndex(file);
        // In a single-byte index the pointer is the byte less 0x80, so 128 places cover the bytes
        // 0x80 to 0xFF.
        writeArray("char16_t", identifier(file) + "Decode", byPointer(entries, 128));
        writeReverse(identifier(file) + "Encode", reverse(entries, anyPointer, false));
    }
    out << "\nconst SingleByteIndex singleByteIndexes[] = {\n";
    // A second pass over the same list: the rows name arrays that must already be defined above
    // them in the output.
    for (const auto &[name, file] : SingleByteSets) {
        const std::string id = identifier(file);
        out << "    {\"" << name << "\", " << id << "Decode, " << id << "Encode, " << id
            << "EncodeSize},\n";
    }
    out << "};\nconst std::size_t singleByteIndexCount = " << std::size(SingleByteSets) << ";\n\n";

    const std::vector<Entry> jis0208 = readIndex("jis0208");
    writeArray("char16_t", "jis0208Decode", byPointer(jis0208, Jis0208Size));
    writeReverse("jis0208Encode", reverse(jis0208, anyPointer, false));
    // Shift_JIS writes the IBM extensions at their own place, not as the NEC selection of
    // them at pointers 8272 to 8835.
    writeReverse("shiftJisEncode",
                 reverse(
                     jis0208, [](std::uint32_t p) { return p < 8272 || p > 8835; }, true));

    const std::vector<Entry> jis0212 = readIndex("jis0212");
    writeArray("char16_t", "jis0212Decode", byPointer(jis0212, Jis0212Size));
    writeReverse("jis0212Encode", reverse(jis0212, anyPointer, false));

    const std::vector<Entry> eucKr = readIndex("euc-kr");
    writeArray("char16_t", "eucKrDecode", byPointer(eucKr, EucKrSize));
    writeReverse("eucKrEncode", reverse(eucKr, anyPointer, false));

    const std::vector<Entry> gb18030 = readIndex("gb18030");
    writeArray("char16_t", "gb18030Decode", byPointer(gb18030, Gb18030Size));
    writeReverse("gb18030Encode", reverse(gb18030, anyPointer, false));

    const std::vector<Entry> ranges = readIndex("gb18030-ranges");
    // These pairs do not go through reverse. Each is the start of a range, not a single character,
    // and they stay in the order of the index.
    writeReverse("gb18030Ranges", ranges);

    // Big5 writes no Hong Kong extension below lead byte 0xA1 while the character has
    // another place, and the box-drawing characters and two ideographs at their last place.
    const std::vector<Entry> big5 = readIndex("big5");
    writeArray("char32_t", "big5Decode", byPointer(big5, Big5Size));
    // The limit is 5024: 32 lead bytes from 0x81 to 0xA0 with 157 trail places each. Pointers
    // below it are left to the fallback.
    std::vector<Entry> big5Encode = reverse(
        big5, [](std::uint32_t p) { return p >= (0xA1 - 0x81) * 157; }, true);
    for (Entry &e : big5Encode) {
        const std::uint32_t c = e.codePoint;
        if (c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 ||
            c == 0x5345) {
            // The loop goes on after a match, so each later pointer replaces the one before and
            // the last in the index remains. reverse alone would have kept the first.
            for (const Entry &b : big5) {
                if (b.codePoint == c && b.pointer >= (0xA1 - 0x81) * 157)
                    e.pointer = b.pointer;
            }
        }
    }
    writeReverse("big5Encode", big5Encode);

    const std::vector<Entry> katakana = readIndex("iso-2022-jp-katakana");
    // Pointers 0 to 62, one for each halfwidth form from U+FF61 to U+FF9F.
    writeArray("char16_t", "iso2022JpKatakana", byPointer(katakana, 63));

    out << "\n} // namespace vorlin::tables\n";

    const std::string text = out.str();
    // If the file cannot be opened, the stream is in a failed state, the write does nothing and
    // the status returned is 1.
    std::ofstream file(argv[2]);
    file << text;
    return file ? 0 : 1;
}
