// The viewer's recoder alone over UTF-8 text held in memory, fed in blocks of
// 64 KiB as the viewer reads a filter's output: throughput per kind of text.
//
//   recoder_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>

#include "bench/rtf_words.h"
#include "viewer/recoder.h"

namespace {

// A floor, not an exact size: Text stops at the first word and separator that reach it, so a text
// can run a few bytes over.
constexpr std::size_t TextBytes = 16u << 20;
constexpr std::size_t Block = 65536;

// Accepts and drops everything, so the timing holds the recoder's work and no output cost.
class NullSink final : public viewer::ByteSink {
  public:
    bool Write(const char*, std::size_t) override { return true; }
};

const char* const AsciiWords[] = {"the",   "harbour", "committee", "tide",     "gauge",
                                  "north", "pier",    "repaired",  "readings", "and",
                                  "of",    "to",      "a"};
const char* const CyrillicWords[] = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                     "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\xB8",
                                     "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE"};

// Lines of about lineBytes of words, each ended by lineEnd.
template <std::size_t N>
std::string Text(const char* const (&words)[N], std::size_t lineBytes, const char* lineEnd) {
    // The fixed seed, with a plain modulo instead of a library distribution, gives the same text
    // on every run and platform.
    std::mt19937 random(7);
    std::string text;
    std::size_t line = 0;
    while (text.size() < TextBytes) {
        const std::string word = words[random() % N];
        text += word;
        // Counts bytes, not letters, plus one for the separator. With lineBytes 12, "committee"
        // makes 10 and "tide" 15, so the line ends there.
        line += word.size() + 1;
        if (line >= lineBytes) {
            text += lineEnd;
            line = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

void Recode(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        // Sink and recoder are new for each pass, so no state carries over from the previous one.
        NullSink sink;
        viewer::Recoder recoder(sink);
        recoder.SetCharset("UTF-8");
        const auto* bytes = reinterpret_cast<const unsigned char*>(text->data());
        for (std::size_t at = 0; at < text->size(); at += Block) {
            // Blocks are cut at byte offsets regardless of letters, so a multi-byte sequence can
            // straddle two Take calls. The last block may be shorter.
            const std::size_t n = text->size() - at < Block ? text->size() - at : Block;
            recoder.Take(bytes + at, n);
        }
        recoder.Finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string texts[][2] = {
        {"ascii_lf", Text(AsciiWords, 70, "\n")},
        {"ascii_crlf", Text(AsciiWords, 70, "\r\n")},
        {"ascii_short_lines", Text(AsciiWords, 12, "\n")},
        {"mixed_lf", Text(lexivo::bench::Utf8Words, 70, "\n")},
        {"mixed_crlf", Text(lexivo::bench::Utf8Words, 70, "\r\n")},
        {"cyrillic_lf", Text(CyrillicWords, 70, "\n")},
    };
    // Binding by reference matters: &text must point into the static array, because the benchmarks
    // read it later, in RunSpecifiedBenchmarks.
    for (const auto& [name, text] : texts) {
        benchmark::RegisterBenchmark(("recoder/" + name).c_str(), Recode, &text)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
