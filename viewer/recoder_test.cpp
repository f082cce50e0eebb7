/*
 * Checks that the recoder turns bytes of a named character set into UTF-8 with LF line ends and
 * visible controls, however the input is cut. A test picks a set with SetCharset, feeds bytes
 * through Take and ends with Finish; the text is read from a MemorySink only after that, since an
 * incomplete sequence is settled only when the text ends or more bytes come. The result is held
 * against text written by hand, against IconvReference, or against the recoder's own output for
 * other cuts. The choice between the 16-byte and 32-byte copy is a setting of the whole process,
 * so tests that change it do so through WideCopy, which puts it back.
 */
#include "viewer/recoder.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "viewer/recoder_reference.h"
#include "viewer/recoder_wide.h"

namespace viewer {
namespace {

// Keeps what it is given and the size of every write; refuses after limit
// writes.
class MemorySink final : public ByteSink {
  public:
    // A negative limit means no limit, 0 refuses the very first write, and 1 accepts one write and
    // refuses the second.
    explicit MemorySink(int limit = -1) : limit(limit) {}
    bool Write(const char* bytes, std::size_t count) override {
        // Tested before anything is stored, so a refused write leaves neither text nor a size
        // behind; StopsWhenTheSinkFails counts on this.
        if (limit >= 0 && static_cast<int>(writes.size()) >= limit) return false;
        // The bounds are checked here, so all tests using this sink also check that no write is
        // empty or larger than OutputRoom. A breach fails the test but the bytes are still kept.
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, Recoder::OutputRoom);
        writes.push_back(count);
        text.append(bytes, count);
        return true;
    }
    std::string text;
    // Sizes in the order of the writes; their number is also what the limit is compared with.
    std::vector<std::size_t> writes;

  private:
    int limit;
};

// The text decoded in blocks of the given size (0: whole).
std::string Recode(const std::string& charset, const std::string& bytes, std::size_t block = 0) {
    MemorySink sink;
    Recoder recoder(sink);
    EXPECT_TRUE(recoder.SetCharset(charset)) << charset;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // One more than the length, so that the step is not zero even for an empty text and one Take
    // gets everything. For an empty text the loop does not run and only Finish is called.
    if (block == 0) block = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        // The last block is shorter when the size does not divide evenly: 7 bytes in blocks of 3
        // go as 3, 3 and 1.
        EXPECT_TRUE(recoder.Take(p + at, std::min(block, bytes.size() - at)));
    }
    // Must come before the text is read: a sequence cut by the end, such as F0 9F 98, becomes its
    // U+FFFDs only once the recoder knows that nothing follows.
    EXPECT_TRUE(recoder.Finish());
    return sink.text;
}

// Decoded in pieces cut at random places.
std::string RecodeRandomly(const std::string& charset, const std::string& bytes, unsigned seed) {
    // The seed alone decides the cuts, so a failing round can be repeated exactly.
    std::mt19937 random(seed);
    MemorySink sink;
    Recoder recoder(sink);
    recoder.SetCharset(charset);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Pieces of 0 to 12 bytes. A piece of 0 leaves the position where it was, and the loop
        // goes on until larger draws have used up the text.
        const std::size_t n = std::min<std::size_t>(random() % 13, bytes.size() - at);
        recoder.Take(p + at, n);  // empty pieces too
        at += n;
    }
    recoder.Finish();
    return sink.text;
}

// Checks the form only: the lead byte gives the length, and the bytes after it must be tails. The
// value encoded is not looked at; for that, ValidUtf8WithoutControls and the comparisons with
// iconv are the stricter measure.
bool ValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead give the length: 0xE2 >> 4 is 14, so three bytes. A stray tail
        // such as 0x80 matches no row (0x80 >> 3 is 16) and gets 0, which is refused below.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // Also keeps the loop below inside the text when the last sequence is cut short.
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            // A tail has 10 as its top two bits: 0x82 >> 6 is 2, while 'b', 0x62, gives 1.
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        }
        i += n;
    }
    return true;
}

