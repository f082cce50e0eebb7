// lexivo-view run in-process on generated fixtures and the bundled samples,
// with the plug-ins the build puts in bin/Filters.
#include "viewer/viewer.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"
#include "fidonet/notedump/stored_message.h"
#include "fidonet/parceldump/packet.h"
#include "filters/wordperfect/wordperfect_image.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "viewer/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define VIEWER_TEST_LSAN 1
#endif
#endif

namespace viewer {
namespace {

namespace fs = std::filesystem;
using lexivo::wordperfect::testing::WpdImage;
using test::MemorySink;
using test::Scratch;

// A filter that refuses a file may keep the state it allocated: the plug-in
// interface lets the host make no further call on that stream, so the state
// stays until the process ends. That is no leak of the viewer's.
class RefusedStateKept {
  public:
    RefusedStateKept() {
#ifdef VIEWER_TEST_LSAN
        __lsan_disable();
#endif
    }
    ~RefusedStateKept() {
#ifdef VIEWER_TEST_LSAN
        __lsan_enable();
#endif
    }
};

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

const std::string FilterFolder = LEXIVO_BINARY_DIR "/bin/Filters/";
const std::string Samples = LEXIVO_SOURCE_DIR "/samples/";

Result View(const std::vector<std::string>& args) {
    ViewerSetup setup;
    setup.filterFolder = FilterFolder;
    MemorySink out, err;
    Result result;
    result.status = RunViewer(args, setup, out, err);
    result.out = out.text;
    result.err = err.text;
    return result;
}

// ---------------------------------------------------------------------------
// FidoNet fixtures

void PutWord(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

std::string Field(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    return field;
}

// A stored message: the 190-byte header, then the text and its NUL.
std::string StoredMessage(const std::string& from, const std::string& subject,
                          const std::string& text) {
    std::string b = Field(from, 36) + Field("All", 36) + Field(subject, 72) +
                    Field("17 May 24  13:45:09", 20) + std::string(26, '\0');
    PutWord(b, 166, 1);
    PutWord(b, 168, 52);
    PutWord(b, 172, 5020);
    PutWord(b, 174, 5020);
    return b + text + '\0';
}

std::string PacketHeader() {
    std::string b(58, '\0');
    PutWord(b, 4, 2024);
    PutWord(b, 18, 2);
    PutWord(b, 20, 5020);
    PutWord(b, 22, 5020);
    PutWord(b, 34, 2);
    PutWord(b, 36, 2);
    return b;
}

std::string PackedMessage(const std::string& from, const std::string& subject,
                          const std::string& text) {
    std::string b(14, '\0');
    PutWord(b, 0, 2);
    return b + "17 May 24  13:45:09" + '\0' + "All" + '\0' + from + '\0' + subject + '\0' + text +
           '\0';
}

// "Привет" in the code pages the fixtures use.
const std::string Cp1251Privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string Cp866Privet = "\x8F\xE0\xA8\xA2\xA5\xE2";
const std::string Koi8Privet = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string Privet = "Привет";
const std::string FFFD = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------

TEST(Viewer, CharacterSetsOfEachType) {
    Scratch scratch;
    const std::string rtf1251 =
        scratch.Put("cyrillic.rtf",
                    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}}\r\n"
                    "\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par \\'a8\\'b8}");
    const std::string rtfDefault =
        scratch.Put("plain.RTF", "{\\rtf1\\ansi\\deff0 caf\\'e9 \\'93x\\'94}");
    const std::string rtfMac = scratch.Put("mac.rtf", "{\\rtf1\\mac caf\\'8e}");
    const std::string htmlKoi8 =
        scratch.Put("koi8.html",
                    "<html><head><meta charset=\"koi8-r\"><title>T</title></head>"
                    "<body><p>" +
                        Koi8Privet + "</p></body></html>");
    const std::string htmlEquiv =
        scratch.Put("equiv.htm",
                    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                    "charset=windows-1251\"></head><body>" +
                        Cp1251Privet + "</body></html>");
    const std::string htmlDefault =
        scratch.Put("default.htm", "<html><body>caf\xE9 &copy; \x80</body></html>");
    const std::string htmlUtf8 = scratch.Put("bom.html",
                                             "\xEF\xBB\xBF<p>Gr\xC3\xBC\xC3\x9F"
                                             "e &eacute;</p>");
    // Extended characters of WordPerfect's Cyrillic set (10): Привет Ёё.
    WpdImage wpd;
    // Spaces are code 0x80 in WordPerfect; byte 0x20 writes nothing.
    wpd.Bytes("Text").Code(0x80);
    for (int number : {32, 35, 19, 5, 11, 39}) wpd.Extended(static_cast<std::uint8_t>(number), 10);
    wpd.Code(0x80);
    wpd.Extended(12, 10).Extended(13, 10);
    const std::vector<std::uint8_t> wpdBytes = wpd.Build();
    const std::string wpdFile =
        scratch.Put("cyrillic.wpd", std::string(wpdBytes.begin(), wpdBytes.end()));
    const std::string msg866 =
        scratch.Put("cp866.msg", StoredMessage("\x88\xA2\xA0\xAD", "\x92\xA5\xAC\xA0",
                                               "\x01"
                                               "CHRS: CP866 2\r" +
                                                   Cp866Privet + "\r"));
    const std::string msg437 =
        scratch.Put("plain.msg", StoredMessage("Joe", "Caf\x82", "caf\x82 \xC9\xCD\xBB\r"));
    const std::string pkt =
        scratch.Put("mixed.pkt", PacketHeader() +
                                     PackedMessage("\x88\xA2\xA0\xAD", "Hi",
                                                   "AREA:RU.TEST\r\x01"
                                                   "CHRS: CP866 2\r" +
                                                       Cp866Privet + "\r") +
                                     PackedMessage("Joe", "Caf\x82", "\x01MSGID: 1\rcaf\x82\r") +
                                     PackedMessage("Ann", "Utf",
                                                   "\x01"
                                                   "CHRS: UTF-8 4\rGr\xC3\xBC\xC3\x9F"
                                                   "e\r") +
                                     std::string(2, '\0'));

    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> shows;  // each somewhere in the text
    } cases[] = {
        {"RTF in code page 1251", {rtf1251}, {Privet + "\nЁё"}},
        {"RTF without a code page: Windows-1252", {rtfDefault}, {"café “x”"}},
        {"RTF for the Macintosh", {rtfMac}, {"café"}},
        {"HTML in KOI8-R", {htmlKoi8}, {Privet}},
        {"HTML by http-equiv", {htmlEquiv}, {Privet}},
        {"HTML without a charset: Windows-1252", {htmlDefault}, {"café © €"}},
        {"HTML with a byte-order mark: UTF-8, entities stay single bytes",
         {htmlUtf8},
         {"Grüße " + FFFD}},
        {"WordPerfect with Cyrillic extended characters", {wpdFile}, {"Text " + Privet + " Ёё"}},
        {"stored message with CHRS: CP866 2",
         {msg866},
         {"From:     Иван, 5020/52", "Subj:     Тема", "^ACHRS: CP866 2\n" + Privet + "\n"}},
        {"stored message without CHRS: CP437", {msg437}, {"Subj:     Café", "café ╔═╗"}},
        {"packet: each message in its own set",
         {pkt},
         {"From: Иван\n", Privet + "\n", "Subj: Café\n", "café\n", "Grüße\n"}},
        {"--charset overrides the header", {"--charset", "cp1251", rtfDefault}, {"caf\xD0\xB9"}},
        {"--charset= overrides the kludge", {"--charset=cp437", msg866}, {"From:     êóá¡"}},
    };
    for (const auto& c : cases) {
        const Result r = View(c.args);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        for (const std::string& text : c.shows) {
            EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ": no\n"
                                                           << text << "\nin\n"
                                                           << r.out;
        }
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.what;
    }
}

