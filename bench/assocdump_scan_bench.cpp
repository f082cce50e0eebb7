// The association scan with the literal extension search (a pass from the top
// of the class list per class) against the indexed one (one pass in all).
//   bench/assocdump_scan_bench [--benchmark_filter=...]
// Synthetic/N: N class keys shaped like a Wine prefix's (extension keys first,
// one in fifty classes with an Open command, a third of those named by no
// key). Machine: the registry of $WINEPREFIX (or ~/.wine) when there is one.
// HiveDeepKey/D: the memory the Wine registry reader keeps for a file whose
// one key section lies D levels deep (held_per_file_byte should not grow
// with D).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "assocdump/registry_view.h"
#include "assocdump/testing/memory_registry.h"
#include "assocdump/testing/reference_search.h"
#include "assocdump/wine/reg_hive.h"

namespace {

using assocdump_test::ExtensionSearch;

std::string OutputFile() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / "assocdump_scan_bench.ext").string();
    return path;
}

struct Synthetic {
    assocdump::MemoryRegistry registry;
    assocdump::MemoryFiles files;
};

Synthetic& Registry(int keys) {
    static std::map<int, Synthetic> made;
    auto it = made.find(keys);
    if (it != made.end()) return it->second;
    Synthetic& s = made[keys];
    const std::string root = "Software\\Classes\\";
    s.files.AddFile("C:\\windows\\system32\\viewer.exe");
    char name[32];
    int classes = keys / 50;
    for (int i = 0; i < classes; ++i) {
        std::snprintf(name, sizeof name, "class%05d", i);
        s.registry.SetString(root + name + "\\shell\\Open\\Command", "",
                             "\"C:\\windows\\system32\\viewer.exe\" \"%1\"");
        if (i % 3 != 0) {
            char ext[32];
            std::snprintf(ext, sizeof ext, ".e%05d", i);
            s.registry.SetString(root + ext, "", name);
            s.registry.SetString(root + ext, "Content Type", "application/x-lexivo");
        }
    }
    for (int i = 0; i < keys - classes - classes * 2 / 3; ++i) {
        std::snprintf(name, sizeof name, "filler%06d", i);
        s.registry.SetString(root + name, "", "Some object");
        if (i % 4 == 0) s.registry.SetOther(root + name, "Flags");
    }
    return s;
}

void BM_Synthetic(benchmark::State& state, ExtensionSearch search) {
    Synthetic& s = Registry(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        assocdump_test::ExportWith(search, s.registry, s.files, OutputFile(), 0);
    }
}
BENCHMARK_CAPTURE(BM_Synthetic, Literal, ExtensionSearch::Literal)
    ->Arg(14000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Synthetic, Indexed, ExtensionSearch::Indexed)
    ->Arg(14000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_Machine(benchmark::State& state, ExtensionSearch search) {
    assocdump::Machine machine;
    try {
        machine = assocdump::OpenMachine();
    } catch (const assocdump::ExportError& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        assocdump_test::ExportWith(search, *machine.registry, *machine.files, OutputFile(), 0);
    }
}
BENCHMARK_CAPTURE(BM_Machine, Literal, ExtensionSearch::Literal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Machine, Indexed, ExtensionSearch::Indexed)->Unit(benchmark::kMillisecond);

// Bytes the allocator has handed out and not taken back (glibc).
double HeldBytes() { return static_cast<double>(mallinfo2().uordblks); }

void BM_HiveDeepKey(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    std::string file = "WINE REGISTRY Version 2\n[";
    for (int i = 0; i < depth; ++i) file += i ? "\\\\k" : "k";
    file += "] 1\n@=\"deep\"\n";
    double held = 0;
    for (auto _ : state) {
        double before = HeldBytes();
        assocdump::wine::RegHive hive;
        hive.Load(file);
        held = HeldBytes() - before;
        benchmark::DoNotOptimize(hive.KeyCount());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["held_bytes"] = held;
    state.counters["held_per_file_byte"] = held / static_cast<double>(file.size());
}
BENCHMARK(BM_HiveDeepKey)->Arg(100)->Arg(500)->Arg(5000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