// A std::string rather than a literal, so that the expected texts can be joined with + and a
// literal on either side.
const std::string FFFD = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* what;
    const char* charset;
    // A std::string, so that a case can hold a NUL byte when it is built with an explicit length.
    std::string bytes;
    std::string text;
};

// Each case decoded whole and in blocks of a few bytes.
void ExpectDecoded(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(Recode(c.charset, c.bytes), c.text) << c.what;
        // Blocks of one byte split every CR LF and every multi-byte sequence at all their places;
        // 2, 3 and 5 leave some whole and cut others, so state kept between calls meets both.
        for (std::size_t block : {1u, 2u, 3u, 5u}) {
            EXPECT_EQ(Recode(c.charset, c.bytes, block), c.text) << c.what << ", block " << block;
        }
    }
}

// One U+FFFD is expected for each refused byte, not for each broken sequence: E2 82 before 'b'
// gives two. Some literals are split in two because a hex escape takes in all hex digits after it:
// "\x81b" would be read as one escape, not as 0x81 and 'b'.
TEST(Recoder, DecodesAndEndsLinesWithLf) {
    ExpectDecoded({
        {"CR LF", "CP1252", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR", "CP1252", "a\rb\r", "a\nb\n"},
        {"CR CR LF", "CP1252", "a\r\r\nb", "a\n\nb"},
        {"LF alone", "CP1252", "a\nb\n\n", "a\nb\n\n"},
        {"LF CR", "CP1252", "a\n\rb", "a\n\nb"},
        {"Windows-1252", "CP1252", "caf\xE9 \x93q\x94 \x80", "café “q” €"},
        {"unassigned 1252 byte", "CP1252",
         "a\x81"
         "b",
         "a" + FFFD + "b"},
        {"Windows-1251", "CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8", "Привет Ёё"},
        {"CP866", "CP866", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n", "Привет\n"},
        {"CP437", "CP437", "caf\x82 \xC9\xCD\xBB", "café ╔═╗"},
        {"KOI8-R", "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
        {"ISO646-DE keeps no brackets", "ISO646-DE", "[x]\r", "ÄxÜ\n"},
        {"7-bit set, high byte", "ISO646-DE",
         "a\xC4"
         "b",
         "a" + FFFD + "b"},
        {"UTF-8", "UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC\r\n",
         "Grüße €\n"},
        {"UTF-8 stray bytes", "UTF-8",
         "a\x80"
         "b\xFF",
         "a" + FFFD + "b" + FFFD},
        {"UTF-8 cut by ASCII", "UTF-8",
         "a\xE2\x82"
         "b",
         "a" + FFFD + FFFD + "b"},
        {"UTF-8 cut by CR", "UTF-8", "a\xE2\x82\r\n", "a" + FFFD + FFFD + "\n"},
        {"UTF-8 cut by the end", "UTF-8", "a\xF0\x9F\x98", "a" + FFFD + FFFD + FFFD},
        {"UTF-8 overlong and surrogate", "UTF-8", "\xC0\xAF\xED\xA0\x80",
         FFFD + FFFD + FFFD + FFFD + FFFD},
        {"UTF-8 above U+10FFFF", "UTF-8", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"UTF-8 largest and BOM", "UTF-8", "\xF4\x8F\xBF\xBF\xEF\xBB\xBF",
         "\xF4\x8F\xBF\xBF\xEF\xBB\xBF"},
        {"UTF-8 four bytes", "UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Sequences where the recoder's groups of 16 bytes meet.
        {"UTF-8 across a group", "UTF-8",
         std::string(15, 'a') + "\xD0\x9F" + std::string(15, 'b') + "\xE2\x82\xAC",
         std::string(15, 'a') + "П" + std::string(15, 'b') + "€"},
        {"UTF-8 cut at a group's end", "UTF-8",
         std::string(14, 'a') + "\xE9\rb" + std::string(16, 'c'),
         std::string(14, 'a') + FFFD + "\nb" + std::string(16, 'c')},
        {"UTF-8 cut in the next group", "UTF-8",
         std::string(15, 'a') + "\xE2" +
             "\x82"
             "x" +
             std::string(16, 'c'),
         std::string(15, 'a') + FFFD + FFFD + "x" + std::string(16, 'c')},
        {"CR at a group's end", "CP1252", std::string(15, 'a') + "\r\n" + std::string(16, 'b'),
         std::string(15, 'a') + "\n" + std::string(16, 'b')},
        {"GBK", "GBK", "\xC4\xE3\xBA\xC3\r\n", "你好\n"},
        {"GBK cut by the end", "GBK", "x\xC4", "x" + FFFD},
        {"Shift_JIS with an ASCII trail byte", "CP932", "\x83\x41\r", "ア\n"},
        {"empty", "CP1252", "", ""},
    });
}

// Whatever the set, and wherever a control falls in the groups of 16 bytes
// the recoder copies at once.
TEST(Recoder, ShowsControlsVisibly) {
    // Padding that places a control against the 16-byte groups: after a15 an ESC is the last byte
    // of the first group, and C2 85 has its lead in the first group and its tail in the second. e8
    // is four letters of two bytes, so that the group around the control is not plain ASCII.
    const std::string a15(15, 'a'), b16(16, 'b'), e8 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    ExpectDecoded({
        {"window title", "CP1252", "\x1B]0;TITLE\x07", "^[]0;TITLE^G"},
        {"colour", "CP1252", "\x1B[31mred\x1B[0m", "^[[31mred^[[0m"},
        {"NUL, DEL and form feed", "CP1252", std::string("a\0b\x7F\x0C", 5), "a^@b^?^L"},
        {"TAB and LF kept", "CP1252", "a\tb\nc", "a\tb\nc"},
        {"CR still ends a line", "CP1252", "a\rb\r\nc\x1F", "a\nb\nc^_"},
        {"C1 of ISO-8859-1", "ISO-8859-1",
         "a\x85\x9B"
         "b\xA0",
         "a" + FFFD + FFFD + "b\xC2\xA0"},
        {"Windows-1251 in a group", "CP1251", a15 + "\x1B" + b16, a15 + "^[" + b16},
        {"set without ASCII", "ISO646-DE", "\x1B[x", "^[Äx"},
        {"UTF-8", "UTF-8", "\x1B]0;T\x07", "^[]0;T^G"},
        {"UTF-8 C1", "UTF-8",
         "\xC2\x9B"
         "31m\xC2\x80\xC2\x9F\xC2\xA0\xC2\xA9",
         FFFD + "31m" + FFFD + FFFD + "\xC2\xA0\xC2\xA9"},
        {"UTF-8 control in a group", "UTF-8", a15 + "\x1B" + b16, a15 + "^[" + b16},
        {"UTF-8 DEL among letters", "UTF-8", e8 + "\x7F" + e8 + b16, e8 + "^?" + e8 + b16},
        {"UTF-8 C1 across groups", "UTF-8", a15 + "\xC2\x85" + b16, a15 + FFFD + b16},
        {"UTF-8 C1 inside a group", "UTF-8", "abc\xC2\x90" + b16, "abc" + FFFD + b16},
        {"UTF-8 no control at a group's end", "UTF-8", a15 + "\xC2\xA9" + b16,
         a15 + "\xC2\xA9" + b16},
        {"GBK", "GBK", "\xC4\xE3\x1B\x7F\xBA\xC3", "你^[^?好"},
        {"Shift_JIS", "CP932", "\x83\x41\x07", "ア^G"},
        {"EUC-JP C1", "EUC-JP",
         "a\x8D"
         "b",
         "a" + FFFD + "b"},
    });
}

// The mark is dropped once, at the very start of the text, and only where the set decodes those
// bytes to U+FEFF. The small blocks of ExpectDecoded make the mark arrive in parts, so the recoder
// must recognise it across calls.
TEST(Recoder, DropsTheByteOrderMarkThatBeginsTheText) {
    const std::string bom = "\xEF\xBB\xBF", large(70000, 'x');
    ExpectDecoded({
        {"UTF-8", "UTF-8", bom + "<p>a", "<p>a"},
        {"only the first", "UTF-8", bom + bom + "a", bom + "a"},
        {"not in the middle", "UTF-8", "a" + bom, "a" + bom},
        {"nothing but the mark", "UTF-8", bom, ""},
        {"GB18030's mark", "GB18030",
         "\x84\x31\x95\x33"
         "a",
         "a"},
        {"in Windows-1252 no mark", "CP1252", bom, "\xC3\xAF\xC2\xBB\xC2\xBF"},
        {"before a text of several blocks", "UTF-8", bom + large, large},
    });
}

// glibc's iconv_open says EINVAL, as for a set it does not know, where the
// set's module cannot be mapped for want of memory; the recoder takes that
// as memory run out, not as a set that cannot be decoded.
TEST(Recoder, SetThatCannotBeOpenedForWantOfMemory) {
    // Exit codes by which the child tells the parent what happened. They stay clear of 1, which
    // the child uses when it could not set up the limit.
    constexpr int RanOut = 3, Refused = 4, Opened = 5;
    // The memory limit and the new handler hold for a whole process, so they are set in a child
    // and vanish with it; the tests that follow are not affected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Built before the limit is set, so that only SetCharset has to do without new mappings.
        MemorySink sink;
        Recoder recoder(sink);
        // Room in the heap for what iconv_open allocates, none for mappings.
        delete[] new char[64 * 1024];
        // Stays 0 if the size cannot be read, and the child then leaves with 1 instead of
        // reporting on a limit it never had.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            // The first number in statm is the total size of the process's address space in pages,
            // the quantity RLIMIT_AS bounds.
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // The limit is exactly what is mapped now: 5000 pages of 4096 bytes would give 20480000
        // bytes. Any further mapping then fails, while free room already in the heap can still be
        // used.
        const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()),
                           RLIM_INFINITY};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
        // RanOut is returned from here alone, so it shows that the failure was passed on as memory
        // run out. The handler must not simply return, because operator new would call it again
        // and again. The child leaves by _exit throughout, so it neither runs the remaining tests
        // nor flushes output buffers copied from the parent.
        std::set_new_handler([] { _exit(RanOut); });
        // A set no test before opened, whose module is not mapped yet.
        _exit(recoder.SetCharset("IBM1047") ? Opened : Refused);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so it must fail here before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), RanOut);
}

