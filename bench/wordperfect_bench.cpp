// Decoding speed of the WordPerfect filter on a large generated document
// that is mostly text with some functions and extended characters, read
// through the in-memory host side in 65,536-byte blocks. --input=FILE runs
// every benchmark over that file instead.
#include <benchmark/benchmark.h>

#include "bench/bench_input.h"

#include <random>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "filters/wordperfect/wordperfect_image.h"

namespace {

using lexivo::testkit::MemoryHost;
using lexivo::wordperfect::testing::GenerateDocument;

// Mostly text: sentences of words with spaces and soft line breaks; now and
// then an extended character (Cyrillic or another set), a pair of fixed-length
// attribute codes around a word, and a formatting function per sentence.
const std::vector<std::uint8_t>& Document() {
    static const std::vector<std::uint8_t> document = [] {
        static const char* const words[] = {"Sluwe",  "Sjaantje", "sloeg", "de",    "slome",
                                            "slager", "zomer",    "brief", "woord", "tekst"};
        std::mt19937 random(2024);
        lexivo::wordperfect::testing::WpdImage image;
        std::size_t line = 0;
        while (image.Size() < (std::size_t{64} << 20)) {
            for (int word = 0; word < 12; ++word) {
                const std::uint32_t pick = random() % 100;
                if (pick < 4) {
                    image.Extended(static_cast<std::uint8_t>(random() % 66), 10);
                } else if (pick < 7) {
                    image.Extended(static_cast<std::uint8_t>(random() % 80), 1);
                } else if (pick < 9) {
                    image.Fixed(0xF2, 3).Bytes(words[random() % 10]).Fixed(0xF3, 3);
                } else {
                    image.Bytes(words[random() % 10]);
                }
                line += 7;
                image.Code(line > 70 ? 0xCF : 0x80);  // soft return or space
                line = line > 70 ? 0 : line;
            }
            image.Bytes(".").Function(0xD4, static_cast<std::uint16_t>(10 + random() % 30));
            if (random() % 4 == 0) {
                image.Function(0xD0, 12);  // hard return
            }
        }
        return image.Build();
    }();
    return document;
}

const std::vector<std::uint8_t>& PlainText() {
    static const std::vector<std::uint8_t> document = [] {
        lexivo::wordperfect::testing::WpdImage image;
        while (image.Size() < (std::size_t{64} << 20)) {
            image.Bytes(
                "Sluwe\x80"
                "Sjaantje\x80"
                "sloeg\x80"
                "de\x80"
                "slome\x80"
                "slager.\xCF");
        }
        return image.Build();
    }();
    return document;
}

void Decode(benchmark::State& state, const std::vector<std::uint8_t>& built) {
    // A file named with --input replaces every built document.
    static const std::vector<std::uint8_t> given =
        lexivo::bench::InputOr([] { return std::vector<std::uint8_t>(); });
    const std::vector<std::uint8_t>& document = lexivo::bench::InputBytes() ? given : built;
    std::vector<char> area(lexivo::StreamBlockSize);
    std::uint64_t text = 0;
    MemoryHost source(document.data(), document.size());
    lexivo::FilteredStream* stream = source.stream();
    for (auto _ : state) {
        source.position = 0;
        if (CreateFilteredStream(stream) != 0) {
            state.SkipWithError("document refused");
            break;
        }
        std::uint32_t produced = 0;
        do {
            if (ReadFilteredStream(stream, area.data(), lexivo::StreamBlockSize, &produced) != 0) {
                state.SkipWithError("read failed");
                break;
            }
            text += produced;
            benchmark::DoNotOptimize(area.data());
        } while (produced != 0);
        CloseFilteredStream(stream);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * document.size()) / 1e6,
                           benchmark::Counter::kIsRate);
    state.counters["text_ratio"] =
        static_cast<double>(text) / static_cast<double>(state.iterations() * document.size());
}
// Mostly text, with some functions and extended characters.
void BM_DecodeMixedDocument(benchmark::State& state) { Decode(state, Document()); }
BENCHMARK(BM_DecodeMixedDocument)->Unit(benchmark::kMillisecond);

// Text, spaces and line breaks only.
void BM_DecodePlainText(benchmark::State& state) { Decode(state, PlainText()); }
BENCHMARK(BM_DecodePlainText)->Unit(benchmark::kMillisecond);

// The property test's documents: dense in functions and extended characters.
void BM_DecodeCodeHeavyDocument(benchmark::State& state) {
    static const std::vector<std::uint8_t> document =
        GenerateDocument(2024, std::size_t{64} << 20, nullptr, /*LongFunctions=*/false);
    Decode(state, document);
}
BENCHMARK(BM_DecodeCodeHeavyDocument)->Unit(benchmark::kMillisecond);

}  // namespace

LEXIVO_BENCHMARK_MAIN();
