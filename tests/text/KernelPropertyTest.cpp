// Every version of the text kernels that this processor can run must give the bytes of
// the simple byte-at-a-time rules, for random inputs of every byte value, at every length
// around the block sizes, and when the text arrives in pieces cut anywhere; so must line
// reading and stripping in one pass.

#include "text/TagStripper.h"
#include "text/TextKernels.h"
#include "text/TextLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using vorlin::TextKernels;

namespace {

constexpr char Cr = 13;
constexpr char Lf = 10;
constexpr char CtrlZ = 26;

// The tag rules as stated: '<' opens; '>' closes an open tag and goes with it; a byte
// is kept when no tag is open after it.
std::string referenceStrip(std::string_view in, bool &inside)
{
    std::string out;
    for (char c : in) {
        if (c == '<')
            inside = true;
        if (c == '>' && inside) {
            inside = false;
            continue;
        }
        if (!inside)
            out += c;
    }
    return out;
}

// The bytes line reading copies unchanged: up to a byte 26 or a CR without its LF.
std::size_t referencePlainRun(std::string_view in)
{
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == CtrlZ)
            return i;
        if (in[i] == Cr && !(i + 1 < in.size() && in[i + 1] == Lf))
            return i;
    }
    return in.size();
}

// Line reading as a getc loop: a line ends at a CR, which takes a LF right after it;
// byte 26 ends the file; every line read is followed by CR LF.
std::string referenceLines(std::string_view in)
{
    std::string out;
    bool lineHasBytes = false;
    for (std::size_t i = 0; i < in.size() && in[i] != CtrlZ; ++i) {
        if (in[i] == Cr) {
            out += "\r\n";
            lineHasBytes = false;
            if (i + 1 < in.size() && in[i + 1] == Lf)
                ++i;
        } else {
            out += in[i];
            lineHasBytes = true;
        }
    }
    if (lineHasBytes)
        out += "\r\n";
    return out;
}

enum class Shape
{
    AnyByte,  // every byte value equally likely
    TagDense, // '<' and '>' in most places
    Runs,     // long stretches of text and of tags, so whole blocks are kept or dropped
    LineEnds, // CR, LF and byte 26 among other bytes
    CrLfText, // lines ending in CR LF with a rare lone CR, lone LF or byte 26
    Page,     // tagged lines ending in CR LF, with a rare lone CR, lone LF or byte 26
};

std::string randomText(std::mt19937_64 &rng, Shape shape, std::size_t n)
{
    std::string s(n, '\0');
    auto pick = [&](unsigned below) { return unsigned(rng() % below); };
    auto anyByte = [&] { return char(pick(256)); };
    switch (shape) {
    case Shape::AnyByte:
        for (char &c : s)
            c = anyByte();
        break;
    case Shape::TagDense:
        for (char &c : s) {
            const unsigned r = pick(8);
            c = r < 3 ? '<' : r < 6 ? '>' : anyByte();
        }
        break;
    case Shape::Runs: {
        std::size_t i = 0;
        while (i < n) {
            std::size_t len = 1 + pick(pick(4) == 0 ? 400 : 40);
            const bool tag = pick(2) == 0;
            for (std::size_t j = 0; j < len && i < n; ++j, ++i) {
                if (tag)
                    s[i] = j == 0 ? '<' : j + 1 == len ? '>' : char('a' + pick(26));
                else if (pick(64) == 0)
                    s[i] = '>';
                else if ((s[i] = anyByte()) == '<')
                    s[i] = 'x';
            }
        }
        break;
    }
    case Shape::LineEnds:
        for (char &c : s) {
            const unsigned r = pick(16);
            c = r < 3 ? Cr : r < 6 ? Lf : r == 6 ? CtrlZ : anyByte();
        }
        break;
    case Shape::CrLfText:
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned r = pick(400);
            if (r < 8 && i + 1 < n) {
                s[i++] = Cr;
                s[i] = Lf;
            } else if (r == 8) {
                s[i] = Cr;
            } else if (r == 9) {
                s[i] = Lf;
            } else if (r == 10 && pick(8) == 0) {
                s[i] = CtrlZ;
            } else {
                s[i] = char(' ' + pick(95));
            }
        }
        break;
    case Shape::Page:
        s = randomText(rng, Shape::CrLfText, n);
        for (char &c : s) {
            if (c != Cr && c != Lf && c != CtrlZ && pick(12) == 0)
                c = pick(2) ? '<' : '>';
        }
        break;
    }
    return s;
}