// Turns the 32-byte UTF-8 copy on or off for a test, and back.
class WideCopy {
  public:
    // UseWideCopy returns the setting it replaces, which is kept for the destructor. Asking for
    // the wide copy on a processor without it leaves it off.
    explicit WideCopy(bool on) : was(UseWideCopy(on)) {}
    // Runs also when an ASSERT leaves the test early, so a failure does not change the copy later
    // tests use.
    ~WideCopy() { UseWideCopy(was); }

  private:
    bool was;
};

// The copies the recoder may use on this processor: the 16-byte one, and the
// 32-byte one where it runs.
std::vector<bool> WideCopies() {
    // Without the processor check a second round would run the 16-byte copy again under the name
    // of the 32-byte one.
    return WideCopyRuns() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Line ends and sequences at every place of the first groups of 16 and 32
// bytes and the ones after, behind plain ASCII and behind a letter of two
// bytes (which sends the group through the UTF-8 checks), as iconv decodes
// them, with either copy.
TEST(Recoder, LineEndsAndSequencesAtEveryPlaceOfTheGroups) {
    for (const bool wide : WideCopies()) {
        const WideCopy use(wide);
        SCOPED_TRACE(wide ? "32-byte copy" : "16-byte copy");
        const std::vector<std::string> middles = {
            "\r\n",         "\r",           "\r\r\n",       "\n\r",
            "\r\n\r\n",     "\r\n\xD0\x9F", "\xD0\x9F\r\n", "\xE2\x82\xAC",
            "\xE2\x82\r\n", "\xC2\x85\r",   "\x1B\r\n",     "\xF0\x9F\x98\x80"};
        for (const char* charset : {"UTF-8", "CP1252"}) {
            for (const std::string lead : {"", "\xC3\xA9"}) {
                // Without a lead the middle starts at bytes 0 to 98, which covers every place in
                // the first three groups of 32 and runs on into the fourth. That includes the edge
                // at 64, up to which the wide copy can take two plain groups at once.
                for (std::size_t at = 0; at <= 98; ++at) {
                    for (const std::string& middle : middles) {
                        // The 40 bytes behind the middle leave more than a whole 32-byte group
                        // after it, so the copy has to get back to work after a stop instead of
                        // leaving the rest to the end of the text.
                        const std::string bytes =
                            lead + std::string(at, 'a') + middle + std::string(40, 'b') + "\r\n";
                        const std::string reference = IconvReference(charset, bytes);
                        ASSERT_EQ(Recode(charset, bytes), reference) << charset << ", at " << at;
                        // Cuts at 17, 34, 51 and so on shift by one byte against the 16-byte
                        // groups, so they do not keep falling on the same place in a group.
                        ASSERT_EQ(Recode(charset, bytes, 17), reference)
                            << charset << ", at " << at;
                    }
                }
            }
        }
    }
}

// Long random UTF-8 texts, mostly well formed, give the same with either copy
// as iconv.
TEST(Recoder, BothCopiesAgreeWithIconvOnLongTexts) {
    // The order matters: the first three pieces are the plain ones the draw below prefers.
    // Neighbours may join into something new, as E2 82 followed by 80 makes one valid sequence.
    const std::vector<std::string> pieces = {"word ",
                                             "longer words ",
                                             "\n",
                                             "\r\n",
                                             "\r",
                                             "\xC3\xA9",
                                             "\xD0\x9F\xD1\x80",
                                             "\xE2\x80\x99",
                                             "\xE0\xA4\x85",
                                             "\xED\x9F\xBF",
                                             "\xF0\x9F\x98\x80",
                                             "\xC2\x85",
                                             "\x1B",
                                             "\x80",
                                             "\xE2\x82",
                                             "\t"};
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int count = static_cast<int>(random() % 300);
        // From 4 to 15. At 4 a quarter of the draws are from all 16 pieces, at 15 one in fifteen,
        // so some texts are broken up often and others have long plain runs.
        const std::size_t rare = 4 + random() % 12;  // how often the last pieces come
        for (int i = 0; i < count; ++i) {
            // Usually one of the first three pieces; one time in rare, on average, any of them,
            // the plain ones included.
            bytes += pieces[random() % (random() % rare == 0 ? pieces.size() : 3)];
        }
        // Made once for both copies, since the reference does not go through the recoder and so
        // does not depend on the setting.
        const std::string reference = IconvReference("UTF-8", bytes);
        for (const bool wide : WideCopies()) {
            const WideCopy use(wide);
            ASSERT_EQ(Recode("UTF-8", bytes), reference) << "wide " << wide << ", round " << round;
            // 61 bytes are more than one 32-byte group but fewer than the 64 the wide copy asks
            // for before it takes two at once.
            ASSERT_EQ(Recode("UTF-8", bytes, 61), reference) << "wide " << wide;
        }
    }
}

