// End-to-end speed of the FidoNet converters: a generated 100 MB packet of
// many messages (printed as the program prints it, and by one reader on one
// thread) and a stored message with a 100 MB text, each read from a file and
// written to the null device. Prints MB/s (bytes_per_second).
// --input=FILE runs both over that file instead (choose one with
// --benchmark_filter).
#include <benchmark/benchmark.h>

#include "bench/bench_input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fidonet/common/command_line.h"
#include "fidonet/notedump/stored_message.h"
#include "fidonet/parceldump/packet.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t TargetSize = 100u << 20;

void PutWord(std::string& b, std::size_t offset, std::uint16_t v) {
    b[offset] = static_cast<char>(v & 0xFF);
    b[offset + 1] = static_cast<char>(v >> 8);
}

// A message text of about the given size: short and long lines, kludges,
// CR LF and bare CR line ends, some lines that need wrapping.
std::string Text(std::size_t size, unsigned seed) {
    static const char* words[] = {"the",  "quick", "brown",   "fox",      "jumps",  "over", "a",
                                  "lazy", "dog,",  "FidoNet", "echomail", "packet", "node"};
    std::string text;
    text.reserve(size + 200);
    unsigned x = seed * 2654435761u + 1;
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 8) % 17 == 0)
            text +=
                "\x01"
                "PATH: 5020/52 5020/1\r";
        std::size_t words_in_line = 1 + (x >> 12) % 25;
        for (std::size_t i = 0; i < words_in_line; ++i) {
            x = x * 1103515245u + 12345u;
            text += words[(x >> 16) % 13];
            text += ' ';
        }
        text += (x & 1) ? "\r\n" : "\r";
    }
    return text;
}

std::string MakePacket() {
    std::string b(58, '\0');
    PutWord(b, 4, 2024);
    PutWord(b, 18, 2);
    PutWord(b, 20, 5020);
    PutWord(b, 34, 2);
    b.replace(26, 6, "BENCH!");
    unsigned n = 0;
    while (b.size() < TargetSize) {
        std::string fixed(14, '\0');
        PutWord(fixed, 0, 2);
        b += fixed;
        b += "17 May 24  13:45:09";
        b += '\0';
        b += "All";
        b += '\0';
        b += "Joe Sysop";
        b += '\0';
        b += "Benchmark message " + std::to_string(n);
        b += '\0';
        b += (n % 3 ? "AREA:BENCH.ECHO\r"
                    : "\x01"
                      "INTL 2:5020/1 2:5020/52\r");
        b += Text(500 + (n * 7919) % 4000, n);
        b += '\0';
        ++n;
    }
    b += std::string(2, '\0');
    return b;
}

std::string MakeMessage() {
    std::string b(190, '\0');
    b.replace(0, 9, "Joe Sysop");
    b.replace(36, 3, "All");
    b.replace(72, 5, "Bench");
    b.replace(144, 19, "17 May 24  13:45:09");
    return b + Text(TargetSize, 1) + '\0';
}

// Writes the file once per build tree; returns its path and size.
std::string Fixture(const char* name, std::string (*make)(), std::size_t* size) {
    if (!lexivo::bench::InputName().empty()) {
        std::ifstream given(lexivo::bench::InputName(), std::ios::binary | std::ios::ate);
        if (!given) {
            std::fprintf(stderr, "cannot read --input=%s\n", lexivo::bench::InputName().c_str());
            std::exit(2);
        }
        *size = static_cast<std::size_t>(given.tellg());
        return lexivo::bench::InputName();
    }
    const std::string path = std::string(LEXIVO_BINARY_DIR) + "/bench/" + name;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (in && static_cast<std::size_t>(in.tellg()) >= TargetSize) {
        *size = static_cast<std::size_t>(in.tellg());
        return path;
    }
    const std::string bytes = make();
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    *size = bytes.size();
    return path;
}

template <void (*Run)(std::string_view, fidonet::LineWriter&)>
void Convert(benchmark::State& state, const std::string& path, std::size_t size) {
    platform::File* nul = nullptr;
    if (platform::CreateForWriting("/dev/null", &nul) != platform::ErrorSuccess) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        fidonet::LineWriter out([nul](std::string_view b) {
            std::uint32_t written = 0;
            platform::WriteFile(nul, b.data(), static_cast<std::uint32_t>(b.size()), &written);
        });
        Run(path, out);
    }
    platform::CloseFile(nul);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_ParceldumpPacket(benchmark::State& state) {
    std::size_t size = 0;
    const std::string path = Fixture("fidonet_bench.pkt", MakePacket, &size);
    Convert<fidonet::RunParceldump>(state, path, size);
}
BENCHMARK(BM_ParceldumpPacket)->Unit(benchmark::kMillisecond);

// The same packet read and printed by one reader on one thread, as the
// program prints a packet where it cannot print in batches.
void ParceldumpOneReader(std::string_view fileName, fidonet::LineWriter& out) {
    auto input = fidonet::OpenNamedInput(fileName, "parceldump PktName > TxtName", out);
    if (!input) return;
    fidonet::PrintPacket(*input, out);
    input->Close();
}

void BM_ParceldumpPacketOneReader(benchmark::State& state) {
    std::size_t size = 0;
    const std::string path = Fixture("fidonet_bench.pkt", MakePacket, &size);
    Convert<ParceldumpOneReader>(state, path, size);
}
BENCHMARK(BM_ParceldumpPacketOneReader)->Unit(benchmark::kMillisecond);

void BM_NotedumpMessage(benchmark::State& state) {
    std::size_t size = 0;
    const std::string path = Fixture("fidonet_bench.msg", MakeMessage, &size);
    Convert<fidonet::RunNotedump>(state, path, size);
}
BENCHMARK(BM_NotedumpMessage)->Unit(benchmark::kMillisecond);

}  // namespace

LEXIVO_BENCHMARK_MAIN();