// What the text of a sample must be: the filter's or printer's bytes with
// CR LF and CR made LF, decoded in one piece by iconv.
std::string Reference(const std::string& bytes, const std::string& charset) {
    std::string lines;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            lines += bytes[i];
            continue;
        }
        lines += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(lines.size() * 4 + 16, '\0');
    char* in = lines.data();
    char* o = out.data();
    std::size_t inLeft = lines.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << charset;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

class MemoryTextSink final : public peeler::TextSink {
  public:
    bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string text;
};

TEST(Viewer, SamplesAreTheFilterTextDecoded) {
    const struct {
        const char* sample;
        const char* charset;
    } cases[] = {
        {"lighthouse-log.rtf", "CP1252"},        // \ansicpg1252
        {"tagsieve-pandoc-page.html", "UTF-8"},  // http-equiv
        {"tagsieve-zlib-usage.htm", "CP1252"},   // names none
        {"dutch-letter.wpd", "CP1251"},
    };
    peeler::Filters catalogue(peeler::SystemLibraries(), FilterFolder);
    catalogue.ScanFilters(FilterFolder + "*.DLL");
    for (const auto& c : cases) {
        const std::string path = Samples + c.sample;
        peeler::FilterElemType* element = catalogue.FindFilterElem(path);
        ASSERT_NE(element, &catalogue.PassThroughElem) << c.sample;
        MemoryTextSink filtered;
        ASSERT_EQ(peeler::ConvertToSink(*element, path, filtered),
                  peeler::ConversionOutcome::Finished);
        catalogue.ReleaseFilterElem(element);
        const Result r = View({path});
        EXPECT_EQ(r.status, 0) << c.sample;
        EXPECT_FALSE(r.out.empty()) << c.sample;
        EXPECT_EQ(r.out, Reference(filtered.text, c.charset)) << c.sample;
    }
    for (const char* sample : {"fidonet_hello_sysop.msg", "fidonet_echomail_crashwrite.pkt"}) {
        // As the printers write it: the samples name no set, so CP437.
        std::string printed;
        {
            fidonet::LineWriter writer([&](std::string_view b) { printed.append(b); });
            auto input = fidonet::BufferedInput::Open(Samples + sample);
            if (std::string(sample).find(".msg") != std::string::npos) {
                fidonet::PrintStoredMessage(*input, writer);
            } else {
                fidonet::PrintPacket(*input, writer);
            }
        }
        const Result r = View({Samples + sample});
        EXPECT_EQ(r.status, 0) << sample;
        EXPECT_EQ(r.out, Reference(printed, "CP437")) << sample;
    }
}

