// lexivo-view against peeler on the same large documents, in one run: peeler
// converts each into a destination file, lexivo-view converts it and recodes
// the text to UTF-8 with LF line ends into a file as well. Prints, per
// document, the ratio of the two times: at most 1.3 for RTF and HTML, whose
// UTF-8 reading is the filter's own; the WordPerfect reading is a library's.
//
//   viewer_bench [--size_mb=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "filters/wordperfect/wordperfect_image.h"
#include "bench/median_reporter.h"
#include "bench/rtf_words.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "viewer/viewer.h"

namespace {

namespace fs = std::filesystem;

// In units of 2^20 bytes. main passes its address to the option parser before MakeDocuments reads
// it, so a new size has to be set by then.
std::size_t SizeMb = 32;
// Set by MakeDocuments. It holds the inputs and both destination files, and main removes it as a
// whole.
fs::path Folder;
// LEXIVO_BINARY_DIR has to be a string literal, as it is joined to the literal after it at compile
// time.
const std::string ProgramPath = LEXIVO_BINARY_DIR "/bin/peeler";  // beside bin/Filters
const std::string FilterFolder = LEXIVO_BINARY_DIR "/bin/Filters/";

// Drops the console text and returns from ReadLine at once, so a timed run neither pays for
// terminal output nor waits for a key.
class QuietConsole final : public peeler::Console {
  public:
    void Write(std::string_view) override {}
    void Flush() override {}
    void ReadLine() override {}
};

// Writes to a file, as peeler writes its destination.
// The viewer's descriptor sink over a destination file of its own.
class FileSink final {
  public:
    // fd is declared before sink and so is initialised first; swapping the two members would hand
    // the sink an unset descriptor. A failed open leaves fd at -1, which the destructor does not
    // close.
    explicit FileSink(const std::string& path)
        : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), sink(fd) {}
    ~FileSink() {
        if (fd >= 0) close(fd);
    }
    viewer::ByteSink& Sink() { return sink; }

  private:
    int fd;
    viewer::DescriptorSink sink;
};

class NullSink final : public viewer::ByteSink {
  public:
    // Reports success, so discarded messages do not look like a write error.
    bool Write(const char*, std::size_t) override { return true; }
};

struct Document {
    std::string name;  // also the benchmark's argument
    std::string path;
    std::size_t size = 0;
};
// The registered benchmarks hold pointers to these elements, so nothing may be added or removed
// once registration has begun.
std::vector<Document> Documents;

// The words with \' hold RTF hex escapes: e9 is é in code page 1252. In the HTML documents the
// same characters are plain text.
const char* const LatinWords[] = {"the",   "harbour",  "committee",   "tide",     "gauge",
                                  "north", "pier",     "repaired",    "readings", "accurate",
                                  "month", "caf\\'e9", "o\\'92clock", "regatta",  "moorings",
                                  "and",   "of",       "to",          "a"};

// The length is checked before each word, so the text runs past bytes by at most one word and its
// space. N comes from the array, so a list can grow without other changes.
template <std::size_t N>
std::string Prose(std::mt19937& random, const char* const (&words)[N], std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += words[random() % N];
        text += ' ';
    }
    return text;
}

// The fixed seed gives the same document for the same size on every run. Size is checked between
// paragraphs only, so the result ends somewhat above it. codePage must suit the word list that
// cyrillic selects.
std::string RtfDocument(const char* codePage, bool cyrillic, std::size_t size) {
    std::mt19937 random(1);
    std::string doc = std::string("{\\rtf1\\ansi\\ansicpg") + codePage +
                      "\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n"
                      "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\r\n";
    while (doc.size() < size) {
        doc += "\\pard\\sa200\\f0\\fs22 ";
        doc += cyrillic ? Prose(random, lexivo::bench::CyrillicRtfWords, 300)
                        : Prose(random, LatinWords, 300);
        // Three paragraphs in four, on average, get a bold group.
        doc += random() % 4 ? "{\\b bold}" : "";
        doc += "\\par\r\n";
    }
    return doc + "}";
}