// A buffer of exactly n bytes on the heap, so that the address sanitizer sees any read or
// write past its end.
struct ExactBuffer
{
    explicit ExactBuffer(std::string_view bytes)
        : size(bytes.size()), data(new char[bytes.size() ? bytes.size() : 1])
    {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::string_view view() const { return {data.get(), size}; }
    std::size_t size;
    std::unique_ptr<char[]> data;
};

// Lengths around every block size the kernels use, then longer random ones.
std::vector<std::size_t> lengthsToTry(std::mt19937_64 &rng)
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (int i = 0; i < 60; ++i)
        lengths.push_back(300 + rng() % 6000);
    return lengths;
}

// Cuts `text` into pieces of random sizes, empty ones and ones much larger than any
// block among them.
std::vector<std::string_view> randomPieces(std::mt19937_64 &rng, std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned kind = unsigned(rng() % 4);
        std::size_t len = kind == 0 ? rng() % 3 : kind == 1 ? rng() % 130 : rng() % 40000;
        len = std::min(len, text.size() - at);
        pieces.push_back(text.substr(at, len));
        at += len;
    }
    return pieces;
}

void addKernelRows(const std::vector<std::pair<const char *, Shape>> &shapes)
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<int>("shape");
    const auto kernels = vorlin::supportedTextKernels();
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        for (const auto &[shapeName, shape] : shapes)
            QTest::addRow("%s/%s", kernels[k].name, shapeName) << int(k) << int(shape);
    }
}

QSet<QString> cpuFlags()
{
    QFile file("/proc/cpuinfo");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A /proc file reports no size, so read it to its end rather than asking atEnd().
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("flags")) {
            const QStringList words =
                QString::fromLatin1(line).section(':', 1).split(' ', Qt::SkipEmptyParts);
            return QSet<QString>(words.begin(), words.end());
        }
    }
    return {};
}

} // namespace

class KernelPropertyTest : public QObject
{
    Q_OBJECT

private slots:
    void offersWhatTheProcessorRuns();
    void stripMatchesByteLoop_data();
    void stripMatchesByteLoop();
    void plainRunMatchesDefinition_data();
    void plainRunMatchesDefinition();
    void stripperInPieces_data();
    void stripperInPieces();
    void lineReadingInPieces_data();
    void lineReadingInPieces();
    void fileReadAcrossReadSize();
    void stripPlainRunMatchesDefinition_data();
    void stripPlainRunMatchesDefinition();
    void loadedTextStripperInPieces_data();
    void loadedTextStripperInPieces();
};

// A fault in the processor check would quietly leave the fast versions unused, or pick
// one the processor cannot run.
void KernelPropertyTest::offersWhatTheProcessorRuns()
{
#if !defined(__x86_64__)
    QSKIP("only x86-64 has versions beyond the portable one");
#endif
    const QSet<QString> flags = cpuFlags();
    if (flags.isEmpty())
        QSKIP("/proc/cpuinfo has no flags line to compare with");
    QStringList expected{"portable"};
    if (flags.contains("popcnt") && flags.contains("avx2"))
        expected << "avx2";
    if (flags.contains("popcnt") && flags.contains("avx512f") && flags.contains("avx512bw") &&
        flags.contains("avx512_vbmi2"))
        expected << "avx512";
    QStringList offered;
    for (const TextKernels &k : vorlin::supportedTextKernels())
        offered << k.name;
    QCOMPARE(offered, expected);
    QCOMPARE(vorlin::textKernels().name, vorlin::supportedTextKernels().back().name);
}

void KernelPropertyTest::stripMatchesByteLoop_data()
{
    addKernelRows(
        {{"any-byte", Shape::AnyByte}, {"tag-dense", Shape::TagDense}, {"runs", Shape::Runs}});
}

void KernelPropertyTest::stripMatchesByteLoop()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(1000 + shape);
    for (std::size_t n : lengthsToTry(rng)) {
        for (bool startInside : {false, true}) {
            const ExactBuffer in(randomText(rng, Shape(shape), n));
            ExactBuffer out(std::string(n, '\x55'));
            bool inside = startInside;
            const std::size_t kept = k.strip(in.data.get(), n, out.data.get(), inside);

            bool expectedInside = startInside;
            const std::string expected = referenceStrip(in.view(), expectedInside);
            QVERIFY2(kept <= n, qPrintable(QString("length %1").arg(n)));
            QVERIFY2(out.view().substr(0, kept) == expected,
                     qPrintable(QString("length %1, starting inside %2").arg(n).arg(startInside)));
            QCOMPARE(inside, expectedInside);
        }
    }
}

