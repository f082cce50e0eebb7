// One filter's conversion rate on one thread, with no benchmark library, so
// that the same program builds for Windows (32- and 64-bit) as for Linux:
// the file goes through the filter's exports with no pipeline workers, as
// the host pumps it, RUNS times; the best run's MB/s is printed.
//
//   rtf_rate FILE [RUNS]    html_rate FILE [RUNS]    (RUNS: default 7)
//
// Built once per filter (FILTER_RATE_RTF or FILTER_RATE_HTML), since both
// filters' exports have the same names.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filters/testkit/memory_host.h"
#if defined(FILTER_RATE_RTF)
#include "filters/rtf/rtf_pipeline.h"
namespace filter = lexivo::rtf;
#elif defined(FILTER_RATE_HTML)
#include "filters/html/html_pipeline.h"
namespace filter = lexivo::html;
#else
#error "FILTER_RATE_RTF or FILTER_RATE_HTML"
#endif

namespace {

// One conversion through the exports; the text bytes produced, or -1 when
// a call fails.
long long convertOnce(const std::string& bytes, std::vector<std::uint8_t>& area) {
    lexivo::testkit::MemoryHost host(bytes);
    if (CreateFilteredStream(&host.record) != 0) return -1;
    long long text = 0;
    for (;;) {
        std::uint32_t produced = 0;
        if (ReadFilteredStream(&host.record, area.data(), lexivo::StreamBlockSize, &produced) != 0) {
            text = -1;
            break;
        }
        if (produced == 0) break;
        text += produced;
    }
    CloseFilteredStream(&host.record);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    int runs = 7;
    if (argc == 3) {
        char* end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || n < 1 || n > 1000) {
            std::fprintf(stderr, "%s: RUNS is a count from 1 to 1000\n", argv[0]);
            return 2;
        }
        runs = static_cast<int>(n);
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    filter::pipelineShape().workers = 0;
    std::vector<std::uint8_t> area(lexivo::StreamBlockSize);
    double best = 0;
    long long text = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        text = convertOnce(bytes, area);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (text < 0) {
            std::fprintf(stderr, "%s: the conversion of %s failed\n", argv[0], argv[1]);
            return 1;
        }
        if (took.count() > 0) {
            const double rate = static_cast<double>(bytes.size()) / 1e6 / took.count();
            if (rate > best) best = rate;
        }
    }
    std::printf("%.1f MB/s (%zu bytes, %lld of text, best of %d)\n", best, bytes.size(), text, runs);
    return 0;
}