// utf8 selects the charset declaration and the word list together, so the declared encoding
// matches the bytes.
std::string HtmlDocument(bool utf8, std::size_t size) {
    std::mt19937 random(2);
    std::string doc =
        utf8 ? "<html><head><meta charset=\"utf-8\"><title>Report</title></head><body>\n"
             : "<html><head><title>Report</title></head><body>\n";
    while (doc.size() < size) {
        doc += "<p class=\"text\">";
        doc += utf8 ? Prose(random, lexivo::bench::Utf8Words, 200) : Prose(random, LatinWords, 200);
        doc += "<a href=\"x.html\">link</a> &amp; <b>more</b></p>\n";
    }
    return doc + "</body></html>\n";
}

void MakeDocuments() {
    // The random number keeps runs at the same time out of each other's folders.
    Folder = fs::temp_directory_path() / ("viewer-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(Folder);
    // 32 becomes 33,554,432 bytes.
    const std::size_t size = SizeMb << 20;
    std::string expected;
    const std::vector<std::uint8_t> wpd =
        lexivo::wordperfect::testing::GenerateDocument(3, size, &expected);
    const std::pair<std::string, std::string> documents[] = {
        {"latin.rtf", RtfDocument("1252", false, size)},
        {"cyrillic.rtf", RtfDocument("1251", true, size)},
        {"latin.htm", HtmlDocument(false, size)},
        {"utf8.html", HtmlDocument(true, size)},
        {"mixed.wpd", std::string(wpd.begin(), wpd.end())},
    };
    for (const auto& [name, bytes] : documents) {
        Document d{name, (Folder / name).string(), bytes.size()};
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is read.
        std::ofstream(d.path, std::ios::binary) << bytes;
        Documents.push_back(d);
    }
}

void Peeler(benchmark::State& state, const Document* d) {
    QuietConsole console;
    const std::string destination = (Folder / "peeler.txt").string();
    for (auto _ : state) {
        if (peeler::RunPeeler({d->path, destination}, ProgramPath, console,
                              peeler::SystemLibraries()) != 0) {
            state.SkipWithError("peeler failed");
        }
    }
    // Counts input bytes, not text written, so both programs' rates have the same base.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d->size));
}

void Viewer(benchmark::State& state, const Document* d) {
    viewer::ViewerSetup setup;
    setup.filterFolder = FilterFolder;
    const std::string destination = (Folder / "viewer.txt").string();
    NullSink err;
    for (auto _ : state) {
        // Made anew in each iteration, so opening, truncating and closing the destination are part
        // of the measured time.
        FileSink out(destination);
        if (viewer::RunViewer({d->path}, setup, out.Sink(), err) != 0)
            state.SkipWithError("viewer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d->size));
}

}  // namespace

int main(int argc, char** argv) {
    lexivo::bench::InitializeRepeated(argc, argv, &SizeMb);
    MakeDocuments();
    // d must stay a reference: &d is then the address of the element in Documents, which outlives
    // the loop.
    for (const Document& d : Documents) {
        benchmark::RegisterBenchmark(("peeler/" + d.name).c_str(), Peeler, &d)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("viewer/" + d.name).c_str(), Viewer, &d)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    lexivo::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    // With an error code, a folder that cannot be removed does not throw and the results below are
    // still printed.
    fs::remove_all(Folder, ignored);
    std::printf("document size: about %zu MB, median of 5 runs of 3 conversions each\n", SizeMb);
    for (const Document& d : Documents) {
        const double p = reporter.times["peeler/" + d.name];
        const double v = reporter.times["viewer/" + d.name];
        // Both times must be present, which also keeps the division from a zero p. Times of 100 ms
        // and 125 ms print ratio 1.250.
        if (p > 0 && v > 0) {
            const bool own = d.name.find(".wpd") == std::string::npos;
            std::printf("%-14s peeler %8.1f ms, lexivo-view %8.1f ms, ratio %.3f%s\n", d.name.c_str(), p,
                        v, v / p, own ? " (target <= 1.3)" : "");
        }
    }
    return 0;
}