void KernelPropertyTest::plainRunMatchesDefinition_data()
{
    addKernelRows({{"line-ends", Shape::LineEnds},
                   {"crlf-text", Shape::CrLfText},
                   {"any-byte", Shape::AnyByte}});
}

void KernelPropertyTest::plainRunMatchesDefinition()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(2000 + shape);
    for (std::size_t n : lengthsToTry(rng)) {
        const ExactBuffer in(randomText(rng, Shape(shape), n));
        // Every start position, so that each stop lands at each place within a block.
        const std::size_t starts = n <= 300 ? n : 20;
        for (std::size_t from = 0; from <= starts && from <= n; ++from) {
            const std::string_view rest = in.view().substr(from);
            QVERIFY2(k.plainRun(rest.data(), rest.size()) == referencePlainRun(rest),
                     qPrintable(QString("length %1 from %2").arg(n).arg(from)));
        }
    }
}

void KernelPropertyTest::stripperInPieces_data()
{
    addKernelRows({{"tag-dense", Shape::TagDense}, {"runs", Shape::Runs}});
}

// The stripper is given a text in pieces cut anywhere, including inside its own internal
// piece size, and appends to what the output already holds.
void KernelPropertyTest::stripperInPieces()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(3000 + shape);
    for (int round = 0; round < 12; ++round) {
        const std::string text = randomText(rng, Shape(shape), rng() % 120000);
        vorlin::TagStripper stripper(k);
        std::string out = "kept before";
        for (std::string_view piece : randomPieces(rng, text))
            stripper.feed(piece, out);

        bool inside = false;
        const std::string expected = "kept before" + referenceStrip(text, inside);
        QVERIFY2(out == expected, qPrintable(QString("round %1").arg(round)));
        QCOMPARE(stripper.insideTag(), inside);
    }
}

void KernelPropertyTest::lineReadingInPieces_data()
{
    addKernelRows({{"line-ends", Shape::LineEnds}, {"crlf-text", Shape::CrLfText}});
}

// Line reading given a file's bytes in pieces cut anywhere, between a CR and its LF too.
void KernelPropertyTest::lineReadingInPieces()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(4000 + shape);
    for (int round = 0; round < 60; ++round) {
        const std::string bytes = randomText(rng, Shape(shape), rng() % (round < 40 ? 300 : 60000));
        vorlin::LineEndNormalizer lines(k);
        std::string out;
        bool ended = false;
        for (std::string_view piece : randomPieces(rng, bytes)) {
            if (!lines.feed(piece, out)) {
                ended = true;
                break;
            }
        }
        if (!ended)
            lines.finish(out);
        QVERIFY2(out == referenceLines(bytes), qPrintable(QString("round %1").arg(round)));
    }
}

// The file reader hands its read buffer to line reading; a CR LF pair split by the read
// size must still be one line end, and a lone CR there must still get its LF.
void KernelPropertyTest::fileReadAcrossReadSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::mt19937_64 rng(5000);
    for (int round = 0; round < 8; ++round) {
        // The first file is large enough for the loader to reserve its room differently.
        std::string bytes = randomText(rng, Shape::CrLfText, round == 0 ? 5'000'000 : 300'000);
        std::erase(bytes, CtrlZ);
        for (std::size_t at : {std::size_t(65535), std::size_t(131071), std::size_t(196607)}) {
            bytes[at] = Cr;
            bytes[at + 1] = round % 2 ? Lf : 'x';
        }
        const QString path = dir.filePath(QString("page%1.html").arg(round));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        file.close();

        QVERIFY2(vorlin::getFile(QFile::encodeName(path).toStdString()) == referenceLines(bytes),
                 qPrintable(QString("round %1").arg(round)));
    }
}

void KernelPropertyTest::stripPlainRunMatchesDefinition_data()
{
    addKernelRows({{"page", Shape::Page},
                   {"line-ends", Shape::LineEnds},
                   {"any-byte", Shape::AnyByte},
                   {"runs", Shape::Runs}});
}

