// Tests of the WordPerfect filter, driven through its four exports with an
// in-memory host side and byte images built by WpdImage.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "filters/wordperfect/wordperfect_image.h"
#include "filters/wordperfect/wordperfect_parser.h"
#include "filters/wordperfect/wordperfect_reference.h"

namespace lexivo::wordperfect {
namespace {

using testing::WpdImage;
using testkit::Conversion;
using testkit::MemoryHost;

// The boundary cases, expected seeks and byte counts below are computed from this size. They hold
// only while the decoder takes its input in windows of 65536 bytes, so a change of the decoder's
// window size has to be made here too.
constexpr std::size_t Window = 65536;

// Converts a well-formed image and returns its text.
std::string Decode(const WpdImage& image, const std::vector<std::uint32_t>& rooms = {}) {
    // The host gets the finished byte image, so one WpdImage can be built up over several
    // statements before it is decoded here.
    MemoryHost source(image.Build());
    const Conversion result = testkit::convert(source, rooms);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string. After a failure the text is still returned and
    // compared by the caller.
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.readResult, 0u);
    return result.text;
}

// Builds the string byte by byte from ints, so that zero bytes are kept and values above 0x7F can
// stand in a braced list without a narrowing error. A literal passed as a C string would end at
// its first zero.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) {
        text += static_cast<char>(b);
    }
    return text;
}

// One ReadFilteredStream call into a fresh area of Room bytes.
struct Block {
    ResultCode Result;
    std::string Text;
};

// Makes a single read call with a buffer of its own and returns the code together with the text,
// since a failing call can still deliver characters decoded before the failure. Looping until the
// end of the text is left to the caller.
Block ReadBlock(FilteredStream* stream, std::uint32_t room) {
    // The extra byte keeps the vector non-empty, so data() is a real address even when room is 0.
    std::vector<char> area(room + 1);
    // Preset to a value no small request can produce: with a room of 100, a call that left the
    // count unset would fail the check below, as 0xDEAD is 57005.
    std::uint32_t produced = 0xDEAD;
    const ResultCode result = ReadFilteredStream(stream, area.data(), room, &produced);
    EXPECT_LE(produced, room);
    return {result, std::string(area.data(), produced)};
}

// ---------------------------------------------------------------------------
// Extension list and lifecycle

TEST(CodesieveExports, AnnouncesWpdOnly) {
    const char* list = GetFilterExtensions();
    ASSERT_NE(list, nullptr);
    // Compares five bytes instead of using strcmp, which would stop at the first zero. The fourth
    // byte ends the extension and the fifth ends the list, so a second extension would put a
    // letter in the fifth place and fail.
    EXPECT_EQ(std::memcmp(list, "WPD\0\0", 5), 0);
}

// A value-initialized record has a null FilterState, and both calls must answer that with 87. The
// count starts at 99 to prove that a refused read still sets it to 0.
TEST(CodesieveExports, ZeroedRecordHasNoConversion) {
    FilteredStream stream{};
    char area[16];
    std::uint32_t produced = 99;
    EXPECT_EQ(ReadFilteredStream(&stream, area, sizeof area, &produced), 87u);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(CloseFilteredStream(&stream), 87u);
}

// Closing must clear FilterState as well as free the state. The null pointer is what turns the
// second close into a plain 87 rather than a second release of the same memory.
TEST(CodesieveExports, CloseFreesStateOnce) {
    MemoryHost source(WpdImage().Bytes("ab").Build());
    ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
    EXPECT_NE(source.stream()->FilterState, nullptr);
    EXPECT_EQ(CloseFilteredStream(source.stream()), 0u);
    EXPECT_EQ(source.stream()->FilterState, nullptr);
    EXPECT_EQ(CloseFilteredStream(source.stream()), 87u);
}

// The null second argument takes the place of the state that could not be allocated. The opening
// has to give up before it touches the input, hence the check that no read was made.
TEST(CodesieveExports, NoMemoryForStateGives14) {
    MemoryHost source(WpdImage().Build());
    EXPECT_EQ(OpenWpdReader(source.stream(), nullptr), 14u);
    EXPECT_EQ(source.stream()->FilterState, nullptr);
    EXPECT_EQ(source.readCalls, 0u);
}

// The end of the text is told by result 0 with no bytes, and a host may ask again after it. The
// three further calls check that this answer is stable and does not turn into an error or repeated
// text.
TEST(CodesieveExports, FinishedConversionKeepsProducingNothing) {
    MemoryHost source(WpdImage().Bytes("abc").Build());
    ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
    EXPECT_EQ(ReadBlock(source.stream(), 100).Text, "abc");
    for (int i = 0; i < 3; ++i) {
        const Block block = ReadBlock(source.stream(), 100);
        EXPECT_EQ(block.Result, 0u);
        EXPECT_EQ(block.Text, "");
    }
    CloseFilteredStream(source.stream());
}

