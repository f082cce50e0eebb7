// lexivo-view's whole run on a file of any type it handles, through the
// built plug-ins in both their readings (and peeler's test plug-ins, for
// the choices between readings, refusals and failing filters), with the
// command lines around it. The status is 0, 1 or 2 (2 only for a command
// line the harness made wrong); the text is valid UTF-8 without a control
// but TAB and LF; a single file not handled writes nothing at all; an
// output that refuses the text ends in status 1 and the write error; and
// the file given as a pipe gives the same status, text and messages as the
// same bytes given as a file, where the type's reading does not need to
// move about in the file (else, at most, a read error after a start of the
// text).
//
// Input: byte 0 picks the file's extension (low four bits), the Filters
// folder (the next two: no folder at all, the built plug-ins, those and the
// test plug-ins, or a mix where single-byte plug-ins serve RTF, HTM and MSG
// and some plug-ins come twice) and the pieces a pipe is written in (or
// how much standard output takes, when it refuses); byte 1 picks the
// command line (low three bits), whether standard output refuses, and a
// forced character set (or, where none is, whether an RTF or HTML file is
// the second half of the rest repeated past 72 KiB); the rest is the file, at most 16 KiB
// (libwpd takes long on more).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "peeler/filters.h"
#include "viewer/recoder_reference.h"
#include "viewer/type_registry.h"
#include "viewer/viewer.h"
#include "scratch_folder.h"
#include "viewer_sinks.h"

#ifndef VIEWER_FUZZ_FILTERS
#error "VIEWER_FUZZ_FILTERS must name the built plug-ins' folder"
#endif
#ifndef VIEWER_FUZZ_TEST_FILTERS
#define VIEWER_FUZZ_TEST_FILTERS ""
#endif

namespace {

constexpr std::size_t MaxFile = 16 * 1024;
constexpr std::size_t LongFile = 72 * 1024;

constexpr const char* Extensions[16] = {
    ".rtf", ".htm", ".HTML", ".wpd", ".msg", ".PKT", ".uni", ".UNO",
    ".bad", ".mid", ".ovf", ".tri", ".dup", ".prf", ".upx", "",
};

// The built plug-ins, and the test plug-ins but tf_record (which writes a
// log into the current folder).
constexpr const char* Bundled[] = {"bracesieve.dll", "tagsieve.dll", "codesieve.dll",
                                   "glyphsieve.dll"};
// The mix: the second name of a plug-in is a link to the same library.
constexpr struct {
    bool test;
    const char* name;
    const char* as;
} Mixed[] = {
    {true, "tf_plain.dll", "tf_plain.dll"},      {true, "tf_blanks.dll", "tf_blanks.dll"},
    {false, "glyphsieve.dll", "glyphsieve.dll"}, {false, "glyphsieve.dll", "glyphsieve2.dll"},
    {false, "codesieve.dll", "codesieve.dll"},   {false, "codesieve.dll", "codesieve2.dll"},
    {true, "tf_unicode.dll", "tf_unicode.dll"},  {true, "tf_unicode.dll", "tf_unicode2.dll"},
    {true, "tf_unionly.dll", "tf_unionly.dll"},  {true, "tf_upper.dll", "tf_upper.dll"},
};
constexpr const char* TestPlugins[] = {
    "tf_upper.dll", "tf_blanks.dll", "tf_emptylist.dll", "tf_leadingdot.dll", "tf_dupa.dll",
    "tf_dupb.dll",  "tf_three.dll",  "tf_refuse.dll",    "tf_midfail.dll",    "tf_overflow.dll",
    "tf_unicode.dll", "tf_unionly.dll", "tf_prefix.dll", "tf_plain.dll"};

// Forced sets, two a choice (the file's length picks): names the viewer
// knows, names only iconv knows, and from the sixth choice on names it must
// refuse (unknown, empty, an iconv option, sets that do not keep ASCII).
constexpr const char* Charsets[8][2] = {
    {"CP866", "cp437"},         {" koi8-r ", "windows-1251"}, {"UTF-8", "utf8"},
    {"ISO-8859-7", "ISO-2022-JP"}, {"SHIFT_JIS", "EUC-JP"},   {"UTF-16", "UTF-32"},
    {"no-such", ""},            {"CP1251//TRANSLIT", "IBM037"},
};

using lexivo::fuzz::StringSink;

void Link(const std::string& from, const std::string& folder, const char* name,
          const char* as = nullptr) {
    const std::string target = from + name;
    if (access(target.c_str(), R_OK) != 0) return;  // not built here: left out
    // Kept loaded for the process, so that the viewer's loading and unloading
    // never unmaps one (the fuzzer keeps each module's counters).
    if (dlopen(target.c_str(), RTLD_NOW) == nullptr) std::abort();
    if (symlink(target.c_str(), (folder + (as != nullptr ? as : name)).c_str()) != 0) std::abort();
}

void MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0) std::abort();
}