TEST(Viewer, FilesItCannotShow) {
    Scratch scratch;
    const std::string text = scratch.Put("notes.txt", "plain text\r\n");
    const std::string noExtension = scratch.Put("README", "x");
    const std::string notWordPerfect = scratch.Put("fake.wpd", "not a WordPerfect file");
    fs::create_directory(scratch.root / "folder.rtf");
    const std::string folder = scratch.Path("folder.rtf");
    const std::string missing = scratch.Path("missing.rtf");
    const std::string missingText = scratch.Path("missing.txt");
    const struct {
        const char* what;
        std::string file;
        std::string err;  // the one line on standard error, or none
    } cases[] = {
        {"a type not handled", text, ""},
        {"no extension", noExtension, ""},
        {"a filter refuses it", notWordPerfect, ""},
        {"missing", missing, "lexivo-view: " + missing + ": No such file or directory\n"},
        {"missing, of a type not handled", missingText,
         "lexivo-view: " + missingText + ": No such file or directory\n"},
        {"a folder", folder, "lexivo-view: " + folder + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        RefusedStateKept kept;
        const Result r = View({c.file});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(Viewer, SeveralFilesOneAfterAnother) {
    Scratch scratch;
    const std::string a = scratch.Put("a.rtf", "{\\rtf1 first\\par}");
    const std::string b = scratch.Put("b.htm", "<p>second</p>");
    const std::string c = scratch.Put("c.txt", "third");
    // The paragraph tag begins and ends a line of its own.
    Result r = View({a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "first\n\nsecond\n");
    r = View({a, c, scratch.Path("gone.rtf"), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "first\n\nsecond\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // After "--" a name that looks like an option is a file.
    scratch.Put("--help.rtf", "{\\rtf1 dashed}");
    const fs::path before = fs::current_path();
    fs::current_path(scratch.root);
    r = View({"--", "--help.rtf"});
    fs::current_path(before);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dashed");
}

TEST(Viewer, CommandLine) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* outStart;  // what standard output begins with
        const char* err;       // what standard error holds
    } cases[] = {
        {"help", {"--help"}, 0, "Usage: lexivo-view [OPTION]... FILE...\n", ""},
        {"version", {"--version"}, 0, "lexivo-view (Lexivo) ", ""},
        {"no file",
         {},
         2,
         "",
         "lexivo-view: missing file operand\nTry 'lexivo-view --help' for more information.\n"},
        {"unknown option",
         {"--bogus", "x.rtf"},
         2,
         "",
         "lexivo-view: unrecognized option '--bogus'\nTry 'lexivo-view --help' for more "
         "information.\n"},
        {"unknown short option",
         {"-x"},
         2,
         "",
         "lexivo-view: invalid option -- 'x'\nTry 'lexivo-view --help' for more information.\n"},
        {"charset without a name",
         {"x.rtf", "--charset"},
         2,
         "",
         "lexivo-view: option '--charset' requires an argument\nTry 'lexivo-view --help' for more "
         "information.\n"},
        {"unknown charset",
         {"--charset=klingon", "x.rtf"},
         2,
         "",
         "lexivo-view: unknown character set 'klingon'\nTry 'lexivo-view --help' for more "
         "information.\n"},
        {"charset without ASCII",
         {"--charset=UTF-16", "x.rtf"},
         2,
         "",
         "lexivo-view: character set 'UTF-16' does not keep the ASCII bytes, so it cannot be "
         "used\nTry 'lexivo-view --help' for more information.\n"},
        {"mc setup with a file",
         {"--mc-setup", "x.rtf"},
         2,
         "",
         "lexivo-view: --mc-setup takes no FILE\nTry 'lexivo-view --help' for more "
         "information.\n"},
        {"help wins over a bad file", {"/nonexistent.rtf", "--help"}, 0, "Usage:", ""},
    };
    for (const auto& c : cases) {
        const Result r = View(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out.compare(0, std::string(c.outStart).size(), c.outStart), 0)
            << c.what << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // The help names the folder the plug-ins are taken from.
    EXPECT_NE(View({"--help"}).out.find("Filters folder: " + FilterFolder + "\n"),
              std::string::npos);
}

TEST(Viewer, FilterFolderBesideTheProgramElseInstalled) {
    Scratch scratch;
    const fs::path root = scratch.root;
    fs::create_directories(root / "build" / "bin" / "Filters");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "lib" / "lexivo" / "Filters");
    fs::create_directories(root / "opt" / "bin");
    const std::string r = root.string();
    EXPECT_EQ(FindFilterFolder(r + "/build/bin/lexivo-view"), r + "/build/bin/Filters/");
    EXPECT_EQ(FindFilterFolder(r + "/usr/bin/lexivo-view"), r + "/usr/lib/lexivo/Filters/");
    EXPECT_EQ(FindFilterFolder(r + "/opt/bin/lexivo-view"), r + "/opt/bin/Filters/");
    // Beside the program wins over the installed place.
    fs::create_directories(root / "usr" / "bin" / "Filters");
    EXPECT_EQ(FindFilterFolder(r + "/usr/bin/lexivo-view"), r + "/usr/bin/Filters/");
}

TEST(Viewer, WithoutAnAbsoluteProgramPathNoPluginIsLoaded) {
    // Plug-ins in the current folder, in Filters and loose, are never used.
    Scratch scratch;
    const fs::path root = scratch.root;
    fs::create_directories(root / "Filters");
    for (const auto& entry : fs::directory_iterator(FilterFolder)) {
        fs::copy_file(entry.path(), root / "Filters" / entry.path().filename());
        fs::copy_file(entry.path(), root / entry.path().filename());
    }
    const fs::path before = fs::current_path();
    fs::current_path(root);
    for (const std::string programPath : {"", "lexivo-view", "bin/lexivo-view"}) {
        SCOPED_TRACE("program path \"" + programPath + "\"");
        ViewerSetup setup;
        setup.filterFolder = FindFilterFolder(programPath);
        EXPECT_EQ(setup.filterFolder, "");
        MemorySink out, err;
        EXPECT_EQ(RunViewer({Samples + "lighthouse-log.rtf"}, setup, out, err), 1);
        EXPECT_EQ(out.text, "");
        MemorySink fidoOut, fidoErr;
        EXPECT_EQ(RunViewer({Samples + "fidonet_hello_sysop.msg"}, setup, fidoOut, fidoErr), 0);
        EXPECT_NE(fidoOut.text, "");
    }
    fs::current_path(before);
}

TEST(Viewer, McSetupListsThePluginTypesAndFidoNet) {
    Scratch scratch;
    ViewerSetup setup;
    setup.filterFolder = FilterFolder;
    setup.mc.userFile = scratch.Path("mc/mc.ext.ini");
    setup.mc.systemFiles = {scratch.Put("system.ini", "[mc.ext.ini]\nVersion=4.0\n")};
    MemorySink out, err;
    EXPECT_EQ(RunViewer({"--mc-setup"}, setup, out, err), 0) << err.text;
    EXPECT_NE(out.text.find(".htm, .html, .msg, .pkt, .rtf, .wpd"), std::string::npos) << out.text;
    std::ifstream in(setup.mc.userFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* ext : {"htm", "html", "msg", "pkt", "rtf", "wpd"}) {
        EXPECT_NE(text.find(std::string("[lexivo-view ") + ext + "]\nShell=." + ext + "\n"),
                  std::string::npos)
            << ext;
    }
}

}  // namespace
}  // namespace viewer