// A request with no room gives the same answer as the end of the text, result 0 and no bytes, so
// the answer alone proves nothing. The unchanged read count and the full "abc" afterwards show
// that the conversion did not move.
TEST(CodesieveExports, RequestForZeroBytesConsumesNothing) {
    MemoryHost source(WpdImage().Bytes("abc").Build());
    ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
    // Counted after the opening, because creating the stream already reads the first window.
    const std::uint32_t readsAfterOpen = source.readCalls;
    const Block empty = ReadBlock(source.stream(), 0);
    EXPECT_EQ(empty.Result, 0u);
    EXPECT_EQ(empty.Text, "");
    EXPECT_EQ(source.readCalls, readsAfterOpen);
    EXPECT_EQ(ReadBlock(source.stream(), 100).Text, "abc");
    CloseFilteredStream(source.stream());
}

// ---------------------------------------------------------------------------
// Opening: signature and header

TEST(CodesieveOpen, FirstWindowNeedsThe32ByteHeader) {
    struct Case {
        std::size_t FileSize;
        std::uint32_t FirstRead;  // 0: as much as asked
        ResultCode Expected;
    } cases[] = {
        {31, 0, 13},   {32, 0, 0},     {0, 0, 13},
        {4, 0, 13},    {1000, 31, 13},  // the file is long enough, but the first read is short
        {1000, 32, 0},
    };
    for (const Case& c : cases) {
        // Builds the largest file of the table and cuts it down with resize. The document start of
        // 2000 lies past the end of all of them, which must not matter here: the opening depends
        // on the header alone.
        std::vector<std::uint8_t> bytes = WpdImage().DocumentStart(2000).PadTo(1000, 0).Build();
        bytes.resize(c.FileSize);
        MemoryHost source(bytes);
        if (c.FirstRead != 0) {
            // The second entry would deliver the rest of the file. The refusal after a first read
            // of 31 bytes therefore shows that the opening judges that one read and does not read
            // on to complete the header.
            source.readSizes = {c.FirstRead, 65536};
        }
        EXPECT_EQ(testkit::convert(source).createResult, c.Expected)
            << c.FileSize << "/" << c.FirstRead;
    }
}

// The lower-case case rules out a comparison that ignores case, the 0xFE and 0x44 cases check the
// first and last byte, and the final one has the right bytes in the wrong order.
TEST(CodesieveOpen, SignatureIsExact) {
    struct Case {
        std::uint8_t Signature[4];
        ResultCode Expected;
    } cases[] = {
        {{0xFF, 0x57, 0x50, 0x43}, 0},   // 0xFF "WPC"
        {{0xFF, 0x77, 0x70, 0x63}, 13},  // 0xFF "wpc"
        {{0xFE, 0x57, 0x50, 0x43}, 13}, {{0xFF, 0x57, 0x50, 0x44}, 13},
        {{0x57, 0x50, 0x43, 0xFF}, 13},
    };
    for (const Case& c : cases) {
        MemoryHost source(WpdImage().Signature(c.Signature).Bytes("ok").Build());
        EXPECT_EQ(testkit::convert(source).createResult, c.Expected);
    }
}

// A refused file takes its state along: the host makes no further call on
// the stream, and a host that goes on to the next file keeps nothing of it
// (the sanitizer build's leak check sees a state that was dropped unfreed).
TEST(CodesieveOpen, RefusedOpeningFreesItsStateAndPassesTheCodeOn) {
    struct Case {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        std::uint32_t FailReadAt;  // 0: no read fails
        ResultCode Expected;
    } cases[] = {
        {"no signature", WpdImage().Signature({'W', 'P', 'C', 0}).Bytes("ab").Build(), 0, 13},
        {"shorter than the header", {0xFF, 'W', 'P', 'C'}, 0, 13},
        {"document start past the signed range", WpdImage().DocumentStart(0x80000000u).Build(), 0,
         13},
        {"the first read fails: its code unchanged", WpdImage().Bytes("ab").Build(), 1, 23},
    };
    for (const Case& c : cases) {
        MemoryHost source(c.Bytes);
        source.failReadAt = c.FailReadAt;
        // Set for all cases, but without effect where FailReadAt is 0.
        source.failReadCode = 23;
        EXPECT_EQ(CreateFilteredStream(source.stream()), c.Expected) << c.What;
        EXPECT_EQ(source.stream()->FilterState, nullptr) << c.What;
        // With the state gone, reading and closing must behave as on a stream that was never
        // opened: 87 and no text, not a repeat of the code that refused the opening.
        const Block block = ReadBlock(source.stream(), 100);
        EXPECT_EQ(block.Result, 87u) << c.What;
        EXPECT_EQ(block.Text, "") << c.What;
        EXPECT_EQ(CloseFilteredStream(source.stream()), 87u) << c.What;
    }
}

// 0x80000000 is the first offset that no longer fits a signed 32-bit number, and 0xFFFFFFFF would
// turn into -1. The largest offset that does fit, 0x7FFFFFFF, opens normally and is covered with
// the data limit tests.
TEST(CodesieveOpen, DocumentStartPastSignedRangeIsRefused) {
    for (std::uint32_t start : {0x80000000u, 0xFFFFFFFFu}) {
        MemoryHost source(WpdImage().DocumentStart(start).Build());
        EXPECT_EQ(testkit::convert(source).createResult, 13u) << start;
    }
}

