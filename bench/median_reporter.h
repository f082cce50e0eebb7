// For the benchmarks that print a ratio of two of their own figures: their
// command line, and the console report keeping the median time of each
// benchmark over its repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lexivo::bench {

// Takes --size_mb=N out of the command line into *sizeMb, then initializes
// Google Benchmark with 5 repetitions, randomly interleaved, so that neither
// side always meets the disk in the same state; the ratio compares medians.
inline void InitializeRepeated(int argc, char** argv, std::size_t* sizeMb) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
            *sizeMb = std::strtoul(argv[i] + 10, nullptr, 10);
        } else {
            args.push_back(argv[i]);
        }
    }
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

class MedianReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median real time per benchmark function name.
    std::map<std::string, double> times;
};

}  // namespace lexivo::bench
