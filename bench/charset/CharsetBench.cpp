// The character-set decision and the text area's decoding on a page of the largest size
// the window accepts, beside memcpy of the same bytes and beside today's one-byte form.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/charset/vorlin-charset-bench

#include "text/Charset.h"
#include "text/TagStripper.h"
#include "text/TextLoader.h"
#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QStringEncoder>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

// A page of about MaxTextLength bytes: paragraphs of `sentence` in `charset`, with mark-up.
std::string page(const char *charset, const QString &sentence, const std::string &head)
{
    QStringEncoder encoder(charset);
    const QByteArray bytes = encoder.encode(sentence);
    std::string text = "<html><head>" + head + "<title>t</title></head><body>\r\n";
    const std::string paragraph = "<p class=\"c\">" +
                                  std::string(bytes.constData(), std::size_t(bytes.size())) +
                                  " <a href=\"/x\">link</a></p>\r\n";
    while (text.size() + paragraph.size() + 16 < vorlin::MaxTextLength)
        text += paragraph;
    return text + "</body></html>\r\n";
}

const QString Russian =
    QStringLiteral(u"Съешь же ещё этих мягких французских булок, да выпей чаю.");
const QString Japanese =
    QStringLiteral(u"日本語のウェブページです。文字化けしないで表示されます。");

struct Pages
{
    std::string utf8 = page("UTF-8", Russian, "<meta charset=\"utf-8\">");
    std::string utf8Undeclared = page("UTF-8", Russian, "");
    std::string declared = page("Shift_JIS", Japanese, "<meta charset=\"shift_jis\">");
    std::string undeclared = page("windows-1251", Russian, "");
};

const Pages &pages()
{
    static const Pages p;
    return p;
}

void BM_Memcpy(benchmark::State &state)
{
    const std::string &src = pages().undeclared;
    std::string dst(src.size(), '\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy);

void decide(benchmark::State &state, const std::string &text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vorlin::decideCharset(text));
}
BENCHMARK_CAPTURE(decide, utf8_declared, pages().utf8);
BENCHMARK_CAPTURE(decide, utf8_undeclared, pages().utf8Undeclared);
BENCHMARK_CAPTURE(decide, shift_jis_declared, pages().declared);
BENCHMARK_CAPTURE(decide, windows1251_detector, pages().undeclared);

// The text area's part of a load: setBytes of the stripped page, alternating with an
// empty text so that every round really replaces the content.
void show(benchmark::State &state, const std::string &text, const char *charset)
{
    const std::string stripped = vorlin::strip(text);
    ByteTextEdit edit;
    for (auto _ : state) {
        edit.setBytes(stripped, charset);
        edit.setBytes("", "UTF-8");
    }
}
BENCHMARK_CAPTURE(show, one_byte_form, pages().undeclared, "windows-1252");
BENCHMARK_CAPTURE(show, windows1251, pages().undeclared, "windows-1251");
BENCHMARK_CAPTURE(show, utf8, pages().utf8, "UTF-8");
BENCHMARK_CAPTURE(show, shift_jis, pages().declared, "Shift_JIS");

// Save As of an unedited text: the bytes back from the characters.
void save(benchmark::State &state, const std::string &text, const char *charset)
{
    ByteTextEdit edit;
    edit.setBytes(vorlin::strip(text), charset);
    for (auto _ : state)
        benchmark::DoNotOptimize(edit.bytes());
}
BENCHMARK_CAPTURE(save, one_byte_form, pages().undeclared, "windows-1252");
BENCHMARK_CAPTURE(save, windows1251, pages().undeclared, "windows-1251");
BENCHMARK_CAPTURE(save, shift_jis, pages().declared, "Shift_JIS");

// Save As of an edited text: every character encoded again by the set's encoder.
void saveEdited(benchmark::State &state, const std::string &text, const char *charset)
{
    ByteTextEdit edit;
    edit.setBytes(vorlin::strip(text), charset);
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText(QStringLiteral("x"));
    for (auto _ : state)
        benchmark::DoNotOptimize(edit.bytes());
}
BENCHMARK_CAPTURE(saveEdited, one_byte_form, pages().undeclared, "windows-1252");
BENCHMARK_CAPTURE(saveEdited, windows1251, pages().undeclared, "windows-1251");
BENCHMARK_CAPTURE(saveEdited, utf8, pages().utf8, "UTF-8");
BENCHMARK_CAPTURE(saveEdited, shift_jis, pages().declared, "Shift_JIS");

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