// The signature's leading 0xFF is also a code that writes nothing. The limit has to be chosen with
// care, since its four bytes are decoded as well: 0x4100 would add an "A" to the text.
TEST(CodesieveOpen, DocumentStartZeroDecodesTheHeader) {
    // The header's bytes below 0x21 write nothing, and the data limit 0x100
    // is written as 00 01 00 00: only "WPC" comes out of it.
    EXPECT_EQ(Decode(WpdImage().DocumentStart(0).DataLimit(0x100).Bytes("ok")), "WPCok");
}

TEST(CodesieveOpen, DocumentAreaBeyondFirstWindowIsReachedBySeeking) {
    const std::uint32_t start = 200000;
    // The gap is filled with a printable character, so decoding that began anywhere before the
    // document start would show up as X in the text.
    MemoryHost source(WpdImage().DocumentStart(start).PadTo(start, 'X').Bytes("far").Build());
    const Conversion result = testkit::convert(source);
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.text, "far");
    ASSERT_EQ(source.seeks.size(), 1u);
    // The seek is relative to the current position (origin 1), and the first window has already
    // been read: 200000 - 65536 = 134464.
    EXPECT_EQ(source.seeks[0].distance, static_cast<std::int32_t>(start - Window));
    EXPECT_EQ(source.seeks[0].origin, 1u);
    // The first window and the three bytes of "far" are all that is read; the 134464 bytes between
    // them are passed over by the seek.
    EXPECT_EQ(source.bytesRead, static_cast<std::int64_t>(Window + 3));
}

// ---------------------------------------------------------------------------
// Codes

TEST(CodesieveCodes, SingleByteCodes) {
    // "self": the code is written as itself.
    struct Range {
        // Kept as ints, so that the loop below can step past 0xFF and end; a byte counter would
        // wrap to 0 there. The codes 0xD0 to 0xFE are left out because more bytes belong to them,
        // and they have tests of their own.
        int First, Last;
        const char* Written;
    } ranges[] = {
        {0x00, 0x20, ""},   {0x21, 0x7E, "self"}, {0x7F, 0x7F, ""},  {0x80, 0x81, " "},
        {0x82, 0x85, "-"},  {0x86, 0x96, ""},     {0x97, 0x97, "-"}, {0x98, 0xB3, ""},
        {0xB4, 0xCF, "\r"}, {0xFF, 0xFF, ""},
    };
    for (const Range& range : ranges) {
        for (int code = range.First; code <= range.Last; ++code) {
            const std::string expected = std::string(range.Written) == "self"
                                             ? std::string(1, static_cast<char>(code))
                                             : std::string(range.Written);
            // The marks on both sides catch a code that writes too much and one that moves too
            // far: a step of two bytes would swallow the closing mark.
            EXPECT_EQ(
                Decode(WpdImage().Bytes("<").Code(static_cast<std::uint8_t>(code)).Bytes(">")),
                "<" + expected + ">")
                << "code " << code;
        }
    }
}

// Consecutive breaks are neither merged nor followed by a line feed, so three codes give three
// carriage returns.
TEST(CodesieveCodes, LineBreaksAreLoneCarriageReturns) {
    EXPECT_EQ(Decode(WpdImage().Bytes("a").Code(0xB4).Code(0xC7).Code(0xCF).Bytes("b")),
              "a\r\r\rb");
    // The byte 0x20 between a and b is dropped, while 0x80 and 0x81 each write a space: "a b"
    // comes out as "ab".
    EXPECT_EQ(Decode(WpdImage().Bytes("a b").Code(0x80).Bytes("c").Code(0x81).Bytes("d")),
              "ab c d");
}

// The lengths repeat FixedLengths and include the code itself. The filler X is printable, so a
// length too small by one lets an X through, and one too large swallows the closing mark. 0xF0 is
// absent because it starts an extended character.
TEST(CodesieveCodes, FixedLengthFunctionsArePassedOverWhole) {
    struct Case {
        std::uint8_t Code;
        std::size_t Length;
    } cases[] = {{0xF1, 5}, {0xF2, 3}, {0xF3, 3}, {0xF4, 3}, {0xF5, 3}, {0xF6, 4}, {0xF7, 4},
                 {0xF8, 4}, {0xF9, 5}, {0xFA, 5}, {0xFB, 6}, {0xFC, 6}, {0xFD, 8}, {0xFE, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(WpdImage().Bytes("<").Fixed(c.Code, c.Length, 'X').Bytes(">")), "<>")
            << int{c.Code};
    }
}