// The one-pass kernel takes a plain start and strips it exactly; it takes every whole
// 64-byte block of that start that has a byte after it, or the fast path would quietly go
// unused.
void KernelPropertyTest::stripPlainRunMatchesDefinition()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(6000 + shape);
    for (std::size_t n : lengthsToTry(rng)) {
        std::string bytes = randomText(rng, Shape(shape), n);
        // Line ends rare enough that long plain starts occur, where the shape has them dense.
        if (Shape(shape) == Shape::LineEnds && rng() % 2 == 0)
            std::replace_if(
                bytes.begin(), bytes.end(), [&](char) { return rng() % 8 != 0; }, 'a');
        const ExactBuffer in(bytes);
        const std::size_t starts = n <= 300 ? 15 : 3;
        for (std::size_t from = 0; from <= starts && from <= n; ++from) {
            const std::string_view rest = in.view().substr(from);
            ExactBuffer out(std::string(rest.size(), '\x55'));
            for (bool startInside : {false, true}) {
                bool inside = startInside;
                std::size_t kept = 0;
                const std::size_t taken =
                    k.stripPlainRun(rest.data(), rest.size(), out.data.get(), kept, inside);

                const QString where =
                    QString("length %1 from %2, inside %3").arg(n).arg(from).arg(startInside);
                const std::size_t plain = referencePlainRun(rest);
                const std::size_t wholeBlocks =
                    rest.empty() ? 0 : std::min(plain, rest.size() - 1) / 64 * 64;
                QVERIFY2(
                    taken <= plain && taken >= wholeBlocks,
                    qPrintable(where +
                               QString(": took %1 of a plain start of %2").arg(taken).arg(plain)));
                bool expectedInside = startInside;
                const std::string expected = referenceStrip(rest.substr(0, taken), expectedInside);
                QVERIFY2(out.view().substr(0, kept) == expected, qPrintable(where));
                QVERIFY2(inside == expectedInside, qPrintable(where));
            }
        }
    }
}

void KernelPropertyTest::loadedTextStripperInPieces_data()
{
    addKernelRows({{"page", Shape::Page},
                   {"crlf-text", Shape::CrLfText},
                   {"line-ends", Shape::LineEnds},
                   {"any-byte", Shape::AnyByte},
                   {"tag-dense", Shape::TagDense}});
}

// Line reading and stripping in one pass give the bytes of the two rules one after the
// other, for a file given in pieces cut anywhere: between a CR and its LF, inside a block,
// inside a tag. Each piece gets an output of exactly the room it may use.
void KernelPropertyTest::loadedTextStripperInPieces()
{
    QFETCH(int, kernel);
    QFETCH(int, shape);
    const TextKernels &k = vorlin::supportedTextKernels()[std::size_t(kernel)];
    std::mt19937_64 rng(7000 + shape);
    // Whole blocks that end between a CR and its LF, with the LF the file's last byte or not.
    std::vector<std::string> texts;
    for (std::size_t before : {63, 127, 191}) {
        texts.push_back(std::string(before, 'a') + "\r\n");
        texts.push_back(std::string(before, 'a') + "\r\nb");
        texts.push_back(std::string(1, '<').append(before - 1, 'a').append("\r\n>"));
    }
    const std::size_t fixed = texts.size();
    for (int round = 0; round < 60; ++round)
        texts.push_back(randomText(rng, Shape(shape), rng() % (round < 40 ? 400 : 120000)));
    for (std::size_t round = 0; round < texts.size(); ++round) {
        const std::string &bytes = texts[round];
        vorlin::LoadedTextStripper stripper(k);
        std::string out;
        const std::vector<std::string_view> pieces =
            round < fixed ? std::vector<std::string_view>{bytes} : randomPieces(rng, bytes);
        for (std::string_view piece : pieces) {
            const ExactBuffer in(piece);
            ExactBuffer room(std::string(vorlin::LoadedTextStripper::roomFor(piece.size()), '\0'));
            const std::size_t written = stripper.feed(in.view(), room.data.get());
            out.append(room.data.get(), written);
            if (stripper.ended())
                QCOMPARE(stripper.feed("more <b>after</b> the end\r", room.data.get()),
                         std::size_t(0));
        }
        ExactBuffer last(std::string(2, '\0'));
        out.append(last.data.get(), stripper.finish(last.data.get()));

        bool inside = false;
        const std::string expected = referenceStrip(referenceLines(bytes), inside);
        QVERIFY2(out == expected, qPrintable(QString("round %1").arg(round)));
        QCOMPARE(stripper.insideTag(), inside);
    }
}

QTEST_GUILESS_MAIN(KernelPropertyTest)
#include "KernelPropertyTest.moc"