// Measures the recoder against itself, the whole text against its pieces, so it needs no
// reference. ISO-2022-JP is among the sets because its escape sequences, such as ESC $ B, change
// how later bytes are read, and that state must outlive a cut.
TEST(Recoder, SameTextWhateverTheBlocks) {
    // Random texts of the bytes that matter: CR, LF, ASCII, high bytes,
    // pieces of valid and broken multi-byte sequences.
    const std::vector<std::string> pieces = {"\r",
                                             "\n",
                                             "\r\n",
                                             "a",
                                             "word ",
                                             "        ",
                                             "\xE9",
                                             "\x80",
                                             "\xFF",
                                             "\xC3\xBC",
                                             "\xE2\x82\xAC",
                                             "\xE2\x82",
                                             "\xF0\x9F\x98\x80",
                                             "\xC4\xE3",
                                             "\x83\x41",
                                             "\x1B$B",
                                             "\x07",
                                             "\x7F",
                                             "\xC2\x9B",
                                             "\x9B"};
    std::mt19937 random(3);
    for (const char* charset :
         {"CP1252", "CP1251", "ISO646-DE", "UTF-8", "GBK", "CP932", "ISO-2022-JP"}) {
        for (int round = 0; round < 60; ++round) {
            std::string bytes;
            const int count = static_cast<int>(random() % 200);
            for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
            const std::string whole = Recode(charset, bytes);
            // Equal results alone could all be wrong in the same way, so the whole text is first
            // checked for rules that hold for any input: well-formed output and no CR left.
            EXPECT_TRUE(ValidUtf8(whole)) << charset;
            EXPECT_EQ(whole.find('\r'), std::string::npos) << charset;
            for (std::size_t block : {1u, 2u, 7u, 64u}) {
                ASSERT_EQ(Recode(charset, bytes, block), whole) << charset << ", block " << block;
            }
            // The round serves as the seed, so the cuts differ from round to round.
            ASSERT_EQ(RecodeRandomly(charset, bytes, round), whole) << charset;
        }
    }
}