TEST(CodesieveCodes, VariableLengthFunctionsArePassedOverByTheirLength) {
    for (int code = 0xD0; code <= 0xEF; ++code) {
        // 0xD0 writes its carriage return when the code itself is met, before its length is known;
        // the rest of the group is passed over like any other function.
        const std::string expected = code == 0xD0 ? "<\r>" : "<>";
        // The stored length counts the code, the subgroup byte and the two length bytes, so 4 is
        // the smallest valid value and means an empty body. A length of 30 leaves 26 bytes to pass
        // over.
        for (std::uint16_t length : {4, 5, 30, 1000}) {
            EXPECT_EQ(Decode(WpdImage()
                                 .Bytes("<")
                                 .Function(static_cast<std::uint8_t>(code), length)
                                 .Bytes(">")),
                      expected)
                << code << "/" << length;
        }
    }
}

TEST(CodesieveCodes, FunctionLengthBelowFourIsRefused) {
    for (int length = 0; length < 4; ++length) {
        // The length is stored low byte first, so the loop variable is the whole value. Anything
        // below 4 would place the end of the function inside bytes already consumed, and following
        // it would move the position backwards.
        MemoryHost source(WpdImage()
                              .Bytes("ab")
                              .Bytes(Bytes({0xD1, 0x01, length, 0x00}))
                              .Bytes("cdefgh")
                              .Build());
        ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
        const Block first = ReadBlock(source.stream(), 100);
        // The refusal comes in the same call as the text decoded before it, so a host that drops
        // the buffer on an error loses "ab".
        EXPECT_EQ(first.Result, 13u) << length;
        EXPECT_EQ(first.Text, "ab");
        // The conversion goes no further.
        const Block again = ReadBlock(source.stream(), 100);
        // The error is kept in the conversion. Without that, the next call could go on from the
        // middle of the refused function and write "cdefgh" or part of it.
        EXPECT_EQ(again.Result, 13u);
        EXPECT_EQ(again.Text, "");
        CloseFilteredStream(source.stream());
    }
}

TEST(CodesieveCodes, CyrillicSetGivesCodePage1251) {
    WpdImage alphabet;
    // Numbers 0 to 65 cover the 33 letters in both sizes; 66, the first number past them, is among
    // the single cases below.
    for (int number = 0; number < 66; ++number) {
        alphabet.Extended(static_cast<std::uint8_t>(number), 10);
    }
    // "АаБбВвГгДдЕеЁёЖжЗзИиЙйКкЛлМмНнОоПпРрСсТтУуФфХхЦцЧчШшЩщЪъЫыЬьЭэЮюЯя"
    std::string expected =
        Bytes({0xC0, 0xE0, 0xC1, 0xE1, 0xC2, 0xE2, 0xC3, 0xE3, 0xC4, 0xE4, 0xC5, 0xE5, 0xA8, 0xB8});
    // From number 14 on the letters run without a gap again, after Ё and ё, which lie outside the
    // alphabetical range of the code page. Number 14 gives 0xBF + 7 = 0xC6 and number 65 gives
    // 0xDF + 32 = 0xFF, the small letter 0x20 above its capital.
    for (int capital = 0xC6; capital <= 0xDF; ++capital) {
        expected += static_cast<char>(capital);
        expected += static_cast<char>(capital + 0x20);
    }
    EXPECT_EQ(Decode(alphabet), expected);

    // An unassigned number in set 10 still writes a space, whereas a character of another set
    // writes nothing, even if its number would be a letter in set 10.
    struct Case {
        int Number;
        int Set;
        std::string Written;
    } cases[] = {
        {12, 10, "\xA8"}, {13, 10, "\xB8"}, {66, 10, " "}, {255, 10, " "}, {0, 1, ""},
        {12, 1, ""},      {65, 11, ""},     {0, 0, ""},    {1, 255, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(WpdImage()
                             .Bytes("<")
                             .Extended(static_cast<std::uint8_t>(c.Number),
                                       static_cast<std::uint8_t>(c.Set))
                             .Bytes(">")),
                  "<" + c.Written + ">")
            << c.Number << "/" << c.Set;
    }
}

// ---------------------------------------------------------------------------
// Window boundaries

