#pragma once

// Made-up inputs for the benchmarks, generated the same way on every run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlin::bench {

enum class Corpus
{
    // A web page as sites write them: head with style sheet and scripts, navigation,
    // articles with links and inline mark-up, lists, tables, images, comments; LF lines.
    Realistic,
    // Short tags and short words in turn, a '<' about every dozen bytes.
    TagDense,
    // Running text without any tag, in CR LF lines.
    PlainText,
};

const char *corpusName(Corpus kind);
std::optional<Corpus> corpusFromName(std::string_view name);

// About `bytes` bytes of the given kind (a page is closed properly, so it may run a
// little over). Never holds byte 26, which would end the file for the loader.
std::string makeCorpus(Corpus kind, std::size_t bytes, std::uint64_t seed = 1);

} // namespace vorlin::bench
