// --input=FILE for the benchmarks: every benchmark of the program then runs
// over the bytes of that file instead of the document it builds itself, and
// reports bytes_per_second on it (pick one with --benchmark_filter).
// --threads=N, in a benchmark of a filter with a pipeline: the filter's
// shape starts with N workers (0: the one-thread block pump) instead of its
// own count for this machine; rows that set their own count keep it.
//
//   LEXIVO_BENCHMARK_MAIN() in place of BENCHMARK_MAIN(), then
//   lexivo::bench::InputOr(build) where the document is made, and
//   lexivo::bench::TakesThreads(set) at namespace scope where --threads
//   means something.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace lexivo::bench {

// The file named with --input; empty without one.
inline std::string& InputName() {
    static std::string name;
    return name;
}

// What --threads=N does in this program: sets the workers of the filter's
// shape. Null where the program has no pipeline.
using ThreadsSetter = void (*)(std::uint32_t workers);
inline ThreadsSetter& ThreadsTaker() {
    static ThreadsSetter set = nullptr;
    return set;
}

// Declares what --threads=N sets; returns true, for a namespace-scope
// initialiser.
inline bool TakesThreads(ThreadsSetter set) {
    ThreadsTaker() = set;
    return true;
}

// The N of --threads=N: digits only, at most 64 (more workers than that is a
// typing slip, not a shape). False for anything else.
inline bool ParseThreads(const char* text, std::uint32_t* workers) {
    if (*text == '\0') return false;
    std::uint32_t n = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        n = n * 10 + static_cast<std::uint32_t>(*c - '0');
        if (n > 64) return false;
    }
    *workers = n;
    return true;
}

// Takes --input=FILE and --threads=N out of the arguments, so that Google
// Benchmark sees only its own flags. A --threads this program cannot use, or
// a bad N, ends it: figures of another shape would be worse than none.
inline void TakeInputArgument(int* argc, char** argv) {
    constexpr std::size_t prefix = sizeof "--input=" - 1;
    constexpr std::size_t threadsPrefix = sizeof "--threads=" - 1;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--input=", prefix) == 0) {
            InputName() = argv[i] + prefix;
        } else if (std::strncmp(argv[i], "--threads=", threadsPrefix) == 0) {
            std::uint32_t workers = 0;
            if (ThreadsTaker() == nullptr) {
                std::fprintf(stderr, "%s: this benchmark has no pipeline to take --threads\n",
                             argv[0]);
                std::exit(2);
            }
            if (!ParseThreads(argv[i] + threadsPrefix, &workers)) {
                std::fprintf(stderr, "%s: --threads takes a count of workers, 0 to 64\n", argv[0]);
                std::exit(2);
            }
            ThreadsTaker()(workers);
            benchmark::AddCustomContext("threads", std::to_string(workers));
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    argv[kept] = nullptr;
}

// The bytes of the --input file, read once; null when none was named. A file
// that cannot be read ends the program: figures of the wrong document would
// be worse than none.
inline const std::string* InputBytes() {
    static const std::unique_ptr<const std::string> bytes = []() -> std::unique_ptr<std::string> {
        if (InputName().empty()) return nullptr;
        std::ifstream in(InputName(), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read --input=%s\n", InputName().c_str());
            std::exit(2);
        }
        auto data = std::make_unique<std::string>(std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>());
        std::fprintf(stderr, "input: %s, %zu bytes\n", InputName().c_str(), data->size());
        return data;
    }();
    return bytes.get();
}

// The --input file's bytes in the container the benchmark uses, or what
// build() makes when no file was named.
template <typename Build>
auto InputOr(Build build) -> decltype(build()) {
    using Bytes = decltype(build());
    if (const std::string* input = InputBytes()) return Bytes(input->begin(), input->end());
    return build();
}

}  // namespace lexivo::bench

#define LEXIVO_BENCHMARK_MAIN()                                           \
    int main(int argc, char** argv) {                                     \
        lexivo::bench::TakeInputArgument(&argc, argv);                    \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }                                                                     \
    int main(int, char**)