// A system extension file for --mc-setup to start from.
constexpr char McSystemFile[] =
    "[mc.ext.ini]\nVersion=4.0\n\n[html]\nRegex=\\.html?$\nOpen=browse %f\n\n"
    "[Default]\nOpen=\n";

struct Scratch {
    std::string root;
    std::string folders[4];  // the Filters folder of each choice, with its slash; the first empty
    Scratch() {
        signal(SIGPIPE, SIG_IGN);  // a pipe the viewer stops reading
        root = lexivo::fuzz::scratchFolder();
        const char* names[4] = {nullptr, "/bundled/", "/all/", "/mixed/"};
        for (int i = 1; i < 4; ++i) {
            folders[i] = root + names[i];
            MakeFolder(folders[i]);
        }
        for (const char* name : Bundled) {
            Link(VIEWER_FUZZ_FILTERS, folders[1], name);
            Link(VIEWER_FUZZ_FILTERS, folders[2], name);
        }
        const bool tests = *VIEWER_FUZZ_TEST_FILTERS != '\0';
        if (tests) {
            for (const char* name : TestPlugins) Link(VIEWER_FUZZ_TEST_FILTERS, folders[2], name);
        }
        for (const auto& m : Mixed) {
            if (m.test && !tests) continue;
            Link(m.test ? VIEWER_FUZZ_TEST_FILTERS : VIEWER_FUZZ_FILTERS, folders[3], m.name, m.as);
        }
        MakeFolder(root + "/mc");
        FILE* system = std::fopen((root + "/mc-system.ini").c_str(), "wb");
        if (system == nullptr || std::fputs(McSystemFile, system) < 0 || std::fclose(system) != 0) {
            std::abort();
        }
        MakeFolder(root + "/folder.rtf");
        // Programs for the choice of the Filters folder: one with Filters
        // beside it, one installed with ../lib/lexivo/Filters, one with neither.
        for (const char* folder : {"/p1", "/p1/Filters", "/p2", "/p2/bin", "/p2/lib", "/p2/lib/lexivo",
                                   "/p2/lib/lexivo/Filters", "/p3"}) {
            MakeFolder(root + folder);
        }
    }
};

const Scratch& scratch() {
    static const Scratch made;
    return made;
}

struct Run {
    int status = 0;
    std::string text, messages;
    bool refused = false;
};

Run RunOnce(const std::vector<std::string>& args, const viewer::ViewerSetup& setup,
            std::size_t outLimit) {
    StringSink text(outLimit), messages;
    Run run;
    run.status = viewer::RunViewer(args, setup, text, messages);
    run.text = text.text;
    run.messages = messages.text;
    run.refused = text.refused;
    return run;
}

