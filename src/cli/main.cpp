// vorlin-strip: writes each file's text without its tags to standard output, exactly the
// bytes the Vorlin window would show for it, with no length limit and in small memory.

#include "text/Error.h"
#include "text/TagStripper.h"
#include "text/TextLoader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *Program = "vorlin-strip";
constexpr std::size_t ReadSize = 256 * 1024;

void writeAll(std::string_view bytes)
{
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw vorlin::Error(std::string("standard output: ") + std::strerror(errno));
        }
        p += n;
        left -= size_t(n);
    }
}

// Reads with `readBytes` into one buffer and strips each piece from there straight into a
// second one, which is written out whole. Both are made once and serve every file; large
// reads mean few system calls, and the two buffers still fit the processor's cache. When
// `atEnd` tells that the piece was the last, the end of its last line goes out with it.
template <typename Reader, typename AtEnd> void stripStream(Reader &&readBytes, AtEnd &&atEnd)
{
    alignas(64) static char loaded[ReadSize];
    alignas(64) static char kept[vorlin::LoadedTextStripper::roomFor(ReadSize)];
    vorlin::LoadedTextStripper stripper;
    for (;;) {
        const std::size_t n = readBytes(loaded, ReadSize);
        if (n == 0) {
            writeAll(std::string_view(kept, stripper.finish(kept)));
            return;
        }
        std::size_t length = stripper.feed(std::string_view(loaded, n), kept);
        if (stripper.ended())
            return writeAll(std::string_view(kept, length));
        if (atEnd()) {
            length += stripper.finish(kept + length);
            return writeAll(std::string_view(kept, length));
        }
        writeAll(std::string_view(kept, length));
    }
}

void stripStandardInput()
{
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

void stripFile(const std::string &name)
{
    vorlin::TextFileReader reader(name);
    if (!reader.exists()) {
        struct stat st {};
        const bool folder = !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        throw vorlin::Error(folder ? "Is a directory" : "No such file or directory");
    }
    stripStream([&](char *buffer, std::size_t size) { return reader.readBytes(buffer, size); },
                [&] { return reader.atEnd(); });
}

void printHelp()
{
    std::fputs("Usage: vorlin-strip [FILE]...\n"
               "Write the text of each FILE without its tags to standard output.\n"
               "\n"
               "A tag is everything from a '<' to the next '>'. Lines end in CR LF, as\n"
               "Vorlin shows and saves them; a byte 26 (Ctrl-Z) ends a file; no character\n"
               "set is decoded. With no FILE, or when FILE is -, read standard input.\n"
               "\n"
               "      --help     display this help and exit\n"
               "      --version  output version information and exit\n"
               "\n"
               "Exit status is 0 when every FILE was converted, 1 when one could not be read.\n",
               stdout);
}

// The exit status once what stdio holds for standard output has been written: text that
// never arrived (a full disk, a closed pipe) is a failure, not a success.
int flushedStatus(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: standard output: %s\n", Program, std::strerror(errno));
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    bool optionsEnded = false;
    int files = 0;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg == "--help") {
            printHelp();
            return flushedStatus(0);
        }
        if (!optionsEnded && arg == "--version") {
            std::puts("vorlin-strip 1.0");
            return flushedStatus(0);
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help'.\n", Program,
                         arg.c_str(), Program);
            return 2;
        }
    }
    optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        ++files;
        try {
            if (arg == "-")
                stripStandardInput();
            else
                stripFile(arg);
        } catch (const vorlin::Error &e) {
            std::fprintf(stderr, "%s: %s: %s\n", Program, arg == "-" ? "-" : arg.c_str(),
                         e.what());
            status = 1;
            if (std::string_view(e.what()).rfind("standard output", 0) == 0)
                return 1;
        }
    }
    if (files == 0) {
        try {
            stripStandardInput();
        } catch (const vorlin::Error &e) {
            std::fprintf(stderr, "%s: -: %s\n", Program, e.what());
            status = 1;
        }
    }
    return status;
}