TEST(CodesieveWindows, FunctionsAcrossWindowBoundaries) {
    // The offsets move the code one byte at a time towards the boundary, so that it falls behind
    // different parts of the function. At Window - 4 with length 12 the body starts exactly on the
    // boundary; with length 4 the function ends there and nothing is left to skip.
    struct Case {
        std::size_t CodeOffset;
        std::uint16_t Length;
    } cases[] = {
        // The subgroup, the length bytes or the body in the next window.
        {Window - 6, 12},
        {Window - 4, 12},
        {Window - 3, 12},
        {Window - 2, 12},
        {Window - 1, 12},
        {Window, 12},
        {Window - 1, 4},
        {Window - 4, 4},
        // Bodies that end deep in the next window or beyond it.
        {60000, 65535},
        {Window - 1, 65535},
        {Window + 1000, 65535},
        {2 * Window - 2, 65535},
    };
    for (const Case& c : cases) {
        // One code that writes a carriage return and one that writes nothing, as the character
        // must neither be lost nor repeated when the window changes right after it.
        for (std::uint8_t code : {0xD0, 0xE5}) {
            WpdImage image;
            // The padding is 0x00, a code that writes nothing. Padding to one byte before the
            // offset leaves room for the opening mark and puts the function's code exactly on
            // CodeOffset.
            image.PadTo(c.CodeOffset - 1, 0x00).Bytes("<").Function(code, c.Length, 'X').Bytes(">");
            MemoryHost source(image.Build());
            const Conversion result = testkit::convert(source);
            EXPECT_EQ(result.createResult, 0u);
            EXPECT_EQ(result.readResult, 0u);
            EXPECT_EQ(result.text, code == 0xD0 ? "<\r>" : "<>")
                << c.CodeOffset << "/" << c.Length << "/" << int{code};
            // Bytes only passed over are skipped by a seek where a window
            // boundary falls inside them: the subgroup byte, or the body.
            const auto at = static_cast<std::int64_t>(c.CodeOffset);
            std::vector<std::int32_t> expectedSeeks;
            // Works out the seeks independently of the decoder, on the assumption that windows end
            // at multiples of 65536.
            for (std::int64_t boundary = Window; boundary < source.size(); boundary += Window) {
                // True when the code is the last byte of a window, so that the subgroup byte is
                // the first of the next. For a code at 65535 the distance is 65535 + 2 - 65536 =
                // 1, which lands on the low length byte.
                if (at < boundary && boundary < at + 2) {
                    expectedSeeks.push_back(static_cast<std::int32_t>(at + 2 - boundary));
                }
                // True when the boundary lies in the body or at its first byte. A code at 65530
                // with length 12 ends before 65542, which gives a seek of 6. The length bytes must
                // be read, so a boundary between them gives no seek.
                if (at + 3 < boundary && boundary < at + c.Length) {
                    expectedSeeks.push_back(static_cast<std::int32_t>(at + c.Length - boundary));
                }
            }
            std::vector<std::int32_t> seeks;
            for (const testkit::SeekCall& seek : source.seeks) {
                EXPECT_EQ(seek.origin, 1u);
                seeks.push_back(seek.distance);
            }
            EXPECT_EQ(seeks, expectedSeeks) << c.CodeOffset << "/" << c.Length;
            std::int64_t skipped = 0;
            for (std::int32_t distance : seeks) {
                skipped += distance;
            }
            // What was read and what was skipped must add up to the file size; a byte fetched
            // twice or a tail left unread would break the sum.
            EXPECT_EQ(source.bytesRead + skipped, source.size());
        }
    }
}

TEST(CodesieveWindows, ExtendedCharacterAcrossWindowBoundary) {
    // The offsets put the boundary behind each of the four bytes of the first character in turn,
    // and finally in front of it. The closing byte is also 0xF0, so a decoder that lost its place
    // there would take it for the start of another character.
    for (std::size_t offset = Window - 4; offset <= Window; ++offset) {
        WpdImage image;
        image.PadTo(offset, 0x00).Extended(0, 10).Extended(33, 10).Bytes("!");
        // Number 0 is 0xC0, and number 33, being odd, is 0xDF + 16 = 0xEF. The exclamation mark is
        // no hex digit, so it safely ends the escape before it.
        EXPECT_EQ(Decode(image), "\xC0\xEF!") << offset;
    }
}

// The room is used up between the carriage return and the length of the group. The phase has to
// survive until the next call; otherwise the subgroup, length and filler bytes would be decoded as
// codes of their own.
TEST(CodesieveWindows, FullRoomRightAfterCarriageReturnOfD0) {
    MemoryHost source(WpdImage().Bytes("ab").Function(0xD0, 8, 'X').Bytes("cd").Build());
    ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
    EXPECT_EQ(ReadBlock(source.stream(), 3).Text, "ab\r");
    EXPECT_EQ(ReadBlock(source.stream(), 3).Text, "cd");
    EXPECT_EQ(ReadBlock(source.stream(), 3).Text, "");
    CloseFilteredStream(source.stream());
}

TEST(CodesieveWindows, InputEndingInsideAFunction) {
    // Input that stops inside a function is an ordinary end with result 0, not an error. What was
    // already decided is kept: the carriage return of 0xD0, and an extended character once its set
    // is known. Number 5 gives 0xE0 + 2 = 0xE2.
    struct Case {
        std::string Tail;
        std::string Written;
    } cases[] = {
        {Bytes({0xD1}), ""},
        {Bytes({0xD0, 0x01}), "\r"},
        {Bytes({0xD1, 0x01, 0x10}), ""},
        {Bytes({0xD1, 0x01, 0x10, 0x00, 'X'}), ""},
        {Bytes({0xF0}), ""},
        {Bytes({0xF0, 0x05}), ""},
        {Bytes({0xF0, 0x05, 10}), "\xE2"},  // the set is there, the closing byte not
        {Bytes({0xFD, 'X', 'X'}), ""},
    };
    for (const Case& c : cases) {
        MemoryHost source(WpdImage().Bytes("ab").Bytes(c.Tail).Build());
        ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
        const Block first = ReadBlock(source.stream(), 100);
        EXPECT_EQ(first.Result, 0u);
        EXPECT_EQ(first.Text, "ab" + c.Written);
        const Block next = ReadBlock(source.stream(), 100);
        EXPECT_EQ(next.Result, 0u);
        EXPECT_EQ(next.Text, "");
        CloseFilteredStream(source.stream());
    }
}

