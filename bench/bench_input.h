// --input=FILE for the benchmarks: every benchmark of the program then runs
// over the bytes of that file instead of the document it builds itself, and
// reports bytes_per_second on it (pick one with --benchmark_filter).
//
//   LEXIVO_BENCHMARK_MAIN() in place of BENCHMARK_MAIN(), then
//   lexivo::bench::InputOr(build) where the document is made.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Takes --input=FILE out of the arguments, so that Google Benchmark sees only
// its own flags.
inline void TakeInputArgument(int* argc, char** argv) {
    constexpr std::size_t prefix = sizeof "--input=" - 1;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--input=", prefix) == 0) {
            InputName() = argv[i] + prefix;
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