// (Beyond what both refuse, glibc lets UTF-8 forms above U+10FFFF through;
// the recoder does not, see DecodesAndEndsLinesWithLf.)
TEST(Recoder, AgreesWithIconvOverTheWholeText) {
    // F4 appears only with 8F behind it, which keeps sequences from passing U+10FFFF, where the
    // recoder and glibc differ. The surrogate ED A0 80 can stay, as both refuse it.
    const std::vector<std::string> pieces = {"\r",           "\n",
                                             "\r\n",         "a",
                                             "word ",        "\xE9",
                                             "\x80",         "\xFF",
                                             "\xC3\xBC",     "\xC3",
                                             "\xE2\x82\xAC", "\xE2\x82",
                                             "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                                             "\xF4\x8F",     "\xC4\xE3",
                                             "\x83\x41",     "\xA4\xA2",
                                             "\x8E",         "\x1B",
                                             "\x7F",         "\xC2\x85",
                                             "\x85"};
    std::mt19937 random(11);
    for (const char* charset : {"CP1252", "CP1251", "CP437", "ISO646-DE", "KOI8-R", "ISO-8859-1",
                                "UTF-8", "GBK", "CP932", "EUC-JP", "BIG5-HKSCS"}) {
        for (int round = 0; round < 100; ++round) {
            std::string bytes;
            const int count = static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
            const std::string reference = IconvReference(charset, bytes);
            ASSERT_EQ(Recode(charset, bytes), reference) << charset;
            // One byte at a time, the reference must still come out, although iconv itself was
            // given the whole text at once.
            ASSERT_EQ(Recode(charset, bytes, 1), reference) << charset;
        }
    }
}

