// Throughput of tag stripping and file loading, each beside a memcpy of the same bytes in
// the same run, and the loader beside a getc loop. Prints the usual Google Benchmark table
// (medians of the repetitions), then the ratios and the targets.
//
//   vorlin-text-bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] ...
//
// Output buffers are reused and touched before timing: fresh pages cost about 11 µs each
// on these machines and would swamp the figures. The one exception is "getFile/.../getFile",
// the public function that returns a new string, which shows what a caller pays for that.

#include "HtmlGenerator.h"
#include "text/TagStripper.h"
#include "text/TextKernels.h"
#include "text/TextLoader.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vorlin::bench::Corpus;

// The name becomes the middle part of the benchmark names and the name of the temporary file. It
// must not contain '/', because inputOf cuts at the slashes.
struct InputSpec
{
    const char *name;
    Corpus kind;
    std::size_t size;
};

// printTargets spells out some of these names again. If one is changed only here, its targets are
// no longer found and drop out of the summary without a message.
constexpr InputSpec Inputs[] = {
    {"page-20KB", Corpus::Realistic, 20'000},
    {"realistic-100MB", Corpus::Realistic, 100'000'000},
    {"tag-dense-100MB", Corpus::TagDense, 100'000'000},
    {"text-100MB", Corpus::PlainText, 100'000'000},
};
constexpr std::size_t InputCount = std::size(Inputs);

// Generated on first use, so a filtered run only builds what it measures.
struct Input
{
    std::string bytes;
    std::string path;   // the bytes as a file, written on first use
    std::string loaded; // what loading the file gives, for checking the getc loop
};

// The folder is made on the first call and removed with its contents when the static object is
// destroyed at exit, which std::exit brings about too.
std::filesystem::path workFolder()
{
    static const struct Folder
    {
        std::filesystem::path path;
        Folder()
        {
            // mkdtemp replaces the six X in place, so it needs a writable string, and afterwards
            // this string holds the real path.
            std::string pattern =
                (std::filesystem::temp_directory_path() / "vorlin-bench-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) {
                std::perror("mkdtemp");
                std::exit(1);
            }
            path = pattern;
        }
        ~Folder()
        {
            // With an error code remove_all reports failure instead of throwing, and an exception
            // leaving a destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// Returns the same object on later calls, and references to it stay valid. The benchmarks call
// this before their timed loop, so that making 100 MB of input is not measured.
Input &input(std::size_t index)
{
    static std::unique_ptr<Input> inputs[InputCount];
    if (!inputs[index]) {
        inputs[index] = std::make_unique<Input>();
        inputs[index]->bytes = vorlin::bench::makeCorpus(Inputs[index].kind, Inputs[index].size);
    }
    return *inputs[index];
}

// Writes the file once and also fills in.loaded, which plain input() leaves empty. Benchmarks that
// compare with in.loaded must therefore call this first.
const std::string &inputFile(std::size_t index)
{
    Input &in = input(index);
    if (in.path.empty()) {
        const std::string path =
            (workFolder() / (std::string(Inputs[index].name) + ".html")).string();
        std::FILE *file = std::fopen(path.c_str(), "wb");
        const bool ok =
            file && std::fwrite(in.bytes.data(), 1, in.bytes.size(), file) == in.bytes.size();
        // A file that did not open must not reach fclose. One that did is closed before `ok` is
        // looked at, so a short write does not leave it open.
        if (!file || std::fclose(file) != 0 || !ok) {
            std::perror(path.c_str());
            std::exit(1);
        }
        // Set only after a complete write, as a path that is not empty means that the file is
        // ready.
        in.path = path;
        in.loaded = vorlin::getFile(path);
    }
    return in.path;
}

// One output area shared by the benchmarks, grown as needed and touched once.
char *scratch(std::size_t size)
{
    // assign writes to every byte, which makes the system supply the pages now and not in the
    // timed loop. Growing may move the area, so a pointer from an earlier call must not be used
    // after a later one.
    static std::vector<char> area;
    if (area.size() < size)
        area.assign(size, 1);
    return area.data();
}

// A string whose room is kept from run to run and already touched.
std::string &reusedString(std::size_t size)
{
    static std::string text;
    // The room is filled once to touch its pages, then cleared, which leaves the capacity in
    // place. All callers share this one string, so its content lasts only until the next call.
    if (text.capacity() < size) {
        text.assign(size, '\1');
        text.clear();
    }
    text.clear();
    return text;
}

// The yardstick for the summary: the other rates for the same input are divided by this one.
// ClobberMemory makes the compiler treat the copied bytes as read, or it could drop the copy.
void memcpyBench(benchmark::State &state, std::size_t index)
{
    const std::string &in = input(index).bytes;
    char *out = scratch(in.size());
    for (auto _ : state) {
        std::memcpy(out, in.data(), in.size());
        benchmark::ClobberMemory();
    }
    // Yields the "bytes_per_second" counter that RatioReporter looks up; a benchmark without it
    // does not appear in the summary. The count is of input bytes, whatever the size of the
    // output.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

void kernelStripBench(benchmark::State &state, std::size_t index, const vorlin::TextKernels *k)
{
    const std::string &in = input(index).bytes;
    char *out = scratch(in.size());
    std::size_t kept = 0;
    for (auto _ : state) {
        // Starts each pass outside a tag, so that the end of one pass has no effect on the next.
        bool inside = false;
        kept = k->strip(in.data(), in.size(), out, inside);
        benchmark::DoNotOptimize(kept);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
    // The share of the input that strip left: 0.25 means that one byte in four was kept.
    state.counters["kept"] = double(kept) / double(in.size());
}

void tagStripperBench(benchmark::State &state, std::size_t index)
{
    const std::string &in = input(index).bytes;
    std::string &out = reusedString(in.size());
    for (auto _ : state) {
        out.clear();
        // A new object for each pass, so no state is carried over from the end of the last one.
        vorlin::TagStripper stripper;
        stripper.feed(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

void linesBench(benchmark::State &state, std::size_t index, const vorlin::TextKernels *k)
{
    const std::string &in = input(index).bytes;
    // Room for the worst case by the rules that getcLoad spells out: a lone CR becomes two bytes,
    // which can nearly double the text, and an unfinished last line gains CR LF. The string then
    // need not grow while timed.
    std::string &out = reusedString(in.size() * 2 + 2);
    for (auto _ : state) {
        out.clear();
        vorlin::LineEndNormalizer lines(*k);
        // finish is called only if feed returned true.
        if (lines.feed(in, out))
            lines.finish(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

// Line reading and stripping in one pass, the way vorlin-strip runs them: the input in
// pieces of its read size, each stripped straight into one reused output buffer.
void onePassBench(benchmark::State &state, std::size_t index, const vorlin::TextKernels *k)
{
    constexpr std::size_t ReadSize = 256 * 1024;
    const std::string &in = input(index).bytes;
    // The room needed for one piece, not for the whole input, as each feed writes from the start
    // of the same buffer.
    char *out = scratch(vorlin::LoadedTextStripper::roomFor(ReadSize));
    for (auto _ : state) {
        vorlin::LoadedTextStripper stripper(*k);
        for (std::size_t at = 0; at < in.size(); at += ReadSize) {
            // The last piece is usually shorter: 100,000,000 bytes make 381 full pieces of 262,144
            // and one of 123,136.
            const std::size_t n = std::min(ReadSize, in.size() - at);
            benchmark::DoNotOptimize(stripper.feed(std::string_view(in.data() + at, n), out));
        }
        benchmark::DoNotOptimize(stripper.finish(out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
}

// The reader is built inside the loop, so opening the file is part of the figure. The comparison
// with in.loaded comes after the loop, is not timed and sees the result of the last pass.
void readerBench(benchmark::State &state, std::size_t index)
{
    const std::string &path = inputFile(index);
    const Input &in = input(index);
    std::string &out = reusedString(in.loaded.size());
    for (auto _ : state) {
        out.clear();
        vorlin::TextFileReader reader(path);
        while (reader.readSome(out)) {
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The error marks the run as stopped, and ReportRuns then leaves it out of the summary.
    if (out != in.loaded)
        state.SkipWithError("the reader gave other bytes than getFile");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.bytes.size()));
}

// The string is created and destroyed in each pass, so allocating its memory is measured as well.
void getFileBench(benchmark::State &state, std::size_t index)
{
    const std::string &path = inputFile(index);
    for (auto _ : state) {
        std::string text = vorlin::getFile(path);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(input(index).bytes.size()));
}

// The loader's rules one byte at a time through stdio, as a straightforward port would
// read a text file.
bool getcLoad(const std::string &path, std::string &out)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool lineHasBytes = false;
    // An int, so that EOF differs from a byte of value 255.
    int c;
    while ((c = std::getc(file)) != EOF && c != 26) {
        // CR and CR LF both become CR LF, while a lone LF is copied like any other byte. So
        // "a\rb\nc" gives "a\r\nb\nc\r\n": the CR is completed, the LF stays alone, and the
        // unfinished last line gets its end below.
        if (c == '\r') {
            out += "\r\n";
            lineHasBytes = false;
            const int next = std::getc(file);
            // Only an LF belongs to the CR; another byte goes back to be read as the start of the
            // next line. A byte 26 put back here ends the loop on the next read.
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
        } else {
            out.push_back(char(c));
            lineHasBytes = true;
        }
    }
    // False for an empty file and for text that ends in CR or CR LF, so no second line end is
    // added there.
    if (lineHasBytes)
        out += "\r\n";
    std::fclose(file);
    return true;
}

void getcBench(benchmark::State &state, std::size_t index)
{
    const std::string &path = inputFile(index);
    const Input &in = input(index);
    std::string &out = reusedString(in.loaded.size());
    for (auto _ : state) {
        out.clear();
        if (!getcLoad(path, out))
            state.SkipWithError("cannot open the input file");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in.loaded)
        state.SkipWithError("the getc loop gave other bytes than getFile");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(in.bytes.size()));
}

// Every benchmark name in the order registered, which is the order of the summary.
std::vector<std::string> &registeredNames()
{
    static std::vector<std::string> names;
    return names;
}

// Registers `fn(state, input, extra...)` under `name`.
template <typename Fn, typename... Extra>
void add(const std::string &name, std::size_t input, Fn fn, Extra... extra)
{
    // The name must be the one given to Google Benchmark, as Finalize looks up the measured rates
    // by the names in this list.
    registeredNames().push_back(name);
    // Real time is used so that waiting for the file system counts, which processor time would
    // leave out.
    benchmark::RegisterBenchmark(name.c_str(), fn, input, extra...)
        ->UseRealTime()
        ->Unit(Inputs[input].size < 1'000'000 ? benchmark::kMicrosecond : benchmark::kMillisecond);
}

// Names are "operation/input/variant"; the summary pairs each with "memcpy/input".
void registerBenchmarks()
{
    const auto kernels = vorlin::supportedTextKernels();
    for (std::size_t i = 0; i < InputCount; ++i) {
        const std::string in = Inputs[i].name;
        add("memcpy/" + in, i, memcpyBench);
        for (const vorlin::TextKernels &k : kernels)
            add("strip/" + in + "/" + k.name, i, kernelStripBench, &k);
        add("strip/" + in + "/TagStripper", i, tagStripperBench);
        for (const vorlin::TextKernels &k : kernels)
            add("lines/" + in + "/" + k.name, i, linesBench, &k);
        for (const vorlin::TextKernels &k : kernels)
            add("onepass/" + in + "/" + k.name, i, onePassBench, &k);
        add("getFile/" + in + "/reader", i, readerBench);
        add("getFile/" + in + "/getFile", i, getFileBench);
        add("getFile/" + in + "/getc", i, getcBench);
    }
}

// Whether a run was stopped without a figure: Google Benchmark 1.8 replaced
// Run::error_occurred with Run::skipped (skipped with an error or a message).
template <typename BenchmarkRun> bool runStopped(const BenchmarkRun &run)
{
    // The test needs a template: only for a dependent type does a missing member make the
    // condition false and leave the other branch uncompiled. In a plain function it would be an
    // error.
    if constexpr (requires { run.skipped; })
        return static_cast<bool>(run.skipped);
    else
        return run.error_occurred;
}

// The console table, then for every measured figure its ratio to memcpy of the same input,
// then the targets.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Colour codes are written only to a terminal, so that redirected output stays plain text.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Without repetitions the one measured run is taken, otherwise only the median. With
            // five repetitions the single runs, mean and deviation are passed over, so a name gets
            // one figure.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (runStopped(run) || !(single || median))
                continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end())
                continue;
            // function_name is the name as registered; the full run name carries additions such as
            // the one for real time and would not match registeredNames.
            m_rates[run.run_name.function_name] = rate->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Follows the order of registration, because runs may be reported in another. Names that
        // were filtered out or stopped have no rate and are skipped.
        for (const std::string &name : registeredNames()) {
            if (m_rates.count(name))
                m_order.push_back(name);
        }
        if (m_order.empty())
            return;
        std::printf("\nThroughput (median), ratio to memcpy of the same bytes in this run:\n");
        std::printf("  %-36s %9s %10s\n", "", "GB/s", "x memcpy");
        for (const std::string &name : m_order) {
            // Empty if the filter left out the memcpy run for this input; the ratio column then
            // stays blank. The memcpy rows themselves show 1.00.
            const auto ref = memcpyRate(name);
            std::printf("  %-36s %9.2f", name.c_str(), m_rates[name] / 1e9);
            if (ref)
                std::printf(" %10.2f", m_rates[name] / *ref);
            std::printf("\n");
        }
        printInputs();
        printTargets();
    }

private:
    static std::string inputOf(const std::string &name)
    {
        // In "strip/page-20KB/avx2" the slashes are at 5 and 15, so 9 characters from 6 on give
        // "page-20KB". "memcpy/page-20KB" has no second slash, and npos as the length takes the
        // rest.
        const auto first = name.find('/');
        const auto second = name.find('/', first + 1);
        return name.substr(first + 1, second == std::string::npos ? second : second - first - 1);
    }

    std::optional<double> rate(const std::string &name) const
    {
        const auto it = m_rates.find(name);
        return it == m_rates.end() ? std::nullopt : std::optional<double>(it->second);
    }

    std::optional<double> memcpyRate(const std::string &name) const
    {
        return rate("memcpy/" + inputOf(name));
    }

    void printInputs() const
    {
        std::printf("\nInputs (generated):\n");
        for (std::size_t i = 0; i < InputCount; ++i) {
            bool measured = false;
            for (const std::string &name : m_order)
                measured = measured || inputOf(name) == Inputs[i].name;
            // Leaves before input(i) is called, which would otherwise generate up to 100 MB just
            // to describe an input that was not measured.
            if (!measured)
                continue;
            const std::string &bytes = input(i).bytes;
            const auto tags = std::count(bytes.begin(), bytes.end(), '<');
            // Text without a '<' takes the other branch and so avoids a division by zero. The
            // temporary string behind c_str() lives until printf has returned.
            std::printf(
                "  %-16s %11zu bytes, %s, kept by strip %.0f%%\n", Inputs[i].name, bytes.size(),
                tags ? ("a '<' every " + std::to_string(bytes.size() / tags) + " bytes").c_str()
                     : "no '<'",
                100.0 * double(vorlin::strip(bytes).size()) / double(bytes.size()));
        }
    }

    void target(const std::string &what, std::optional<double> value, double goal,
                const char *unit) const
    {
        // A benchmark that did not run, for instance because the processor lacks that kernel,
        // prints no line and does not count as missed.
        if (!value)
            return;
        // The test uses the exact value, not the rounded one: 0.998 against a goal of 1.0 is
        // printed as 1.00 and still counts as missed.
        std::printf("  %-58s %7.2f%s (goal %.1f%s)  %s\n", what.c_str(), *value, unit, goal, unit,
                    *value >= goal ? "met" : "MISSED");
    }

    // Above 1 means that `name` was faster than `reference`. Empty unless both were measured.
    std::optional<double> ratio(const std::string &name, const std::string &reference) const
    {
        const auto a = rate(name);
        const auto b = rate(reference);
        if (!a || !b)
            return std::nullopt;
        return *a / *b;
    }

    void printTargets() const
    {
        std::printf("\nTargets:\n");
        const std::string best = vorlin::textKernels().name;
        for (const char *in : {"page-20KB", "realistic-100MB"}) {
            const std::string input = in;
            target("strip " + input + " avx512, x memcpy",
                   ratio("strip/" + input + "/avx512", "memcpy/" + input), 1.0, "x");
            target("strip " + input + " avx2, x memcpy",
                   ratio("strip/" + input + "/avx2", "memcpy/" + input), 0.4, "x");
        }
        // The first variant is the kernel chosen for this processor. The goal is in GB/s, hence
        // the division of bytes per second by 1e9.
        for (const std::string &variant : {best, std::string("TagStripper")}) {
            const auto r = rate("strip/tag-dense-100MB/" + variant);
            target("strip tag-dense-100MB " + variant + ", GB/s",
                   r ? std::optional<double>(*r / 1e9) : std::nullopt, 5.0, "");
        }
        // Both rates count the same input bytes, so a ratio of 10 also means a tenth of the time.
        for (std::size_t i = 0; i < InputCount; ++i) {
            const std::string input = Inputs[i].name;
            target("getFile " + input + " reader, x getc loop",
                   ratio("getFile/" + input + "/reader", "getFile/" + input + "/getc"), 10.0, "x");
        }
        std::printf("  (the kernel chosen on this processor: %s)\n", best.c_str());
    }

    // Bytes per second by registered name, filled by ReportRuns as results come in.
    std::map<std::string, double> m_rates;
    // The measured names in the order of the summary. Finalize fills it before printInputs reads
    // it.
    std::vector<std::string> m_order;
};

} // namespace

int main(int argc, char **argv)
{
    registerBenchmarks();
    // Unless told otherwise: medians over a few repetitions, run in random order so that a
    // busy moment of the shared machine does not fall on one figure alone.
    std::vector<std::string> storage = {
        argv[0], "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
        "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2"};
    // Appended after the defaults, because the last value given for a flag is the one that counts.
    for (int i = 1; i < argc; ++i)
        storage.emplace_back(argv[i]);
    // Taken only when storage is complete: another emplace_back could move the strings and leave
    // these pointers dangling.
    std::vector<char *> args;
    for (std::string &s : storage)
        args.push_back(s.data());
    int count = int(args.size());
    // Removes the flags it knows from args and lowers count, so that what is left for the next
    // check is unknown.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