// The same run with the file a named pipe that a thread fills in pieces of
// the given size. The thread opens its end only once the viewer has opened
// its own (or gives up when the run ends without), and stops writing when
// the viewer closes the pipe early.
Run RunOnPipe(const std::vector<std::string>& args, const viewer::ViewerSetup& setup,
              const std::string& file, const std::uint8_t* bytes, std::size_t size,
              std::size_t piece) {
    if (unlink(file.c_str()) != 0 || mkfifo(file.c_str(), 0600) != 0) std::abort();
    std::atomic<bool> ended{false};
    std::thread writer([&] {
        int fd = -1;
        while (fd < 0) {
            fd = open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) break;
            if (errno != ENXIO || ended) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (fcntl(fd, F_SETFL, 0) != 0) std::abort();  // blocking writes from here
        for (std::size_t at = 0; at < size;) {
            const ssize_t n = write(fd, bytes + at, std::min(piece, size - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the viewer has stopped reading
            at += static_cast<std::size_t>(n);
        }
        close(fd);
    });
    Run run = RunOnce(args, setup, SIZE_MAX);
    ended = true;
    writer.join();
    return run;
}

// The Filters folder for a program's path: beside it, else installed, else
// the first; none for a path that is not absolute.
void CheckFilterFolders(const std::string& root) {
    const struct {
        std::string program, folder;
    } cases[] = {
        {root + "/p1/prog", root + "/p1/Filters/"},
        {root + "/p2/bin/prog", root + "/p2/lib/lexivo/Filters/"},
        {root + "/p3/prog", root + "/p3/Filters/"},
        {"prog", ""},
    };
    for (const auto& c : cases) {
        if (viewer::FindFilterFolder(c.program) != c.folder) std::abort();
    }
}

// Standard output as the program has it: every byte to a descriptor that
// takes them, a failure from one that does not.
void CheckDescriptorSink() {
    const int taking = open("/dev/null", O_WRONLY), refusing = open("/dev/null", O_RDONLY);
    if (taking < 0 || refusing < 0) std::abort();
    viewer::DescriptorSink good(taking), bad(refusing);
    if (!good.Write("text\n", 5) || bad.Write("text\n", 5)) std::abort();
    close(taking);
    close(refusing);
}

// text without a last character that it holds only the start of.
std::string WholeCharacters(const std::string& text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead == 0) return text;
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    return text.size() - (lead - 1) < length ? text.substr(0, lead - 1) : text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// libwpd reserves what a length in the document says, gigabytes from a few
// bytes, without touching it: a malloc limit above the rss limit lets such a
// reservation be made (or refused, which the WordPerfect reading catches),
// while the rss limit still holds the memory used.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args(*argv, *argv + *argc);
    for (char* arg : args) {
        if (std::strncmp(arg, "-malloc_limit_mb=", 17) == 0) return 0;
    }
    static char limit[] = "-malloc_limit_mb=8192";
    args.insert(args.begin() + 1, limit);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > MaxFile) return 0;
    const Scratch& places = scratch();
    const std::uint8_t* bytes = data + 2;
    const std::size_t count = size - 2;
    const int folderChoice = (data[0] >> 4) & 3;
    const std::string file = places.root + "/file" + Extensions[data[0] & 15];
    const std::string dashedName = std::string("-dash") + Extensions[data[0] & 15];
    const std::string dashed = places.root + "/" + dashedName;
    unlink(file.c_str());
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    // The charset bits where no set is forced pick, for an RTF or HTML
    // document, its length: as given, or repeated past what the guess of its
    // set reads and what the recoder holds before it writes: its second half
    // repeated after it.
    std::string content(reinterpret_cast<const char*>(bytes), count);
    const bool forcedBit = (data[1] & 0x80) != 0;
    if (!forcedBit && ((data[1] >> 4) & 7) == 7 && (data[0] & 15) <= 2 && count > 0) {
        const std::size_t half = count / 2;
        while (content.size() < LongFile) {
            content.append(reinterpret_cast<const char*>(bytes) + half, count - half);
        }
    }
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), out) != content.size()) {
        std::abort();
    }
    if (std::fclose(out) != 0) std::abort();

    viewer::ViewerSetup setup;
    setup.filterFolder = places.folders[folderChoice];
    setup.mc.userFile = places.root + "/mc/mc.ext.ini";
    setup.mc.systemFiles = {places.root + "/mc-system.ini"};
    setup.mc.searchPath = "/nowhere";
    // Kept from the last run for the second pair of mc lines (an existing
    // file, with or without the sections), else removed.
    const bool keepMc = (data[1] & 7) == 5 && count > 0 && (bytes[0] & 15) >= 13;
    if (!keepMc) unlink(setup.mc.userFile.c_str());

    const std::string charset = Charsets[(data[1] >> 4) & 7][count & 1];
    bool forced = forcedBit;
    const bool refusing = (data[1] & 0x08) != 0;
    std::vector<std::string> args;
    bool usage = false;     // the command line is wrong: status 2
    bool pipeable = false;  // one file alone, which may be a pipe
    bool single = false;    // one file alone
    bool inScratch = false; // run from the scratch folder
    if (forced) args.push_back("--charset=" + charset);
    switch (data[1] & 7) {
    case 0:
        args.push_back(file);
        pipeable = single = true;
        break;
    case 1:
        args.insert(args.end(), {"--", file});
        pipeable = single = true;
        break;
    case 2:  // several files: each text ends with a line end, each not shown is named
        args.insert(args.end(), {file, file, places.root + "/missing.rtf", places.root + "/folder.rtf"});
        break;
    case 3:  // a file whose name looks like an option, alone and among others
        // (named from the scratch folder, the current one for the run)
        if (rename(file.c_str(), dashed.c_str()) != 0) std::abort();
        if (count > 0 && (bytes[0] & 1)) {
            args.push_back(dashedName);  // the only argument unless a set is forced
            single = true;
        } else {
            args.insert(args.end(), {dashedName, dashedName});
        }
        inScratch = true;
        break;
    case 4:  // the set as a separate argument, or missing
        if (count > 0 && (bytes[0] & 1)) {
            args = {"--charset"};
            usage = true;
        } else {
            args = {"--charset", charset, file};
            forced = single = true;
        }
        break;
    case 5: {  // what takes no file, and short names
        static const struct {
            std::vector<std::string> args;
            bool usage;
        } lines[16] = {
            {{"--help"}, false},      {{"--version"}, false},       {{"--mc-setup"}, false},
            {{"--mc-remove"}, false}, {{"-"}, false},               {{"--help", "--bogus"}, false},
            {{"--bogus"}, true},      {{"-x"}, true},               {{}, true},
            {{"--"}, true},           {{"--mc-setup", "--mc-remove"}, true},
            {{"--mc-remove", "x.rtf"}, true},                       {{"--", "--"}, false},
            {{"--mc-setup"}, false},  {{"--mc-remove"}, false},     {{"-x", "--help"}, true},
        };
        const std::size_t which = count > 0 ? bytes[0] & 15 : 0;
        args.insert(args.end(), lines[which].args.begin(), lines[which].args.end());
        usage = lines[which].usage;
        if (which == 0) CheckFilterFolders(places.root);
        if (which == 1) CheckDescriptorSink();
        break;
    }
    case 6:
        args.insert(args.end(), {"--mc-setup", file});
        usage = true;
        break;
    default:  // the same file twice after the end of the options
        args.insert(args.end(), {"--", file, file});
        break;
    }
    // A forced set the viewer must refuse, unless the command line is wrong
    // before it or asks for help or the version.
    const bool badCharset = forced && ((data[1] >> 4) & 7) >= 5;

    const std::size_t outLimit = refusing ? (count % 64) << (4 * (data[0] >> 6)) : SIZE_MAX;
    char here[4096];
    if (inScratch && (getcwd(here, sizeof here) == nullptr || chdir(places.root.c_str()) != 0)) {
        std::abort();
    }
    const Run run = RunOnce(args, setup, outLimit);
    if (inScratch && chdir(here) != 0) std::abort();
    if (run.status < 0 || run.status > 2) std::abort();
    if (run.status == 2) {
        if (!usage && !badCharset) std::abort();
        if (!run.text.empty() || run.messages.empty()) std::abort();
        return 0;
    }
    if (usage) std::abort();  // a wrong command line taken
    if (badCharset && (data[1] & 7) != 5) std::abort();  // a set it cannot use taken
    // What an output took before it refused may end inside a character.
    if (!viewer::ValidUtf8WithoutControls(run.refused ? WholeCharacters(run.text) : run.text)) {
        std::abort();
    }
    if (run.refused) {
        if (run.status != 1 ||
            !EndsWith(run.messages, "lexivo-view: write error on standard output\n")) {
            std::fprintf(stderr, "refused output: status %d, messages:\n%s", run.status,
                         run.messages.c_str());
            std::abort();
        }
        return 0;
    }
    // One file alone that is not shown and says nothing writes nothing.
    if (single && run.status == 1 && run.messages.empty() && !run.text.empty()) std::abort();

    if (!pipeable || refusing) return 0;
    // The same bytes through a pipe. A reading that must move about in the
    // file takes the other plug-in on a pipe, which may give another text;
    // a FidoNet file's look ahead for a message's set reaches as far on a
    // pipe as in a file of at most MaxFile bytes.
    peeler::LibrarySystem& system = peeler::SystemLibraries();
    const viewer::TypeRegistry registry(system, setup.filterFolder);
    const viewer::FileType* type = registry.Find(file);
    const bool fallsBack = type != nullptr && registry.Fallback(*type) != nullptr;
    const Run piped = RunOnPipe(args, setup, file, reinterpret_cast<const std::uint8_t*>(content.data()),
                                content.size(), 1 + (data[0] >> 6) * 1500);
    if (!viewer::ValidUtf8WithoutControls(piped.text) || piped.status < 0 || piped.status > 1) {
        std::abort();
    }
    if (fallsBack) return 0;
    // A filter that moves about in its source (WordPerfect's seeks to the
    // document's area) may meet a pipe's refusal: then a read error, after
    // a start of the text.
    const bool refusedSeek = piped.status == 1 && EndsWith(piped.messages, ": read error\n") &&
                             run.text.compare(0, piped.text.size(), piped.text) == 0;
    if (!refusedSeek &&
        (piped.status != run.status || piped.text != run.text || piped.messages != run.messages)) {
        std::fprintf(stderr, "pipe: status %d, %zu bytes; file: status %d, %zu bytes\n%s\n%s\n",
                     piped.status, piped.text.size(), run.status, run.text.size(),
                     piped.messages.c_str(), run.messages.c_str());
        std::abort();
    }
    return 0;
}
