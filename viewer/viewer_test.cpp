// lexivo-view run in-process on generated fixtures and the bundled samples,
// with the plug-ins the build puts in bin/Filters.
#include "viewer/viewer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <thread>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"
#include "fidonet/notedump/stored_message.h"
#include "fidonet/parceldump/packet.h"
#include "filters/wordperfect/wordperfect_image.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "platform/platform.h"
#include "testing/paths.h"
#include "viewer/recoder_reference.h"
#include "viewer/test_support.h"
#include "viewer/type_registry.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
// AddressSanitizer puts its own allocator in place of malloc, so the memory test has to ask that
// allocator for its count. This macro picks the counter in AllocatedBytes and keeps malloc.h out
// of such a build.
#define VIEWER_TEST_ASAN 1
#endif
#endif
#if !defined(VIEWER_TEST_ASAN)
#include <malloc.h>
#endif

namespace viewer {
namespace {

namespace fs = std::filesystem;
using lexivo::wordperfect::testing::WpdImage;
using test::MemorySink;
using test::Scratch;

// What one run of the viewer left behind. The status starts at -1, which is none of the exit
// statuses 0, 1 and 2, so a result that was never filled in cannot pass for a real one.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Both constants end in a slash because names are appended to them directly, and because
// ViewerSetup wants its folder with the trailing slash.
const std::string FilterFolder = LEXIVO_BINARY_DIR "/bin/Filters/";
const std::string Samples = LEXIVO_SOURCE_DIR "/samples/";

// Runs the viewer inside the test process, so relative names, the current folder and the signal
// settings are those of the test. setup.mc stays empty here; a test that lets --mc-setup get as
// far as writing must build its own ViewerSetup.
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
    // Low byte first: 5020 is 0x139C, so 0x9C goes to at and 0x13 to at + 1. Nothing checks the
    // range, so b must already hold both bytes.
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Cuts text at width or fills it up with NULs. A text that takes up the whole width therefore has
// no NUL behind it, while a shorter one has at least one.
std::string Field(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    return field;
}

// A stored message: the 190-byte header, then the text and its NUL.
std::string StoredMessage(const std::string& from, const std::string& subject,
                          const std::string& text) {
    // The fields come to 36 + 36 + 72 + 20 = 164 bytes, and 26 zero bytes bring the header to 190.
    // The date has 19 characters, so its field of 20 keeps one NUL. The words set below all fall
    // within the last 26 bytes.
    std::string b = Field(from, 36) + Field("All", 36) + Field(subject, 72) +
                    Field("17 May 24  13:45:09", 20) + std::string(26, '\0');
    // The offsets count from the start of the file. The word at 168 is the sender's node: with the
    // net 5020 it gives the "5020/52" that the printed From line is checked for.
    PutWord(b, 166, 1);
    PutWord(b, 168, 52);
    PutWord(b, 172, 5020);
    PutWord(b, 174, 5020);
    return b + text + '\0';
}

// A packet header of 58 bytes, zero but for the words set here. The word at 18 is the packet type;
// a test further down changes only that word to 0 and expects the file to be declined.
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

// One message as it lies in a packet: 14 bytes that start with the word 2, then date, addressee,
// sender, subject and text, each ended by a NUL. The addressee comes before the sender here, the
// other way round from StoredMessage. The caller adds the two zero bytes that end the packet after
// its last message.
std::string PackedMessage(const std::string& from, const std::string& subject,
                          const std::string& text) {
    std::string b(14, '\0');
    PutWord(b, 0, 2);
    return b + "17 May 24  13:45:09" + '\0' + "All" + '\0' + from + '\0' + subject + '\0' + text +
           '\0';
}

// "Привет" in the code pages the fixtures use.
const std::string Cp1251Privet = "\xCF\xF0\xE8\xE2\xE5\xF2";
// The same six letters in another order of bytes: a text read in the wrong set gives other
// characters rather than an error, so comparing with Privet tells the sets apart.
const std::string Cp866Privet = "\x8F\xE0\xA8\xA2\xA5\xE2";
const std::string Koi8Privet = "\xF0\xD2\xC9\xD7\xC5\xD4";
// The expected output, from the UTF-8 of this source: six letters in twelve bytes.
const std::string Privet = "Привет";
// U+FFFD in UTF-8, which the recoder writes for bytes that do not decode. Finding it in an output
// means that a character was broken up or read in the wrong set.
const std::string FFFD = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------

TEST(Viewer, CharacterSetsOfEachType) {
    Scratch scratch;
    // In Windows-1251 the bytes A8 and B8 are Ё and ё, which lie apart from the run C0 to FF that
    // holds the other Russian letters. The \par between the words must come out as one LF.
    const std::string rtf1251 =
        scratch.Put("cyrillic.rtf",
                    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}}\r\n"
                    "\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par \\'a8\\'b8}");
    // The upper-case extension checks that the type is found whatever the case of the name. Bytes
    // 93 and 94 are curly quotes in Windows-1252 but control characters in ISO 8859-1, so they
    // show which of the two was the default.
    const std::string rtfDefault =
        scratch.Put("plain.RTF", "{\\rtf1\\ansi\\deff0 caf\\'e9 \\'93x\\'94}");
    // Byte 8E is é in the Macintosh set and Ž in Windows-1252, so falling back to the default
    // would show.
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
    // Byte 80 is the euro sign in Windows-1252 and a C1 control in ISO 8859-1. The entity &copy;
    // checks that characters the filter makes itself arrive in the same set as the bytes it passes
    // on.
    const std::string htmlDefault =
        scratch.Put("default.htm", "<html><body>caf\xE9 &copy; \x80</body></html>");
    // The literal is split after \x9F because a hexadecimal escape takes every hex digit that
    // follows, and the letter e is one. The split after \x01 before CHRS in the message fixtures
    // is there for the same reason, as C is a hex digit too.
    const std::string htmlUtf8 = scratch.Put("bom.html",
                                             "\xEF\xBB\xBF<p>Gr\xC3\xBC\xC3\x9F"
                                             "e &eacute;</p>");
    // Extended characters of WordPerfect's Cyrillic set (10): Привет Ёё.
    WpdImage wpd;
    // Spaces are code 0x80 in WordPerfect; byte 0x20 writes nothing.
    wpd.Bytes("Text").Code(0x80);
    // The even numbers of this set give capitals and the odd ones small letters: 32 is П, then 35,
    // 19, 5, 11 and 39 are р, и, в, е and т. Below, 12 and 13 are Ё and ё.
    for (int number : {32, 35, 19, 5, 11, 39}) wpd.Extended(static_cast<std::uint8_t>(number), 10);
    wpd.Code(0x80);
    wpd.Extended(12, 10).Extended(13, 10);
    const std::vector<std::uint8_t> wpdBytes = wpd.Build();
    const std::string wpdFile =
        scratch.Put("cyrillic.wpd", std::string(wpdBytes.begin(), wpdBytes.end()));
    // The sender and subject are in CP866 as well, though the kludge that names the set stands in
    // the text after the header. They come out right only if the viewer looks ahead for the set
    // before it prints the header.
    const std::string msg866 =
        scratch.Put("cp866.msg", StoredMessage("\x88\xA2\xA0\xAD", "\x92\xA5\xAC\xA0",
                                               "\x01"
                                               "CHRS: CP866 2\r" +
                                                   Cp866Privet + "\r"));
    // Byte 82 is é in CP437 but В in CP866, so this file also shows that no Cyrillic set is taken
    // where the message names none.
    const std::string msg437 =
        scratch.Put("plain.msg", StoredMessage("Joe", "Caf\x82", "caf\x82 \xC9\xCD\xBB\r"));
    // The second message names no set and follows one in CP866. It must go back to CP437, so its
    // Caf\x82 would show a set carried over from the message before.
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