TEST(Recoder, LargeTextLeavesInBoundedBlocks) {
    std::string bytes;
    // Output is longer than input: the 9 bytes of a usual line become 10, and the 3 of every
    // seventh become 7. In all about 1.6 million bytes become 1.9 million, and the uneven lengths
    // make the ends of full blocks fall at different places in the lines.
    for (int i = 0; i < 200000; ++i) bytes += i % 7 ? "line \xE9\xE8\r\n" : "\x93\x94\r";
    MemorySink sink;
    Recoder recoder(sink);
    recoder.SetCharset("CP1252");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
        recoder.Take(p + at, std::min<std::size_t>(65536, bytes.size() - at));
    }
    recoder.Finish();
    // Whole blocks, so that a file is written on page boundaries.
    ASSERT_GT(sink.writes.size(), 10u);
    // The last write is left out, since Finish sends whatever remains and that may be less than a
    // full block.
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
        ASSERT_EQ(sink.writes[i], Recoder::OutputRoom) << i;
    }
    // Fed byte by byte the text must be the same, so nothing is lost or doubled where one output
    // block ends and the next begins.
    EXPECT_EQ(sink.text, Recode("CP1252", bytes, 1));
}

TEST(Recoder, SwitchingSetsFinishesAnIncompleteSequence) {
    MemorySink sink;
    Recoder recoder(sink);
    ASSERT_TRUE(recoder.SetCharset("UTF-8"));
    // E2 82 is the beginning of a three-byte sequence, still open when the set changes.
    const unsigned char first[] = {'a', 0xE2, 0x82};
    recoder.Take(first, sizeof first);
    // The open sequence has to be settled here as two U+FFFD. The next byte, AC, would complete it
    // as the euro sign in UTF-8, but it belongs to CP866, where it is a Cyrillic letter.
    ASSERT_TRUE(recoder.SetCharset("CP866"));
    const unsigned char second[] = {0xAC, '\r'};
    recoder.Take(second, sizeof second);
    ASSERT_TRUE(recoder.SetCharset("UTF-8"));  // known already
    // The LF comes first so that it meets the CR from before the switch: the pair must give one
    // line end although its halves arrived under different sets.
    const unsigned char third[] = {'\n', 0xC3, 0xBC};
    recoder.Take(third, sizeof third);
    recoder.Finish();
    // The CR of the second set still swallows the LF that follows it.
    EXPECT_EQ(sink.text, "a" + FFFD + FFFD + "м\nü");
}