// ---------------------------------------------------------------------------
// The data limit

TEST(CodesieveDataLimit, HoldsForEveryWindowAfterTheFirst) {
    // 70536 bytes: one full window and a second, partly filled one that ends with the file.
    constexpr std::size_t TwoWindows = Window + 5000;
    struct Case {
        std::size_t FileSize;
        std::uint32_t Limit;
        ResultCode Expected;
        std::string Text;
    } cases[] = {
        {1000, 0, 0, "AB"},  // a single window is never held against the limit
        {1000, 0xFFFFFFFF, 0, "AB"},
        {Window, 1, 0, "AB"},
        {TwoWindows, TwoWindows, 0, "AB"},
        {TwoWindows, TwoWindows - 1, 13, "A"},  // the data is there, but past the limit
        {TwoWindows, 100, 13, "A"},
        {TwoWindows, 0x80000000, 13, "A"},  // beyond the signed range: no later window
        {TwoWindows, 0, 0, "AB"},           // 0 sets no bound at all
    };
    for (const Case& c : cases) {
        WpdImage image;
        // A lies in the first window and B is the last byte of the file, with silent codes between
        // them. The text therefore tells how far the conversion got: "A" means that the second
        // window was refused.
        image.DataLimit(c.Limit).Bytes("A").PadTo(c.FileSize - 1, 0x00).Bytes("B");
        MemoryHost source(image.Build());
        // The limits in the table are meant relative to the file size, down to a single byte, so
        // the cases prove nothing if the image comes out longer or shorter.
        ASSERT_EQ(source.size(), static_cast<std::int64_t>(c.FileSize));
        ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
        std::string text;
        Block block{};
        // The text is added before the result is examined, because the call that reports the limit
        // may also carry the text of the window before it. An empty block with result 0 ends the
        // loop.
        do {
            block = ReadBlock(source.stream(), 65536);
            text += block.Text;
        } while (block.Result == 0 && !block.Text.empty());
        EXPECT_EQ(block.Result, c.Expected) << c.FileSize << "/" << c.Limit;
        EXPECT_EQ(text, c.Text);
        if (c.Expected != 0) {
            // Asking again must give the same code; a 0 here would look to the host like a normal
            // end of the text.
            EXPECT_EQ(ReadBlock(source.stream(), 65536).Result, c.Expected);
        }
        CloseFilteredStream(source.stream());
    }
}

TEST(CodesieveDataLimit, ZeroAsWordPerfect60WritesItBindsNoWindow) {
    // WordPerfect 6.0 leaves the field at offset 20 zero. Its header names
    // product 1, file type 10 (a document) and format version 2.0 at offsets
    // 8 to 11; the filter reads none of these.
    std::string expected;
    std::vector<std::uint8_t> document = testing::GenerateDocument(60, 5 * Window + 777, &expected);
    const std::uint8_t versionBytes[] = {1, 10, 2, 0};
    // Overwrites header bytes after the image was generated, which leaves the expected text valid
    // because the document area is not touched.
    std::memcpy(document.data() + 8, versionBytes, sizeof versionBytes);
    std::memset(document.data() + 20, 0, 4);
    // The document has to span several windows, since the limit is not applied to the first. In a
    // shorter one, a zero wrongly taken as a bound would go unnoticed.
    ASSERT_GT(document.size(), 5 * Window);
    // Large, uneven and tiny blocks are combined with different rooms, so that the missing bound
    // is tested on many refills. The first block holds at least 32 bytes in all cases, as the
    // opening requires.
    struct Case {
        std::vector<std::uint32_t> ReadSizes;
        std::vector<std::uint32_t> Rooms;
    } cases[] = {
        {{}, {}},
        {{Window, 1000, 7}, {1, 65536, 333}},
        {{40, 70000}, {4096}},
    };
    for (const Case& c : cases) {
        MemoryHost source(document);
        source.readSizes = c.ReadSizes;
        const Conversion result = testkit::convert(source, c.Rooms);
        EXPECT_EQ(result.createResult, 0u);
        EXPECT_EQ(result.readResult, 0u);
        // Sizes first: a mismatch in several windows of text is long to print.
        EXPECT_EQ(result.text.size(), expected.size());
        EXPECT_TRUE(result.text == expected);
    }
}

