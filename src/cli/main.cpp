// vorlin-strip: writes each file's text without its tags to standard output, as Vorlin
// reads and strips it, with no length limit and in small memory; on request with the
// window's line breaks and NUL rule, or with LF line breaks, or decoded as the window shows
// it, in UTF-8.

#include "base/Error.h"
#include "cli/LineBreaks.h"
#include "text/ShownText.h"
#include "text/TagStripper.h"
#include "text/TextLoader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *Program = "vorlin-strip";
constexpr std::size_t ReadSize = 256 * 1024;

// Set by --lf and --as-saved: how the stripped text is rewritten on its way out.
std::optional<vorlin::cli::LineBreaks> outputRewrite;

// Standard output failed: nothing more can be written, so the run stops at once, while a
// file that cannot be read only ends that file.
class OutputError : public vorlin::Error
{
public:
    using vorlin::Error::Error;
};

void writeAll(std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw OutputError(std::string("standard output: ") + std::strerror(errno));
        }
        p += n;
        left -= size_t(n);
    }
}

void writeText(std::string_view text)
{
    if (!outputRewrite)
        return writeAll(text);
    static std::string rewritten;
    rewritten.clear();
    outputRewrite->feed(text, rewritten);
    writeAll(rewritten);
}

// A text has been written whole.
void endText()
{
    if (!outputRewrite)
        return;
    std::string rest;
    outputRewrite->finish(rest);
    writeAll(rest);
}

// The read buffer and the buffer of the stripped text, made once for every file, in one
// block the size and alignment of a huge page. The block is found inside twice its size of
// ordinary static memory, which costs nothing until it is touched: asking the compiler
// for the alignment would take a program segment of its own, and a kernel that does not
// honour that alignment would break the promise.
constexpr std::size_t HugePage = 2 * 1024 * 1024;
struct Buffers
{
    alignas(64) char loaded[ReadSize];
    alignas(64) char kept[vorlin::LoadedTextStripper::roomFor(ReadSize)];
};
static_assert(sizeof(Buffers) <= HugePage);
alignas(64) char bufferSpace[2 * HugePage];
Buffers &buffers = *new (
    bufferSpace + (HugePage - reinterpret_cast<std::uintptr_t>(bufferSpace) % HugePage)) Buffers;

// Before a file that fills the read buffer: asks for the buffers as one huge page. Each
// small page costs a fault the first time it is touched (about 14 µs each, measured on a
// virtual machine), and a large file touches about 190 of them; a huge page takes one.
// A small file touches a few pages, fewer than a huge page costs to clear. Without huge
// pages (turned off, or none free) small pages are used as before.
void preferHugePage(std::uint64_t size)
{
    static bool asked = false;
    if (size < ReadSize || asked)
        return;
    asked = true;
    ::madvise(&buffers, HugePage, MADV_HUGEPAGE);
}

// Reads with `readBytes` into one buffer and strips each piece from there straight into a
// second one, which is written out whole. Both serve every file; large reads mean few
// system calls, and the two buffers still fit the processor's cache. When `atEnd` tells
// that the piece was the last, the end of its last line goes out with it.
template <typename Reader, typename AtEnd> void stripStream(Reader &&readBytes, AtEnd &&atEnd)
{
    char *const loaded = buffers.loaded;
    char *const kept = buffers.kept;
    vorlin::LoadedTextStripper stripper;
    for (;;) {
        const std::size_t n = readBytes(loaded, ReadSize);
        if (n == 0) {
            writeText(std::string_view(kept, stripper.finish(kept)));
            return;
        }
        std::size_t length = stripper.feed(std::string_view(loaded, n), kept);
        if (stripper.ended())
            return writeText(std::string_view(kept, length));
        if (atEnd()) {
            length += stripper.finish(kept + length);
            return writeText(std::string_view(kept, length));
        }
        writeText(std::string_view(kept, length));
    }
}

void stripStandardInput()
{
    struct stat st
    {
    };
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        preferHugePage(std::uint64_t(st.st_size));
    stripStream(
        [](char *buffer, std::size_t size) {
            ssize_t n;
            do {
                n = ::read(STDIN_FILENO, buffer, size);
            } while (n < 0 && errno == EINTR);
            if (n < 0)
                throw vorlin::Error(std::string("read error: ") + std::strerror(errno));
            return std::size_t(n);
        },
        [] { return false; });
}

// The file of that name, or an error that says why there is none.
void mustExist(const vorlin::TextFileReader &reader, const std::string &name)
{
    if (reader.exists())
        return;
    struct stat st
    {
    };
    const bool folder = !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    throw vorlin::Error(folder ? "Is a directory" : "No such file or directory");
}

// With --utf8: the whole text of a file, or of standard input ("-"), as the window shows it.
void writeAsShown(const std::string &name)
{
    vorlin::TextFileReader reader(name == "-" ? "/dev/stdin" : name,
                                  vorlin::TextFileReader::PipeWriter::WaitFor,
                                  vorlin::LineEndNormalizer::Units::Utf16WhenMarked);
    mustExist(reader, name);
    std::string loaded;
    while (reader.readSome(loaded)) {
    }
    const vorlin::PageText page = vorlin::pageText(loaded);
    const vorlin::ShownText shown =
        vorlin::shownText(vorlin::normalizedLineBreaks(page.bytes, page.charset), page.charset);
    writeText(vorlin::readableUtf8(shown.text));
}