    // The last two rows force a set that is wrong for the file, to show that the option wins. E9
    // read as Windows-1251 is й, in UTF-8 D0 B9, and the CP866 name 88 A2 A0 AD read as CP437 is
    // êóá¡.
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
        {"HTML with a byte-order mark: UTF-8, entities as their characters",
         {htmlUtf8},
         {"Grüße é"}},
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
        // The message fixtures end their lines with CR alone, so a CR left in the output means
        // that a line end was not converted.
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.what;
    }
}

// What the text of a sample must be: the filter's or printer's bytes with
// CR LF and CR made LF, decoded in one piece by iconv; a sample holds no
// byte its set does not decode.
std::string Reference(const std::string& bytes, const std::string& charset) {
    // Decodes with iconv rather than the Recoder, so that the two are checked against each other.
    // The check for U+FFFD is needed because both sides could otherwise agree on a text full of
    // replacements. It is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    const std::string text = IconvReference(charset.c_str(), bytes);
    EXPECT_EQ(text.find(ReplacementUtf8), std::string::npos) << charset;
    return text;
}

// Collects the filter's bytes as they are, before any decoding or change of line ends, so that
// Reference has the raw text to work on.
class MemoryTextSink final : public peeler::TextSink {
  public:
    bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string text;
};

// The text of a document sample is the plug-in's: its UTF-8 reading where
// the plug-in that serves the type offers one, else its single-byte text in
// the set the document names.
TEST(Viewer, SamplesAreTheFilterTextDecoded) {
    // The charset column counts only for a plug-in that offers no UTF-8 reading; where it offers
    // one, the loop below puts UTF-8 in its place.
    const struct {
        const char* sample;
        const char* charset;
    } cases[] = {
        {"lighthouse-log.rtf", "CP1252"},        // \ansicpg1252
        {"tagsieve-pandoc-page.html", "UTF-8"},  // http-equiv
        {"tagsieve-zlib-usage.htm", "CP1252"},   // names none
        {"dutch-letter.wpd", "CP1251"},
    };
    // A registry of the test's own over the same folder as the viewer's, so both choose the same
    // plug-in for a name. The type and plug-in pointers come from it and are used only while it is
    // alive.
    TypeRegistry registry(peeler::SystemLibraries(), FilterFolder);
    for (const auto& c : cases) {
        const std::string path = Samples + c.sample;
        const FileType* type = registry.Find(path);
        ASSERT_NE(type, nullptr) << c.sample;
        const LoadedPlugin* plugin = registry.Load(*type);
        ASSERT_NE(plugin, nullptr) << c.sample;
        peeler::StreamOpening opening;
        std::string charset = c.charset;
        // The same choice as ShowDocument makes when no set is forced. The two must stay in step:
        // if the viewer opened the filter in another form, this would compare two different texts.
        if (type->unicodeReading) {
            opening.createAs = plugin->createAs;
            opening.form = lexivo::TextFormUtf8;
            charset = "UTF-8";
        }
        MemoryTextSink filtered;
        platform::File* file = nullptr;
        ASSERT_EQ(platform::OpenForReading(path, &file), platform::ErrorSuccess) << c.sample;
        // The filter writes to the sink on this thread, while the viewer has its sink work beside
        // the filter in blocks. Equal texts thus also show that handing blocks over loses and
        // reorders nothing.
        const peeler::ConversionOutcome outcome = peeler::ConvertToSink(
            plugin->element, file, {}, filtered, peeler::SinkCalls::OnCallingThread, opening);
        // Closed before the outcome is asserted, because a failed ASSERT leaves the test at once
        // and would leave the file open.
        platform::CloseFile(file);
        ASSERT_EQ(outcome, peeler::ConversionOutcome::Finished) << c.sample;
        const Result r = View({path});
        EXPECT_EQ(r.status, 0) << c.sample;
        // Without this, two empty texts would compare as equal and a filter that wrote nothing
        // would pass.
        EXPECT_FALSE(r.out.empty()) << c.sample;
        EXPECT_EQ(r.out, Reference(filtered.text, charset)) << c.sample;
    }
    for (const char* sample : {"fidonet_hello_sysop.msg", "fidonet_echomail_crashwrite.pkt"}) {
        // As the printers write it: the samples name no set, so CP437.
        std::string printed;
        {
            // The writer may hold back part of a line, so printed is compared only after the block
            // has ended the writer's life.
            fidonet::LineWriter writer([&](std::string_view b) { printed.append(b); });
            auto input = fidonet::BufferedInput::Open(Samples + sample);
            // Looks at the sample's bare name and not the whole path, so a folder with .msg in its
            // name cannot choose the wrong printer.
            if (std::string(sample).find(".msg") != std::string::npos) {
                // No column measure is given, so lines are measured in bytes. In CP437 each byte
                // is one character, and the viewer measures such messages in bytes too, so the
                // lines break at the same places.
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

// The lines of a UTF-8 message are wrapped at 78 characters, not bytes, so
// that no letter is cut in two; notedump and parceldump keep bytes.
TEST(Viewer, Utf8MessagesWrapAtSeventyEightCharacters) {
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    std::string words;  // 12 words of 9 letters: 120 letters, 228 bytes
    for (int i = 0; i < 12; ++i) words += times("ж", 9) + " ";
    const std::string letters = times("я", 100);  // no space: cut at 78
    const std::string text = words + "\r" + letters + "\r";
    const std::string chrs = "\x01" "CHRS: UTF-8 4\r";
    // Seven words with their spaces take 70 columns and the eighth would end at column 79, one too
    // far. So the first line holds seven words, the space at the break is dropped, and the other
    // five words follow with the last space kept.
    const std::string wrappedWords = times(times("ж", 9) + " ", 6) + times("ж", 9) + "\n" +
                                     times(times("ж", 9) + " ", 5) + "\n";
    // A run with no space to break at is cut at the width itself: 78 letters and then the
    // remaining 22.
    const std::string cutLetters = times("я", 78) + "\n" + times("я", 22) + "\n";
    // The first line of a packed message is cut, not wrapped, at the width.
    const std::string cutWords = times(times("ж", 9) + " ", 7) + times("ж", 8) + "\n" + "ж " +
                                 times(times("ж", 9) + " ", 4) + "\n";
    Scratch scratch;
    // cutWords, in the third row, counts 7 * 10 + 8 = 78 characters and leaves the ninth letter of
    // the eighth word to start the next line. That packet names no set, so --charset alone has to
    // switch the measure from bytes to characters.
    const struct {
        const char* what;
        std::string file;
        const char* charset;  // --charset, or none
        std::string lines;
    } cases[] = {
        {"stored message", scratch.Put("utf8.msg", StoredMessage("Joe", "Hi", chrs + text)),
         nullptr, wrappedWords + cutLetters},
        {"packed echomail",
         scratch.Put("utf8.pkt", PacketHeader() +
                                     PackedMessage("Joe", "Hi", "AREA:RU.TEST\r" + chrs + text) +
                                     std::string(2, '\0')),
         nullptr, wrappedWords + cutLetters},
        {"packed netmail whose first line is long, in a forced set",
         scratch.Put("forced.pkt",
                     PacketHeader() + PackedMessage("Joe", "Hi", text) + std::string(2, '\0')),
         "UTF-8", cutWords + cutLetters},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.file};
        if (c.charset != nullptr) args.insert(args.begin(), std::string("--charset=") + c.charset);
        const Result r = View(args);
        EXPECT_EQ(r.status, 0) << c.what;
        // A letter here is two bytes; a line end put between them would leave two halves that do
        // not decode, each shown as U+FFFD.
        EXPECT_EQ(r.out.find(FFFD), std::string::npos) << c.what << ":\n" << r.out;
        // The line end before and the dash that begins the printer's next line hold the block at
        // both ends, so one break too many or too few fails, not only a break at the wrong place.
        EXPECT_NE(r.out.find("\n" + c.lines + "-"), std::string::npos)
            << c.what << ":\n" << r.out;
    }
}

// Each file is given alone, where a type not handled and a refusal by a filter are silent so that
// lesspipe can show the file itself. Only a file that cannot be opened gets a message.
TEST(Viewer, FilesItCannotShow) {
    Scratch scratch;
    const std::string text = scratch.Put("notes.txt", "plain text\r\n");
    const std::string noExtension = scratch.Put("README", "x");
    const std::string notWordPerfect = scratch.Put("fake.wpd", "not a WordPerfect file");
    // The folder has an extension the viewer handles, so its message must come from the attempt to
    // open it and not from the type lookup.
    fs::create_directory(scratch.root / "folder.rtf");
    const std::string folder = scratch.Path("folder.rtf");
    const std::string missing = scratch.Path("missing.rtf");
    // Show opens a file before it looks up the type. A missing file is thus reported even where
    // its extension would have been passed over in silence.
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
        const Result r = View({c.file});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// Another program's *.MSG or *.PKT is declined as a type not handled is,
// so that less and mc show it their own way; the same files of FidoNet's
// layout are shown.
TEST(Viewer, AnotherProgramsFidoNetFilesAreDeclined) {
    Scratch scratch;
    const std::string compound =
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1016, '\0');
    // Thirty-six letters fill the sender's field and leave no NUL in it. The rest of the message
    // is well formed, so this alone must get it declined.
    std::string unterminated = StoredMessage("Joe", "Hi", "text\r");
    unterminated.replace(0, 36, std::string(36, 'A'));
    // A complete packet in which only the type word at offset 18 is changed, so nothing else in it
    // can be the cause of the refusal.
    std::string otherType = PacketHeader() + PackedMessage("Joe", "Hi", "text\r") + '\0' + '\0';
    PutWord(otherType, 18, 0);
    const struct {
        const char* name;
        std::string bytes;
        // An empty string is found in any text, so for short.msg it is the status 0 and the silent
        // standard error that count: nine bytes cannot fill the 190-byte header, and the file is
        // still not declined.
        const char* shows;  // null: declined
    } cases[] = {
        {"outlook.msg", compound, nullptr},
        {"compound.pkt", compound, nullptr},
        {"from-fills-its-field.msg", unterminated, nullptr},
        {"type-0.pkt", otherType, nullptr},
        {"text.msg", std::string(300, 'x'), nullptr},
        {"message.msg", StoredMessage("Joe", "Hi", "text\r"), "\ntext\n"},
        {"packet.pkt", PacketHeader() + PackedMessage("Joe", "Hi", "text\r") + '\0' + '\0',
         "\ntext\n"},
        // Shorter than a header: shown as notedump prints it, as nothing.
        {"short.msg", "From: Joe", ""},
    };
    for (const auto& c : cases) {
        const Result r = View({scratch.Put(c.name, c.bytes)});
        EXPECT_EQ(r.status, c.shows ? 0 : 1) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        if (c.shows) {
            EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.name << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

// Writes bytes into a named pipe, as `cat doc > pipe &` does; gives up when
// the reader goes.
void FeedPipe(const std::string& path, const std::string& bytes) {
    // Opening a pipe for writing waits until a reader has opened it, so this must run on a thread
    // of its own beside the viewer.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // A pipe takes only as much as it has room for, so one write may pass on a part and the loop
    // goes on from there. An interrupted write is tried again. Once the reader is gone the write
    // fails and the loop ends, provided that SIGPIPE is ignored, as the test below arranges.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// A named pipe of every handled kind is opened once, its start read once for
// the character set and the rest after it: the same text as from a file.
// A viewer that opened it a second time would wait for a writer that has
// gone; the test then gives it one that writes nothing, and fails.
TEST(Viewer, NamedPipesAreOpenedOnceAndShownWhole) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    // A write to a pipe without a reader raises SIGPIPE, which would end the whole test program
    // instead of making write fail. The setting belongs to the process, so it is made before any
    // thread starts.
    sigaction(SIGPIPE, &ignore, &saved);

    std::string rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0 ";
    std::string html = "<html><head><meta charset=\"koi8-r\"></head><body>";
    std::string longText;
    // The loop makes the RTF about 134,900 bytes long, more than the 65,536 the viewer reads at
    // most to guess a set. longText comes to 46,890 bytes, more than the 32,768 that a pipe keeps
    // for going back.
    for (int i = 0; i < 4000; ++i) {
        rtf += "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 " + std::to_string(i) + "\\par ";
        html += "<p>" + Koi8Privet + " " + std::to_string(i) + "</p>";
        longText += "line " + std::to_string(i) + " \x82\r";
    }
    rtf += "}";
    html += "</body></html>";
    // The kludge stands right after the header, well within what the look ahead on a pipe may
    // read, and the long text follows it.
    const std::string msg = StoredMessage("\x88\xA2\xA0\xAD", "Hi",
                                          "\x01"
                                          "CHRS: CP866 2\r" +
                                              Cp866Privet + "\r" + longText);
    // Messages longer than a pipe keeps for going back, around a set named.
    const std::string pkt = PacketHeader() + PackedMessage("Joe", "Caf\x82", longText) +
                            PackedMessage("\x88\xA2\xA0\xAD", "Hi",
                                          "AREA:RU.TEST\r\x01"
                                          "CHRS: CP866 2\r" +
                                              Cp866Privet + "\r" + longText) +
                            PackedMessage("Ann", "Utf",
                                          "\x01"
                                          "CHRS: UTF-8 4\rGr\xC3\xBC\xC3\x9F"
                                          "e\r") +
                            PackedMessage("Bob", "Long", longText + longText) +
                            std::string(2, '\0');
    // Four letters and a space 20,000 times make a document of at least 80,000 bytes, so it
    // reaches the filter in many reads.
    WpdImage wpd;
    for (int i = 0; i < 20000; ++i) wpd.Bytes("word").Code(0x80);
    const std::vector<std::uint8_t> wpdBytes = wpd.Build();

    const struct {
        const char* name;
        std::string bytes;
        std::string shows;
    } cases[] = {
        {"pipe.rtf", rtf, Privet + " 3999\n"},
        {"pipe.html", html, Privet + " 3999"},
        {"pipe.msg", msg, "From:     Иван"},
        {"pipe.pkt", pkt, "Subj: Café\n"},
        {"pipe.wpd", std::string(wpdBytes.begin(), wpdBytes.end()), "word word"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        // The same bytes from a plain file set the standard. A document type that has a fallback
        // goes to it at once on a pipe, since a pipe cannot seek; for such a type the comparison
        // is between the two readings of the plug-in.
        const Result fromFile = View({scratch.Put(std::string("file-") + c.name, c.bytes)});
        ASSERT_EQ(fromFile.status, 0) << c.name;
        EXPECT_NE(fromFile.out.find(c.shows), std::string::npos) << c.name;

        const std::string pipe = scratch.Path(c.name);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << c.name;
        // The viewer starts first and waits for a writer. The lambda holds pipe by reference,
        // which is sound because the result is fetched before pipe goes out of scope.
        std::future<Result> shown = std::async(std::launch::async, [&] { return View({pipe}); });
        std::thread writer(FeedPipe, pipe, c.bytes);
        // Thirty seconds is only the limit for a viewer that hangs; one that works ends long
        // before, and the loop below is then not entered.
        const bool ended = shown.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(ended) << c.name << ": still waiting for the pipe";
        while (shown.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            // With O_NONBLOCK the open fails at once while nobody has the pipe open for reading,
            // so the test itself cannot hang here. Where it succeeds, the close that follows gives
            // the viewer an end of file.
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
        // A writer still waiting for a reader gets one that takes nothing.
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The thread must be joined before its object goes out of scope, or the program is
        // terminated, and also before SIGPIPE is set back.
        writer.join();
        if (reader >= 0) close(reader);
        const Result r = shown.get();
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        // Compared with EXPECT_TRUE so that a failure prints the two sizes and not both texts,
        // which run to many thousands of lines.
        EXPECT_TRUE(r.out == fromFile.out)
            << c.name << ": " << r.out.size() << " bytes, not " << fromFile.out.size();
    }
    sigaction(SIGPIPE, &saved, nullptr);
}

// What the process holds in allocated memory.
std::size_t AllocatedBytes() {
#ifdef VIEWER_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are mapped on their own and counted in hblkhd, not in uordblks. Without the
    // sum, a large state left behind by a filter could go unseen.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A filter that refuses a file leaves nothing behind, however many files
// one run goes through.
TEST(Viewer, RefusedFilesKeepMemoryConstant) {
    Scratch scratch;
    const std::string notWordPerfect = scratch.Put("notes.wpd", "plain text\r\n");
    // A first run outside the measurement, so that what is allocated only once, such as for
    // loading the plug-in, is already in the count taken before.
    ASSERT_EQ(View({notWordPerfect}).status, 1);
    // At more than 64 KiB each, 300 states left behind would come to over 18 MiB, far above the 1
    // MiB allowed. The allowance is there for small things such as the 300 messages that r still
    // holds when the second count is taken.
    const std::vector<std::string> files(300, notWordPerfect);
    const std::size_t before = AllocatedBytes();
    const Result r = View(files);
    const std::size_t after = AllocatedBytes();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Each state kept would be more than 64 KiB.
    EXPECT_LT(after, before + 1024 * 1024) << (after - before) / files.size() << " bytes a file";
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
    // The status stays 1 although the last file is shown. The missing file is named once only:
    // Show has already written its message, and RunViewer adds a line of its own only where none
    // was written.
    r = View({a, c, scratch.Path("gone.rtf"), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "first\n\nsecond\n");
    EXPECT_EQ(r.err, "lexivo-view: " + c + ": type not handled\nlexivo-view: " +
                         scratch.Path("gone.rtf") + ": No such file or directory\n");
    // After "--" a name that looks like an option is a file.
    scratch.Put("--help.rtf", "{\\rtf1 dashed}");
    // The bare name can be passed only from within its folder. The old folder is restored before
    // the results are checked, so a failed check leaves later tests where they expect to be.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.root);
    r = View({"--", "--help.rtf"});
    fs::current_path(before);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dashed");
}

// Of several files, each text ends with a line end and each file not shown
// is named with its reason; one file alone is as lesspipe wants it.
TEST(Viewer, EachOfSeveralTextsEndsALine) {
    Scratch scratch;
    const std::string one = scratch.Put("one.rtf", "{\\rtf1 one}");
    const std::string two = scratch.Put("two.rtf", "{\\rtf1 two}");
    const std::string ended = scratch.Put("ended.rtf", "{\\rtf1 ended\\par}");
    const std::string empty = scratch.Put("empty.rtf", "{\\rtf1 }");
    const std::string text = scratch.Put("notes.txt", "plain");
    const std::string fake = scratch.Put("fake.wpd", "not a WordPerfect file");
    // The line end is added only when several files are given and a text was written whose last
    // byte is not LF. That is why the empty document adds no blank line and a text ending in \par
    // gets no second LF.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"one file keeps its end", {one}, 0, "one", ""},
        {"each text ends a line", {one, two}, 0, "one\ntwo\n", ""},
        {"a line end is not doubled", {ended, one}, 0, "ended\none\n", ""},
        {"an empty text stays empty", {empty, one}, 0, "one\n", ""},
        {"one file not handled: silent", {text}, 1, "", ""},
        {"of several, a type not handled",
         {text, one},
         1,
         "one\n",
         "lexivo-view: " + text + ": type not handled\n"},
        {"of several, one its filter refuses",
         {one, fake},
         1,
         "one\n",
         "lexivo-view: " + fake + ": refused by its filter\n"},
    };
    for (const auto& c : cases) {
        const Result r = View(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// lesspipe passes the bare name, "-notes.rtf", to ~/.lessfilter.
TEST(Viewer, NamesThatBeginWithADash) {
    Scratch scratch;
    scratch.Put("-notes.rtf", "{\\rtf1 notes}");
    scratch.Put("-x.rtf", "{\\rtf1 x}");
    // Files named like an option and like the end-of-options mark. As the only argument the first
    // is taken as a file, which has no extension and so is declined in silence; the second keeps
    // its meaning even though the file exists.
    scratch.Put("--mc-setup", "");
    scratch.Put("--", "");
    const std::string tryHelp = "Try 'lexivo-view --help' for more information.\n";
    // With several arguments an existing name beginning with a dash is a file only if it is no
    // option of the viewer's. In the fourth row -notes.rtf is put on the list of files, but --help
    // then returns before a file is opened.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;  // what it begins with
        std::string err;
    } cases[] = {
        {"the only argument", {"-notes.rtf"}, 0, "notes", ""},
        {"the only argument, named as an option", {"--mc-setup"}, 1, "", ""},
        {"several that are no options", {"-x.rtf", "-notes.rtf"}, 0, "x\nnotes\n", ""},
        {"an option among several wins", {"-notes.rtf", "--help"}, 0, "Usage:", ""},
        {"no such file: an option",
         {"-missing.rtf"},
         2,
         "",
         "lexivo-view: invalid option -- 'm'\n" + tryHelp},
        {"-- keeps its meaning", {"--"}, 2, "", "lexivo-view: missing file operand\n" + tryHelp},
    };
    // The names must be relative, as a full path begins with a slash and would never be looked at
    // as an option.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.root);
    for (const auto& c : cases) {
        const Result r = View(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        // An empty out matches any start, so in those rows the status and the standard error
        // decide.
        EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << c.what << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    fs::current_path(before);
}

// Escapes of a document never reach the terminal, through any type.
TEST(Viewer, ControlsOfADocumentAreShown) {
    Scratch scratch;
    // The RTF and HTML files hold their controls as escapes in plain ASCII, so the ESC comes into
    // being only inside the filter. The output is right only if the text is checked after the
    // filter and not in the file's bytes.
    const struct {
        const char* what;
        std::string file;
        std::string out;
    } cases[] = {
        {"RTF colour", scratch.Put("colour.rtf", "{\\rtf1 \\'1b[31mred\\'07}"), "^[[31mred^G"},
        {"HTML window title", scratch.Put("title.htm", "<p>&#27;]0;TITLE&#7;</p>"),
         "\n^[]0;TITLE^G\n"},
        {"HTML byte-order mark", scratch.Put("mark.html", "\xEF\xBB\xBF<p>x</p>"), "\nx\n"},
        {"stored message", scratch.Put("clear.msg", StoredMessage("Joe", "Hi", "\x1B[2Jx\r")),
         "^[[2Jx\n"},
    };
    for (const auto& c : cases) {
        const Result r = View({c.file});
        EXPECT_EQ(r.status, 0) << c.what;
        // A message is printed with its header lines around the text, so only a part can be
        // compared. The whole output is then searched for a raw ESC, which the exact comparison of
        // the other types already rules out.
        if (c.file.find(".msg") != std::string::npos) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
            EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(r.out, c.out) << c.what;
        }
    }
}

// Refuses every write.
class FailingSink final : public ByteSink {
  public:
    bool Write(const char*, std::size_t) override { return false; }
};

// The texts of --help and --version are themselves the result of the run, so losing them is a
// failure with status 1, and not the 2 of a wrong command line. The message goes to the other
// sink, which still works.
TEST(Viewer, HelpAndVersionReportAFailedWrite) {
    for (const char* option : {"--help", "--version"}) {
        ViewerSetup setup;
        setup.filterFolder = FilterFolder;
        FailingSink out;
        MemorySink err;
        EXPECT_EQ(RunViewer({option}, setup, out, err), 1) << option;
        EXPECT_EQ(err.text, "lexivo-view: write error on standard output\n") << option;
    }
}

// The names here must not exist in the current folder: an existing file called -x or --bogus would
// be taken as a file. None of the rows opens its file, because each wrong command line is found,
// and --help answered, before the first one is shown.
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
        // Only the start is compared, because the help ends with the folder in use and the version
        // text goes on with the number and the licence.
        EXPECT_EQ(r.out.compare(0, std::string(c.outStart).size(), c.outStart), 0)
            << c.what << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // The version states the licence of the package.
    const std::string version = View({"--version"}).out;
    EXPECT_NE(version.find("MIT License"), std::string::npos) << version;
    EXPECT_EQ(version.find("All rights reserved"), std::string::npos) << version;
    // The help names the folder the plug-ins are taken from.
    EXPECT_NE(View({"--help"}).out.find("Filters folder: " + FilterFolder + "\n"),
              std::string::npos);
}

// The three trees stand for the three outcomes: build has the folder beside the program, usr only
// the installed one, opt neither. No program file is created, as the path alone is looked at.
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
    // With neither folder there the one beside the program is still returned, though it does not
    // exist; the viewer then finds no plug-in in it.
    EXPECT_EQ(FindFilterFolder(r + "/opt/bin/lexivo-view"), r + "/opt/bin/Filters/");
    // Beside the program wins over the installed place.
    fs::create_directories(root / "usr" / "bin" / "Filters");
    // The installed folder still exists at this point, so the answer shows the order of the two
    // places and not merely which one is there.
    EXPECT_EQ(FindFilterFolder(r + "/usr/bin/lexivo-view"), r + "/usr/bin/Filters/");
}

TEST(Viewer, WithoutAnAbsoluteProgramPathNoPluginIsLoaded) {
    // Plug-ins in the current folder, in Filters and loose, are never used.
    Scratch scratch;
    const fs::path root = scratch.root;
    fs::create_directories(root / "Filters");
    // The plug-ins are real ones and lie in both places a relative search could reach, so a viewer
    // that looked there would load one and show the sample, and the expected status 1 would fail.
    for (const auto& entry : fs::directory_iterator(FilterFolder)) {
        fs::copy_file(entry.path(), root / "Filters" / entry.path().filename());
        fs::copy_file(entry.path(), root / entry.path().filename());
    }
    const fs::path before = fs::current_path();
    // Samples is used after this change of folder, so it has to be an absolute path.
    fs::current_path(root);
    for (const std::string programPath : {"", "lexivo-view", "bin/lexivo-view"}) {
        SCOPED_TRACE("program path \"" + programPath + "\"");
        ViewerSetup setup;
        setup.filterFolder = FindFilterFolder(programPath);
        EXPECT_EQ(setup.filterFolder, "");
        MemorySink out, err;
        // With no folder the RTF type is not known, so the file is declined in silence. The
        // FidoNet sample below is still shown, as its printers are part of the viewer and need no
        // plug-in.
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
    // Path only names a place while Put writes a file there, so what is read back from this name
    // below was written by the run itself.
    setup.mc.userFile = scratch.Path("mc/mc.ext.ini");
    setup.mc.systemFiles = {scratch.Put("system.ini", "[mc.ext.ini]\nVersion=4.0\n")};
    MemorySink out, err;
    EXPECT_EQ(RunViewer({"--mc-setup"}, setup, out, err), 0) << err.text;
    // Every plug-in's extensions as the build lists them, and FidoNet's.
    std::vector<std::string> types = {"msg", "pkt"};
    for (const lexivo::test::BuiltPluginRow& plugin : lexivo::test::BuiltPlugins()) {
        // Taken by value because the letters are made small in place. The cast to unsigned char is
        // needed since tolower is not defined for a negative char.
        for (std::string ext : plugin.extensions) {
            for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            types.push_back(ext);
        }
    }
    // At least one plug-in must have added its types; otherwise the test would pass with msg and
    // pkt alone and say nothing about plug-ins.
    ASSERT_GT(types.size(), 2u);
    // The viewer hands its extensions over sorted, so the expected list must be in the same order
    // to be found as one piece, in the form ".htm, .html".
    std::sort(types.begin(), types.end());
    std::string listed;
    for (const std::string& ext : types) listed += (listed.empty() ? "." : ", .") + ext;
    EXPECT_NE(out.text.find(listed), std::string::npos) << listed << "\n" << out.text;
    std::ifstream in(setup.mc.userFile);
    // The inner parentheses keep this from being read as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& ext : types) {
        // The section name closes with a bracket and the Shell line with a line end, so the
        // section of htm cannot be satisfied by the one of html.
        EXPECT_NE(text.find(std::string("[lexivo-view ") + ext + "]\nShell=." + ext + "\n"),
                  std::string::npos)
            << ext;
    }
}

}  // namespace
}  // namespace viewer