TEST(Recoder, UnknownSetKeepsTheOneBefore) {
    MemorySink sink;
    Recoder recoder(sink);
    EXPECT_FALSE(recoder.SetCharset("no-such-set"));
    // E9 tells the sets apart: it is é in Windows-1252, but alone in UTF-8 it would give U+FFFD.
    const unsigned char bytes[] = {0xE9};
    recoder.Take(bytes, 1);  // the default, Windows-1252
    recoder.Finish();
    EXPECT_EQ(sink.text, "é");
}

TEST(Recoder, StopsWhenTheSinkFails) {
    // Takes the first block and refuses the second, so the failure comes in the middle of the
    // text.
    MemorySink sink(1);
    Recoder recoder(sink);
    recoder.SetCharset("CP1251");
    // Each byte is a Cyrillic letter of two bytes in UTF-8, so one Take yields 140000 bytes and
    // five yield 700000, to get past the one write allowed.
    const std::string block(70000, '\xE0');
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    bool ok = true;
    // Ends at the first refusal; if all five calls succeeded, ok would still be true and the next
    // check would fail.
    for (int i = 0; i < 5 && ok; ++i) ok = recoder.Take(p, block.size());
    EXPECT_FALSE(ok);
    // The failure lasts: Finish must not report success for a text of which a part was refused.
    EXPECT_FALSE(recoder.Finish());
    EXPECT_TRUE(recoder.Failed());
    // Only the accepted write is counted, as the sink does not record refused ones.
    EXPECT_EQ(sink.writes.size(), 1u);
}

}  // namespace
}  // namespace viewer
