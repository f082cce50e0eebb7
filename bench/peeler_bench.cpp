// peeler's pass-through copy of a large file against a plain read/write copy
// of the same file with the same block size, in one run. Prints the ratio of
// the two times (the target is at most 1.2).
//
//   peeler_bench [--size_mb=N] [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

std::size_t SizeMb = 256;
fs::path Folder;
std::string Source, Destination;

// Messages of the in-process runs are not wanted on the console.
class QuietConsole final : public peeler::Console {
  public:
    void Write(std::string_view) override {}
    void Flush() override {}
    void ReadLine() override {}
};

void MakeSource() {
    Folder = fs::temp_directory_path() / ("peeler-bench-" + std::to_string(std::rand()));
    fs::create_directories(Folder);
    Source = (Folder / "large.bin").string();
    Destination = (Folder / "copy.txt").string();
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    std::ofstream out(Source, std::ios::binary);
    for (std::size_t mb = 0; mb < SizeMb; ++mb) {
        for (char& c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void PeelerPassThrough(benchmark::State& state) {
    QuietConsole console;
    // A program path whose Filters folder does not exist: every file is copied.
    const std::string program = (Folder / "peeler").string();
    for (auto _ : state) {
        int code =
            peeler::RunPeeler({Source, Destination}, program, console, peeler::SystemLibraries());
        if (code != 0) state.SkipWithError("peeler failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SizeMb << 20));
}

void PlainCopy(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(65536);
    for (auto _ : state) {
        platform::File* in = nullptr;
        platform::File* out = nullptr;
        if (platform::OpenForReading(Source, &in) != 0 ||
            platform::CreateForWriting(Destination, &out) != 0) {
            state.SkipWithError("cannot open the files");
            break;
        }
        std::uint32_t n = 0, written = 0;
        while (platform::ReadFile(in, buffer.data(), 65536, &n) == 0 && n > 0) {
            platform::WriteFile(out, buffer.data(), n, &written);
        }
        platform::CloseFile(out);
        platform::CloseFile(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SizeMb << 20));
}

}  // namespace

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PeelerPassThrough)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    lexivo::bench::InitializeRepeated(argc, argv, &SizeMb);
    MakeSource();
    // Warm the file cache so that both sides read from memory.
    {
        std::ifstream warm(Source, std::ios::binary);
        std::vector<char> block(1 << 20);
        while (warm.read(block.data(), static_cast<std::streamsize>(block.size()))) {}
    }
    lexivo::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
    const double plain = reporter.times["PlainCopy"];
    const double peeler = reporter.times["PeelerPassThrough"];
    if (plain > 0 && peeler > 0) {
        std::printf(
            "file size: %zu MB, median of 5 runs of 3 copies each\n"
            "peeler pass-through %.1f ms, plain copy %.1f ms\n"
            "peeler pass-through / plain copy: %.3f (target <= 1.2)\n",
            SizeMb, peeler, plain, peeler / plain);
    }
    return 0;
}
