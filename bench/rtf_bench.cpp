// Throughput of the RTF filter on a several-megabyte document of prose laid
// out as a word processor writes it, beside plain scans of the same bytes.
// --input=FILE runs them over that file instead; --threads=N gives the
// filter N workers (0: the one-thread block pump) where a row sets none.
#include <benchmark/benchmark.h>

#include "bench/bench_input.h"
#include "bench/rtf_words.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filters/rtf/rtf_pipeline.h"

namespace {

// --threads=N: the workers the filter's shape starts with.
const bool threadsTaken = lexivo::bench::TakesThreads(
    [](std::uint32_t workers) { lexivo::rtf::pipelineShape().workers = workers; });

// Paragraphs of words with the markup a word processor puts around them:
// paragraph properties, bold and italic runs, escapes, \uN with fallback
// bytes, and source lines broken with CR LF.
std::string proseDocument(std::size_t targetSize) {
    static const char* const words[] = {
        "the",      "harbour",  "committee", "tide",    "gauge",   "north",   "pier",
        "repaired", "readings", "accurate",  "month",   "slipway", "regatta", "moorings",
        "visitors", "crane",    "booked",    "Tuesday", "fees",    "spring",  "office",
        "before",   "Friday",   "with",      "kind",    "regards", "and",     "of",
        "to",       "a",        "in",        "is",      "was",     "for",     "on"};
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<int> roll(0, 99);

    std::string doc =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033"
        "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue0;\\red31\\green73\\blue125;}\r\n"
        "{\\stylesheet{ Normal;}{\\s1 heading 1;}}\r\n"
        "{\\info{\\title Harbour report}{\\author Ada Quillfeather}}\r\n"
        "{\\*\\generator Writer 6.3;}\\viewkind4\\uc1\r\n";
    std::size_t lineStart = doc.size();
    while (doc.size() < targetSize) {
        doc += "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang1033 ";
        const int sentences = 3 + roll(rng) % 6;
        for (int s = 0; s < sentences; ++s) {
            const int length = 6 + roll(rng) % 14;
            for (int w = 0; w < length; ++w) {
                const int r = roll(rng);
                if (r < 3) {
                    doc += "{\\b ";
                    doc += words[pick(rng)];
                    doc += "}";
                } else if (r < 5) {
                    doc += "{\\i ";
                    doc += words[pick(rng)];
                    doc += "}";
                } else if (r < 6) {
                    doc += "caf\\'e9";
                } else if (r < 7) {
                    doc += "o\\u8217\\'92clock";
                } else {
                    doc += words[pick(rng)];
                }
                doc += w + 1 < length ? " " : ". ";
                if (doc.size() - lineStart > 200) {
                    doc += "\r\n";
                    lineStart = doc.size();
                }
            }
        }
        doc += "\\par\r\n";
        lineStart = doc.size();
    }
    doc += "}";
    return doc;
}

const std::string& document() {
    static const std::string doc = lexivo::bench::InputOr([] { return proseDocument(8u << 20); });
    return doc;
}

void report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MB"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(bytes) / 1e6,
        benchmark::Counter::kIsRate);
}

// Russian prose as a word processor writes it in code page 1251: every
// letter an escape.
std::string cyrillicDocument(std::size_t targetSize) {
    const auto& words = lexivo::bench::CyrillicRtfWords;
    std::mt19937 rng(54321);
    std::string doc =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\nouicompat\\deflang1049"
        "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset204 Times New Roman;}}\r\n"
        "{\\*\\generator Writer 6.3;}\\viewkind4\\uc1\r\n";
    while (doc.size() < targetSize) {
        doc += "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang1049 ";
        for (int w = 0; w < 40; ++w) {
            doc +=
                rng() % 20 == 0 ? std::string("{\\b ") + words[rng() % 8] + "}" : words[rng() % 8];
            doc += w % 12 == 11 ? ".\r\n" : " ";
        }
        doc += "\\par\r\n";
    }
    return doc + "}";
}

const std::string& cyrillic() {
    static const std::string doc =
        lexivo::bench::InputOr([] { return cyrillicDocument(8u << 20); });
    return doc;
}

lexivo::ResultCode LEXIVO_CALL createUtf8(lexivo::FilteredStream* stream) {
    return CreateFilteredStreamAs(stream, lexivo::TextFormUtf8);
}

// Wall time: past a megabyte the filter converts on several threads (as
// many as --threads=N says, else its own count for this machine).
void convertDocument(benchmark::State& state, const std::string& doc,
                     lexivo::CreateFilteredStreamProc create) {
    std::vector<std::uint8_t> area(lexivo::StreamBlockSize);
    std::size_t textBytes = 0;
    for (auto _ : state) {
        // The host's pump: the text goes to an area that is reused, as the
        // host writes each block to its destination file.
        lexivo::testkit::MemoryHost host(doc);
        if (create(&host.record) != 0) {
            state.SkipWithError("CreateFilteredStream failed");
            return;
        }
        textBytes = 0;
        for (;;) {
            std::uint32_t produced = 0;
            if (ReadFilteredStream(&host.record, area.data(), lexivo::StreamBlockSize, &produced) !=
                    0 ||
                produced == 0) {
                break;
            }
            textBytes += produced;
            benchmark::ClobberMemory();
        }
        CloseFilteredStream(&host.record);
    }
    report(state, doc.size());
    state.counters["workers"] = lexivo::rtf::pipelineShape().workers;
    state.counters["text share"] = static_cast<double>(textBytes) / static_cast<double>(doc.size());
}