TEST(CodesieveDataLimit, PositionsNearTheSignedLimitAreRefusedNotWrapped) {
    // A window that would end past 2^31 - 1.
    {
        MemoryHost source(WpdImage().DocumentStart(0x7FFF0000).DataLimit(0x7FFFFFFF).Build());
        // 0x7FFF0000 + 65536 is 0x80000000, one more than the largest signed 32-bit value. A sum
        // that wrapped to a negative number would seem to lie below the limit. The opening still
        // succeeds, as it reads only the first window.
        source.placeFar(0x7FFF0000, std::vector<std::uint8_t>(Window + 10, 'A'));
        const Conversion result = testkit::convert(source);
        EXPECT_EQ(result.createResult, 0u);
        EXPECT_EQ(result.readResult, 13u);
        EXPECT_EQ(result.text, "");
    }
    // A function whose end lies past 2^31 - 1.
    {
        // The code lands at 0x7FFFFF00 + 0xF8 = 0x7FFFFFF8. With a length of 0xFFFF the function
        // would end at 0x8000FFF7, past the signed range, although the bytes in front of it are
        // all readable.
        std::vector<std::uint8_t> far(0xF8, 'A');
        for (int b : {0xD1, 0x01, 0xFF, 0xFF, 0x58, 0x58, 0x58}) {
            far.push_back(static_cast<std::uint8_t>(b));
        }
        MemoryHost source(WpdImage().DocumentStart(0x7FFFFF00).DataLimit(0x7FFFFFFF).Build());
        source.placeFar(0x7FFFFF00, far);
        // 0xF8 letters and 7 bytes of function make the file end exactly on 0x7FFFFFFF, so it is
        // the end of the function that is refused here and not the end of the window.
        ASSERT_EQ(source.size(), 0x7FFFFFFF);
        const Conversion result = testkit::convert(source);
        EXPECT_EQ(result.readResult, 13u);
        EXPECT_EQ(result.text, std::string(0xF8, 'A'));
    }
    // The last addressable offset as the document start: nothing there.
    {
        // The largest start the opening accepts. It lies beyond this small file, so the first read
        // finds the end of the input and gives an empty text with result 0.
        MemoryHost source(WpdImage().DocumentStart(0x7FFFFFFF).Bytes("ab").Build());
        const Conversion result = testkit::convert(source);
        EXPECT_EQ(result.createResult, 0u);
        EXPECT_EQ(result.readResult, 0u);
        EXPECT_EQ(result.text, "");
    }
}

// ---------------------------------------------------------------------------
// Host failures while reading

TEST(CodesieveHostErrors, SeekAndReadErrorsArePassedOnAndEndTheConversion) {
    {
        MemoryHost source(WpdImage().DocumentStart(100000).PadTo(100000).Bytes("x").Build());
        source.failSeekAt = 1;
        source.failSeekCode = 25;
        // The opening succeeds because the seek to the document start is put off until the first
        // request for text.
        ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
        EXPECT_EQ(ReadBlock(source.stream(), 100).Result, 25u);
        EXPECT_EQ(ReadBlock(source.stream(), 100).Result, 25u);
        CloseFilteredStream(source.stream());
    }
    {
        MemoryHost source(WpdImage().Bytes("A").PadTo(Window + 10, 0).Bytes("B").Build());
        // The opening makes the first read; the second fetches the window that holds B.
        source.failReadAt = 2;
        source.failReadCode = 30;
        ASSERT_EQ(CreateFilteredStream(source.stream()), 0u);
        const Block block = ReadBlock(source.stream(), 100);
        EXPECT_EQ(block.Result, 30u);
        // The failing call still delivers the text of the window decoded before it, next to the
        // host's own code.
        EXPECT_EQ(block.Text, "A");
        EXPECT_EQ(ReadBlock(source.stream(), 100).Result, 30u);
        CloseFilteredStream(source.stream());
    }
}

// ---------------------------------------------------------------------------
// The same text whatever the input block sizes and the room per call

TEST(CodesieveProperty, SameTextWhateverBlockAndRoomSizes) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        std::string expected;
        const std::vector<std::uint8_t> document =
            testing::GenerateDocument(seed, 150000 + seed * 20000, &expected);
        {
            MemoryHost whole(document);
            const Conversion reference = testkit::convert(whole);
            ASSERT_EQ(reference.createResult, 0u);
            ASSERT_EQ(reference.readResult, 0u);
            // Checks the undivided conversion against the generator's own text first, and stops on
            // a mismatch, so that a failure in the rounds below points to the block or room sizes.
            ASSERT_EQ(reference.text, expected) << seed;
        }
        // Seeded with a fixed number, so a failing round can be repeated. The values are reduced
        // with % because the output of mt19937 is the same everywhere, while that of the standard
        // distributions differs between libraries.
        std::mt19937 random(seed);
        for (int round = 0; round < 4; ++round) {
            MemoryHost source(document);
            // The first block must hold the header; later ones may be tiny.
            const std::uint32_t largest = round % 2 == 0 ? 300 : 70000;
            source.readSizes = {static_cast<std::uint32_t>(32 + random() % largest)};
            for (int i = 0; i < 17; ++i) {
                source.readSizes.push_back(static_cast<std::uint32_t>(1 + random() % largest));
            }
            std::vector<std::uint32_t> rooms;
            for (int i = 0; i < 13; ++i) {
                // Built anew on each pass, so the last entry is a fresh random size while the
                // others stay fixed. Rooms of 1 to 3 bytes make the decoder stop and resume
                // between almost any two characters.
                const std::uint32_t kinds[] = {
                    1, 2, 3, 7, 100, 4096, 65536, static_cast<std::uint32_t>(1 + random() % 9000)};
                rooms.push_back(kinds[random() % std::size(kinds)]);
            }
            const Conversion result = testkit::convert(source, rooms);
            EXPECT_EQ(result.createResult, 0u);
            EXPECT_EQ(result.readResult, 0u);
            EXPECT_EQ(result.text, expected) << "seed " << seed << " round " << round;
        }
    }
}

