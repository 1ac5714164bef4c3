// vorlin-corpus: writes a made-up benchmark input to a file.
//   vorlin-corpus [--kind realistic|tag-dense|text] [--size BYTES] [--seed N] OUTPUT

#include "HtmlGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage()
{
    std::fputs("Usage: vorlin-corpus [--kind realistic|tag-dense|text] [--size BYTES] [--seed N] "
               "OUTPUT\n",
               stderr);
    return 2;
}

// Takes the whole argument or nothing: an empty text leaves end at its start, and "100MB" leaves
// it at the 'M'. Both are refused.
bool parseNumber(const char *text, unsigned long long &value)
{
    char *end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv)
{
    using namespace vorlin::bench;
    Corpus kind = Corpus::Realistic;
    unsigned long long size = 100'000'000;
    unsigned long long seed = 1;
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last has no value; it then fails each branch below, the output one
        // because of its dash, and ends in usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--kind" && hasValue) {
            const auto parsed = corpusFromName(argv[++i]);
            if (!parsed)
                return usage();
            kind = *parsed;
        } else if (arg == "--size" && hasValue) {
            if (!parseNumber(argv[++i], size))
                return usage();
        } else if (arg == "--seed" && hasValue) {
            if (!parseNumber(argv[++i], seed))
                return usage();
        } else if (!output && !arg.empty() && arg[0] != '-') {
            // Points into argv, since arg is gone after this round.
            output = argv[i];
        } else {
            return usage();
        }
    }
    if (!output)
        return usage();

    const std::string text = makeCorpus(kind, std::size_t(size), seed);
    // Binary mode, so that the line ends made by the generator are kept as they are.
    std::FILE *file = std::fopen(output, "wb");
    if (!file) {
        std::perror(output);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        std::perror(output);
        return 1;
    }
    return 0;
}