void stripFile(const std::string &name)
{
    vorlin::TextFileReader reader(name);
    mustExist(reader, name);
    preferHugePage(reader.sizeHint());
    stripStream([&](char *buffer, std::size_t size) { return reader.readBytes(buffer, size); },
                [&] { return reader.atEnd(); });
}

void printHelp()
{
    std::fputs("Usage: vorlin-strip [OPTION]... [FILE]...\n"
               "Write the text of each FILE without its tags to standard output.\n"
               "\n"
               "A tag is everything from a '<' to the next '>'. Each FILE is read as Vorlin\n"
               "reads it: a CR, with the LF right after it if there is one, ends a line, and\n"
               "every line is written with CR LF; a lone LF and a NUL byte are kept as they\n"
               "are; a byte 26 (Ctrl-Z) ends the file. No character set is decoded, and there\n"
               "is no length limit. With no FILE, or when FILE is -, read standard input.\n"
               "\n"
               "      --utf8      write each FILE's text decoded as Vorlin's window shows it,\n"
               "                    in UTF-8: the character set decided as the window decides\n"
               "                    it (a byte-order mark, a <meta> or XML declaration, else\n"
               "                    UTF-8 or a guess from the text), decoded as the WHATWG\n"
               "                    Encoding Standard decodes it, the tags found among the\n"
               "                    characters; a byte that is part of no character is\n"
               "                    written as U+FFFD, and the window's NUL and line-break\n"
               "                    rules apply as with --as-saved\n"
               "      --as-saved  write what Vorlin's Save As would write for each FILE:\n"
               "                    nothing from a first NUL byte on, and every line break,\n"
               "                    a lone LF too, as CR LF\n"
               "      --lf        end every line with LF alone: CR LF, a lone CR and a\n"
               "                    lone LF are each written as one LF\n"
               "      --help      display this help and exit\n"
               "      --version   output version information and exit\n"
               "\n"
               "Exit status:\n"
               " 0  if every FILE was converted and written,\n"
               " 1  if a FILE could not be read (the others are still converted), or\n"
               "    standard output could not be written,\n"
               " 2  if the options are wrong.\n",
               stdout);
}

void printVersion()
{
    std::fputs("vorlin-strip (Vorlin) " VORLIN_VERSION "\n"
               "Copyright (C) 2026 the Vorlin authors.\n",
               stdout);
}

// The exit status once standard output has been written and closed: text that never
// arrived (a full disk, a closed pipe, a file server that reports a failed write only when
// the file is closed) is a failure, not a success.
int closedStatus(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: %s\n", Program, std::strerror(errno));
        return 1;
    }
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        std::fprintf(stderr, "%s: standard output: %s\n", Program, std::strerror(errno));
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    enum Option
    {
        AsSaved = 256,
        Lf,
        Utf8,
        Help,
        Version
    };
    static const option longOptions[] = {
        {"as-saved", no_argument, nullptr, AsSaved}, {"lf", no_argument, nullptr, Lf},
        {"utf8", no_argument, nullptr, Utf8},        {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},  {nullptr, 0, nullptr, 0}};
    // getopt's messages name the program as the others do, whatever path started it.
    std::vector<char *> args(argv, argv + argc);
    std::string name = Program;
    args[0] = name.data();
    bool asSaved = false;
    bool lf = false;
    bool utf8 = false;
    int opt;
    while ((opt = getopt_long(argc, args.data(), "", longOptions, nullptr)) != -1) {
        switch (opt) {
        case AsSaved:
            asSaved = true;
            break;
        case Lf:
            lf = true;
            break;
        case Utf8:
            utf8 = true;
            break;
        case Help:
            printHelp();
            return closedStatus(0);
        case Version:
            printVersion();
            return closedStatus(0);
        default:
            std::fprintf(stderr, "Try '%s --help' for more information.\n", Program);
            return 2;
        }
    }
    if (asSaved || lf)
        outputRewrite.emplace(lf ? "\n" : "\r\n", asSaved);

    int status = 0;
    std::vector<std::string> files(args.begin() + optind, args.begin() + argc);
    if (files.empty())
        files.emplace_back("-");
    for (const std::string &arg : files) {
        try {
            if (utf8)
                writeAsShown(arg);
            else if (arg == "-")
                stripStandardInput();
            else
                stripFile(arg);
            endText();
        } catch (const OutputError &e) {
            std::fprintf(stderr, "%s: %s: %s\n", Program, arg.c_str(), e.what());
            return 1;
        } catch (const vorlin::Error &e) {
            std::fprintf(stderr, "%s: %s: %s\n", Program, arg.c_str(), e.what());
            status = 1;
            // The next file starts a text of its own.
            std::string dropped;
            if (outputRewrite)
                outputRewrite->finish(dropped);
        }
    }
    return closedStatus(status);
}