void BM_RtfConvert(benchmark::State& state) {
    convertDocument(state, document(), &CreateFilteredStream);
}
BENCHMARK(BM_RtfConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a benchmark on the calling thread alone: the parser's own speed.
template <typename Run>
void oneThread(Run run) {
    lexivo::kit::PipelineShape& shape = lexivo::rtf::pipelineShape();
    const lexivo::kit::PipelineShape kept = shape;
    shape.workers = 0;
    run();
    shape = kept;
}

void BM_RtfConvertOneThread(benchmark::State& state) {
    oneThread([&] { BM_RtfConvert(state); });
}
BENCHMARK(BM_RtfConvertOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The UTF-8 reading of the same document, and of Russian prose in escapes.
void BM_RtfConvertUtf8(benchmark::State& state) { convertDocument(state, document(), &createUtf8); }
BENCHMARK(BM_RtfConvertUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtfConvertUtf8OneThread(benchmark::State& state) {
    oneThread([&] { BM_RtfConvertUtf8(state); });
}
BENCHMARK(BM_RtfConvertUtf8OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtfConvertUtf8Cyrillic(benchmark::State& state) {
    convertDocument(state, cyrillic(), &createUtf8);
}
BENCHMARK(BM_RtfConvertUtf8Cyrillic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtfConvertUtf8CyrillicOneThread(benchmark::State& state) {
    oneThread([&] { BM_RtfConvertUtf8Cyrillic(state); });
}
BENCHMARK(BM_RtfConvertUtf8CyrillicOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pipeline's knobs, each switched against the filter's own shape on
// this machine (whose processor count the context line shows): a row per
// setting, named by the knob and its value.
template <typename Change>
void convertWithShape(benchmark::State& state, Change change) {
    lexivo::kit::PipelineShape& shape = lexivo::rtf::pipelineShape();
    const lexivo::kit::PipelineShape kept = shape;
    change(shape);
    BM_RtfConvert(state);
    shape = kept;
}

// The processors this process may use (taskset narrows them), beside the
// figures of every run.
const bool processorsNoted = [] {
    benchmark::AddCustomContext("usable processors",
                                std::to_string(platform::BasicUsableProcessors()));
    return true;
}();

void BM_Knob_Default(benchmark::State& state) {
    convertWithShape(state, [](lexivo::kit::PipelineShape&) {});
}
BENCHMARK(BM_Knob_Default)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Knob_Workers(benchmark::State& state) {
    convertWithShape(state, [&](lexivo::kit::PipelineShape& shape) {
        shape.workers = static_cast<std::uint32_t>(state.range(0));
    });
}
BENCHMARK(BM_Knob_Workers)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Knob_SegmentSize(benchmark::State& state) {
    convertWithShape(state, [&](lexivo::kit::PipelineShape& shape) {
        shape.segmentSize = static_cast<std::uint32_t>(state.range(0));
    });
}
BENCHMARK(BM_Knob_SegmentSize)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Knob_Lookback(benchmark::State& state) {
    convertWithShape(state, [&](lexivo::kit::PipelineShape& shape) {
        shape.lookback = static_cast<std::uint32_t>(state.range(0));
    });
}
BENCHMARK(BM_Knob_Lookback)->Arg(4096)->Arg(16384)->Arg(65536)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Knob_Threshold(benchmark::State& state) {
    convertWithShape(state, [&](lexivo::kit::PipelineShape& shape) {
        shape.threshold = static_cast<std::uint64_t>(state.range(0));
    });
}
BENCHMARK(BM_Knob_Threshold)->Arg(0)->Arg(1 << 20)->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with each narrower window scanner in turn, where the processor
// has a wider one: AVX2 windows (packed ones off), then SSE2 windows.
void BM_RtfConvertOneThreadAvx2(benchmark::State& state) {
    const bool packedWasOn = lexivo::rtf::setPackedScan(false);
    BM_RtfConvertOneThread(state);
    lexivo::rtf::setPackedScan(packedWasOn);
}
BENCHMARK(BM_RtfConvertOneThreadAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtfConvertOneThreadSse2(benchmark::State& state) {
    const bool wideWasOn = lexivo::rtf::setWideScan(false);
    BM_RtfConvertOneThreadAvx2(state);
    lexivo::rtf::setWideScan(wideWasOn);
}
BENCHMARK(BM_RtfConvertOneThreadSse2)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: counting the backslashes of the same bytes.
void BM_MemoryScan(benchmark::State& state) {
    const std::string& doc = document();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::count(doc.begin(), doc.end(), '\\'));
    }
    report(state, doc.size());
}
BENCHMARK(BM_MemoryScan)->Unit(benchmark::kMillisecond);

// For scale: copying the same bytes through a 65,536-byte area.
void BM_MemoryCopy(benchmark::State& state) {
    const std::string& doc = document();
    std::vector<char> area(lexivo::StreamBlockSize);
    for (auto _ : state) {
        for (std::size_t at = 0; at < doc.size(); at += area.size()) {
            const std::size_t n = std::min(area.size(), doc.size() - at);
            std::memcpy(area.data(), doc.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    report(state, doc.size());
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond);

}  // namespace

LEXIVO_BENCHMARK_MAIN();