// The decoder's runs and look-ahead against the phases stepped one byte at a
// time: generated documents of several windows, the same with bytes changed
// at random (functions then run across windows, past the end, or are
// refused), a document area beyond the first window, and data limits that
// end the conversion in its second or third window.
TEST(CodesieveProperty, DecoderGivesWhatThePhasesGiveByteByByte) {
    // The generator's text is no use once bytes have been changed, so both decoders are compared
    // on the same input, including how they end. An ASSERT in here leaves the lambda only, and the
    // remaining documents are still checked.
    auto check = [](const std::vector<std::uint8_t>& document, const std::string& what) {
        MemoryHost whole(document);
        const Conversion fast = testkit::convert(whole);
        const ReferenceResult stepped = referenceText(
            std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
        ASSERT_EQ(fast.createResult, stepped.createResult) << what;
        // Both refused the document alike, which leaves no text to compare.
        if (fast.createResult != 0) return;
        EXPECT_EQ(fast.readResult, stepped.readResult) << what;
        EXPECT_EQ(fast.text, stepped.text) << what;
    };
    auto put32 = [](std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
        // The header fields are stored low byte first: 70001, or 0x11171, becomes 71 11 01 00.
        for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        std::string expected;
        const std::vector<std::uint8_t> document =
            testing::GenerateDocument(seed, 140000 + seed * 30000, &expected);
        check(document, "generated " + std::to_string(seed));
        std::mt19937 random(seed);
        for (int round = 0; round < 6; ++round) {
            std::vector<std::uint8_t> changed = document;
            const int changes = round < 3 ? 3 : 300;
            for (int i = 0; i < changes; ++i) {
                // The first 32 bytes are left alone, so that the document still opens and the
                // damage reaches the decoder. The cast keeps the low eight bits; a position may be
                // drawn twice or get its old value back.
                changed[32 + random() % (changed.size() - 32)] = static_cast<std::uint8_t>(random());
            }
            check(changed, "seed " + std::to_string(seed) + " changed " + std::to_string(round));
        }
        std::vector<std::uint8_t> far = document;
        // Decoding now begins at an arbitrary point of the second window, possibly in the middle
        // of a function. The result need not make sense as text, but both decoders must agree on
        // it.
        put32(far, 4, 70000 + seed);
        check(far, "document area beyond the first window " + std::to_string(seed));
        // 70000 falls inside the second window. 131072 is exactly two windows, so the second is
        // still accepted and the third refused, and 140000 falls inside the third.
        for (std::uint32_t limit : {70000u, 131072u, 140000u}) {
            std::vector<std::uint8_t> limited = document;
            put32(limited, 20, limit);
            check(limited, "data limit " + std::to_string(limit));
        }
    }
}

// ---------------------------------------------------------------------------
// The bundled real document and the built plug-in

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    // Opened as binary so that no platform translates line ends. A file that cannot be opened
    // gives an empty vector, which the caller takes as absent.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The macro has to expand to a string literal, since it is joined to the path by literal
// concatenation.
const char* const SamplePath = LEXIVO_SOURCE_DIR "/samples/dutch-letter.wpd";

void ExpectDutchLetter(const std::string& text) {
    EXPECT_EQ(text.find('\n'), std::string::npos);
    for (unsigned char c : text) {
        // Only carriage returns and printable ASCII may appear. A byte of a function that was
        // decoded as text would often show up here, and its value is printed as a number.
        EXPECT_TRUE(c == '\r' || (c >= 0x20 && c <= 0x7E)) << int{c};
    }
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text without scanning the rest.
    EXPECT_EQ(text.rfind("\rSluwe S", 0), 0u);
    std::size_t sentences = 0;
    // Counting the repeated sentence shows that nothing was lost or doubled on the way; the search
    // goes on one character after each match.
    for (std::size_t at = text.find("Sjaantje sloeg de"); at != std::string::npos;
         at = text.find("Sjaantje sloeg de", at + 1)) {
        ++sentences;
    }
    EXPECT_EQ(sentences, 11u);
    EXPECT_NE(text.find("Sluwe Sjaantje sloeg de slome slager. Sluwe"), std::string::npos);
}

TEST(CodesieveRealDocument, DutchLetterGivesReadableText) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(SamplePath);
    // A checkout without the sample skips the test instead of failing it. An empty file is treated
    // the same way.
    if (bytes.empty()) {
        GTEST_SKIP() << SamplePath << " is absent";
    }
    MemoryHost source(bytes);
    const Conversion result = testkit::convert(source);
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.readResult, 0u);
    ExpectDutchLetter(result.text);
}

}  // namespace
}  // namespace lexivo::wordperfect
