// Throughput of the HTML filter over a large real page, driven through its
// exports with the host's 65,536-byte output room, beside a plain scan of
// the same bytes.
//
// The page is the file named with --input=FILE, else the one named by
// LEXIVO_HTML_BENCH_PAGE, else the Node.js API manual that Debian's nodejs
// package ships (about 8 MB), else the test fixtures repeated to 8 MB.
// --threads=N gives the filter N workers (0: the one-thread block pump)
// where a row sets none.
#include <benchmark/benchmark.h>

#include "bench/bench_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/html/html_pipeline.h"
#include "filters/testkit/memory_host.h"

namespace {

// --threads=N: the workers the filter's shape starts with.
const bool threadsTaken = lexivo::bench::TakesThreads(
    [](std::uint32_t workers) { lexivo::html::pipelineShape().workers = workers; });

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Page {
    std::string name;
    std::string bytes;
};

const Page& page() {
    static const Page loaded = [] {
        Page p;
        if (const std::string* input = lexivo::bench::InputBytes()) {
            p.name = lexivo::bench::InputName();
            p.bytes = *input;
            return p;
        }
        if (const char* env = std::getenv("LEXIVO_HTML_BENCH_PAGE")) {
            p.name = env;
            p.bytes = readFile(env);
        }
        if (p.bytes.empty()) {
            p.name = "/usr/share/doc/nodejs/api/all.html";
            p.bytes = readFile(p.name);
        }
        if (p.bytes.empty()) {
            const std::string dir = std::string(LEXIVO_SOURCE_DIR) + "/filters/html/testdata/";
            const std::string unit =
                readFile(dir + "expat_reference.html") +
                readFile(std::string(LEXIVO_SOURCE_DIR) + "/samples/tagsieve-zlib-usage.htm");
            p.name = "test fixtures repeated";
            while (!unit.empty() && p.bytes.size() < 8u << 20) p.bytes += unit;
        }
        std::fprintf(stderr, "page: %s, %zu bytes\n", p.name.c_str(), p.bytes.size());
        return p;
    }();
    return loaded;
}

void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// One conversion the way the host runs it, except that the text goes
// nowhere: the output area is reused and only the byte count is kept.
std::size_t convertOnce(const std::string& html, std::vector<std::uint8_t>& area,
                        std::uint32_t form) {
    lexivo::testkit::MemoryHost host(html);
    lexivo::FilteredStream* stream = host.stream();
    if (CreateFilteredStreamAs(stream, form) != 0) return 0;
    std::size_t total = 0;
    for (;;) {
        std::uint32_t produced = 0;
        if (ReadFilteredStream(stream, area.data(), static_cast<std::uint32_t>(area.size()),
                               &produced) != 0 ||
            produced == 0) {
            break;
        }
        benchmark::DoNotOptimize(area.data());
        total += produced;
    }
    CloseFilteredStream(stream);
    return total;
}

void convertPage(benchmark::State& state, std::uint32_t form) {
    const std::string& html = page().bytes;
    std::vector<std::uint8_t> area(lexivo::StreamBlockSize);
    std::size_t textBytes = 0;
    const std::uint64_t takenBefore = lexivo::html::pipelineCounts().takenSoFar();
    for (auto _ : state) {
        textBytes = convertOnce(html, area, form);
    }
    state.counters["text_bytes"] = static_cast<double>(textBytes);
    state.counters["workers"] = lexivo::html::pipelineShape().workers;
    // Segments whose worker's guess was taken, per conversion.
    state.counters["taken"] = static_cast<double>(lexivo::html::pipelineCounts().takenSoFar() -
                                                  takenBefore) /
                              static_cast<double>(state.iterations());
    report(state, html.size());
}

// The same on the calling thread alone: the scanner's own speed.
void convertPageOneThread(benchmark::State& state, std::uint32_t form) {
    lexivo::kit::PipelineShape& shape = lexivo::html::pipelineShape();
    const lexivo::kit::PipelineShape kept = shape;
    shape.workers = 0;
    convertPage(state, form);
    shape = kept;
}

// Wall time: past a megabyte the filter converts on several threads (as
// many as --threads=N says, else its own count for this machine).
void BM_TagsieveConversion(benchmark::State& state) {
    convertPage(state, lexivo::TextFormCodePage);
}
BENCHMARK(BM_TagsieveConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TagsieveOneThread(benchmark::State& state) {
    convertPageOneThread(state, lexivo::TextFormCodePage);
}
BENCHMARK(BM_TagsieveOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The UTF-8 reading, on several threads and on one.
void BM_TagsieveUtf8Conversion(benchmark::State& state) {
    convertPage(state, lexivo::TextFormUtf8);
}
BENCHMARK(BM_TagsieveUtf8Conversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TagsieveUtf8OneThread(benchmark::State& state) {
    convertPageOneThread(state, lexivo::TextFormUtf8);
}
BENCHMARK(BM_TagsieveUtf8OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the sixteen-byte scanner alone, where the processor has the
// AVX-512 one.
void BM_TagsieveOneThreadSse2(benchmark::State& state) {
    const bool wideWasOn = lexivo::html::setWideScan(false);
    BM_TagsieveOneThread(state);
    lexivo::html::setWideScan(wideWasOn);
}
BENCHMARK(BM_TagsieveOneThreadSse2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one pass over the same bytes looking for "<".
void BM_PlainMemoryScan(benchmark::State& state) {
    const std::string& html = page().bytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::count(html.begin(), html.end(), '<'));
    }
    report(state, html.size());
}
BENCHMARK(BM_PlainMemoryScan)->Unit(benchmark::kMillisecond);

}  // namespace

LEXIVO_BENCHMARK_MAIN();
