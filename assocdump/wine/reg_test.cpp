/*
 * Checks the parser by its event log and the hive by lookups after a load. Recorder turns events
 * into text, and Parse() runs an input with a chosen block size and room, so that runs can be
 * compared as strings. The hive tests load small registry files, written out or built in loops,
 * and look at names, values, order and depth. A backslash of the file is written twice in the
 * literals, so a path separator, doubled in the file, shows as four.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "assocdump/wine/reg_hive.h"
#include "assocdump/wine/reg_parser.h"
#include "testing/paths.h"

namespace {

using assocdump::wine::RegHive;
using assocdump::wine::RegParser;

// Records the events as text, pieces of one token joined.
class Recorder : public assocdump::wine::RegEvents {
  public:
    std::string log;
    // Holds key text, a value's name or string data in turn; OnValueType() empties it between name
    // and data.
    std::u16string text;
    std::string bytes;

    void OnKeyText(std::u16string_view p) override { text.append(p); }
    void OnKeyEnd() override {
        log += "[" + Show(text) + "]\n";
        text.clear();
    }
    void OnKeyAbort() override {
        log += "key aborted\n";
        text.clear();
    }
    void OnValueNameText(std::u16string_view p) override { text.append(p); }
    // Begins the value's log line without ending it, so an abort after the type shows on the same
    // line, and one before the type stands alone.
    void OnValueType(std::uint32_t type) override {
        log += "\"" + Show(text) + "\" type " + std::to_string(type) + ": ";
        text.clear();
    }
    void OnValueText(std::u16string_view p) override { text.append(p); }
    void OnValueBytes(const std::uint8_t* b, std::size_t n) override {
        bytes.append(reinterpret_cast<const char*>(b), n);
    }
    void OnValueEnd() override {
        log += Show(text);
        // Each byte brings its own leading space, hence the two spaces after the colon in the
        // expected dword and hex lines.
        for (unsigned char c : bytes) log += " " + std::to_string(c);
        log += "\n";
        text.clear();
        bytes.clear();
    }
    void OnValueAbort() override {
        log += "value aborted\n";
        text.clear();
        bytes.clear();
    }

    static std::string Show(const std::u16string& s) {
        std::string out;
        for (char16_t u : s) {
            if (u >= 0x20 && u < 0x7F)
                out.push_back(static_cast<char>(u));
            else
                out += "<" + std::to_string(u) + ">";
        }
        return out;
    }
};

// block must be at least 1, or the loop would not advance. Small blocks test that state carries
// over between Feed() calls; a small room cuts tokens into more pieces.
std::string Parse(const std::string& input, std::size_t block = 1 << 20,
                  std::size_t room = RegParser::kMaxPieceRoom) {
    Recorder recorder;
    RegParser parser(&recorder, room);
    for (std::size_t at = 0; at < input.size(); at += block) {
        parser.Feed(input.data() + at, std::min(block, input.size() - at));
    }
    parser.Finish();
    return recorder.log;
}

std::string Fixture() { return lexivo::test::ReadSourceFile("assocdump/testdata/system.reg"); }

// In the escape rows, \x00e9 stops after four digits, so z is plain text, while \x4g stops at g.
// In the continued hex row, the lone 7 on the second line is a byte of its own.
TEST(WineRegParserTest, ValueForms) {
    struct Row {
        const char* line;
        const char* events;
    } rows[] = {
        {"@=\"plain\"", "\"\" type 1: plain"},
        {"\"Name\"=\"a\\\\b \\\"q\\\"\"", "\"Name\" type 1: a\\b \"q\""},
        {"@=\"\\x41\\x00e9z\\x4g\"", "\"\" type 1: A<233>z<4>g"},
        {"@=\"\\101\\0\\7x\\n\\q\"", "\"\" type 1: A<0><7>x<10>q"},
        {"@=str(2):\"%Root%\\\\x\"", "\"\" type 2: %Root%\\x"},
        {"@=str(7):\"a\\0b\\0\"", "\"\" type 7: a<0>b<0>"},
        {"\"N\"=dword:0000002a", "\"N\" type 4:  42 0 0 0"},
        {"\"N\"=hex:01,ff,\\\n  7", "\"N\" type 3:  1 255 7"},
        {"\"N\"=hex(2):41,00", "\"N\" type 2:  65 0"},
        {"\"N\"=hex(b):", "\"N\" type 11: "},
        {"\"N\"=\"\"", "\"N\" type 1: "},
        {"\"N\"=\"unterminated", "\"N\" type 1: value aborted"},
        {"\"N\"=bogus:12", "value aborted"},
        {"\"N\"=dword:xyz", "\"N\" type 4: value aborted"},
        {"\"N\" junk", "value aborted"},
        {"[Key\\\\Sub\\] x] 123", "[Key\\Sub] x]"},
        {"[Unclosed", "key aborted"},
        {"#time=1dd92db4a7b1c9e", ""},
        {";; comment", ""},
    };
    for (const Row& row : rows) {
        std::string expected = row.events;
        if (!expected.empty()) expected += "\n";
        // With no line feed in the input, Finish() has to complete the line.
        EXPECT_EQ(Parse(row.line), expected) << row.line;
        EXPECT_EQ(Parse(std::string(row.line) + "\r\n"), expected) << row.line << " with CR LF";
    }
}

// An open string ends at its line feed, so "y" parses normally. The value after the unclosed [B is
// still reported: the parser doesn't tie values to keys and leaves dropping them to the receiver.
TEST(WineRegParserTest, RecoversOnTheNextLine) {
    EXPECT_EQ(Parse("[A]\n\"x\"=\"broken\n\"y\"=\"ok\"\n[B\n\"z\"=\"1\"\n"),
              "[A]\n\"x\" type 1: value aborted\n\"y\" type 1: ok\nkey aborted\n"
              "\"z\" type 1: 1\n");
}

// Property: the events are the same whatever the input blocks and the room.
TEST(WineRegParserTest, SameEventsForAnyBlockAndRoom) {
    // Adds forms where a cut is delicate: escapes in a key, two adjacent \x escapes, hex data
    // continued on a new line, and escaped quotes.
    std::string extra =
        "[K\\\\\\x00e9\\101] 1\n@=\"\\x20ac\\x1\"\n\"h\"=hex(7):61,00,\\\n 62,00,00,00\n"
        "\"d\"=dword:ffffffff\n\"s\"=str(2):\"\\\"x\\\"\"\n";
    // The fixed seed gives the same random splits on each run.
    std::mt19937 random(11);
    for (const std::string& input : {Fixture(), extra}) {
        ASSERT_FALSE(input.empty());
        const std::string whole = Parse(input);
        // Room 1 sends a separate event for each unit or byte, and block 1 cuts the input at each
        // byte, even inside escapes and prefixes. Recorder joins the pieces, so the log must not
        // change.
        for (std::size_t room : {1, 2, 3, 7, 64, 256}) {
            for (std::size_t block : {1, 2, 3, 5, 17, 4096}) {
                ASSERT_EQ(Parse(input, block, room), whole) << block << " " << room;
            }
        }
        // Random split points as well.
        for (int round = 0; round < 50; ++round) {
            Recorder recorder;
            RegParser parser(&recorder, 1 + random() % 256);
            std::size_t at = 0;
            while (at < input.size()) {
                std::size_t n = std::min<std::size_t>(1 + random() % 300, input.size() - at);
                parser.Feed(input.data() + at, n);
                at += n;
            }
            parser.Finish();
            ASSERT_EQ(recorder.log, whole);
        }
    }
}

TEST(WineRegHiveTest, KeysValuesAndOrder) {
    RegHive hive;
    // The sections spell Software\Classes in two ways, which must meet in one key. Blocks of 7
    // bytes split names and data across Feed() calls.
    hive.Load(
        "WINE REGISTRY Version 2\n"
        "[Software\\\\Classes\\\\_under\\\\shell] 1\n"
        "[Software\\\\Classes\\\\beta] 1\n@=\"first\"\n@=\"second\"\n"
        "[SOFTWARE\\\\CLASSES\\\\Alpha] 1\n\"e\"=hex(2):41,00,00,00,42,00\n"
        "\"m\"=str(7):\"a\\0\"\n\"d\"=dword:00000001\n\"s\"=\"x\\0y\"\n",
        7);
    std::uint32_t classes = hive.Find(u"software\\classes");
    ASSERT_NE(classes, RegHive::kNoKey);
    std::vector<std::u16string> names;
    // Unfolded, Alpha (0x41) would come before _under (0x5F); folded, its first unit is 0x61 and
    // it comes after.
    for (std::uint32_t child : hive.At(classes).children) names.push_back(hive.At(child).name);
    // Lower-cased order, as Wine enumerates: "_under" < "alpha" < "beta".
    EXPECT_EQ(names, (std::vector<std::u16string>{u"_under", u"Alpha", u"beta"}));
    EXPECT_NE(hive.Find(u"Software\\Classes\\_UNDER"), RegHive::kNoKey);  // implied parent
    EXPECT_EQ(hive.Find(u"Software\\Classes\\gamma"), RegHive::kNoKey);

    std::u16string text;
    std::uint32_t beta = hive.Find(u"Software\\Classes\\Beta");
    ASSERT_EQ(hive.At(beta).values.size(), 1u);  // a repeated value replaces the first
    ASSERT_TRUE(RegHive::ReadString(*hive.FindValue(beta, u""), &text));
    EXPECT_EQ(text, u"second");

    std::uint32_t alpha = hive.Find(u"Software\\Classes\\alpha");
    // The bytes 41 00 00 00 42 00 are the units A, NUL, B.
    ASSERT_TRUE(RegHive::ReadString(*hive.FindValue(alpha, u"E"), &text));
    EXPECT_EQ(text, u"A");  // up to the first NUL
    ASSERT_TRUE(RegHive::ReadString(*hive.FindValue(alpha, u"s"), &text));
    EXPECT_EQ(text, u"x");
    // Data of type 7 doesn't read as a string even when the file writes it in quotes.
    EXPECT_FALSE(RegHive::ReadString(*hive.FindValue(alpha, u"m"), &text));
    EXPECT_FALSE(RegHive::ReadString(*hive.FindValue(alpha, u"d"), &text));
    EXPECT_EQ(hive.FindValue(alpha, u"none"), nullptr);
}

// What each value form reads as: strings and values without data read as
// strings; data of any other type does not.
TEST(WineRegHiveTest, ReadStringByForm) {
    struct Row {
        const char* line;
        bool isString;
        std::u16string text;
    } rows[] = {
        {"@=\"text\"", true, u"text"},
        {"@=\"\"", true, u""},
        {"@=str(2):\"%x%\"", true, u"%x%"},
        {"@=hex(1):41,00,42,00", true, u"AB"},
        {"@=hex:", true, u""},
        {"@=hex(4):", true, u""},
        {"@=hex(7):", true, u""},
        {"@=str(7):\"\"", true, u""},
        {"@=hex(2):", true, u""},
        {"@=hex:00", false, u""},
        {"@=dword:00000000", false, u""},
        {"@=hex(7):61,00,00,00", false, u""},
        {"@=str(7):\"a\"", false, u""},
    };
    for (const Row& row : rows) {
        RegHive hive;
        hive.Load(std::string("[K] 1\n") + row.line + "\n");
        const auto* value = hive.FindValue(hive.Find(u"K"), u"");
        ASSERT_NE(value, nullptr) << row.line;
        // Starting from other text shows that a value without data really clears the output.
        std::u16string text = u"stale";
        EXPECT_EQ(RegHive::ReadString(*value, &text), row.isString) << row.line;
        if (row.isString) {
            EXPECT_EQ(text, row.text) << row.line;
        }
    }
}

// A key path of depth components, each named name, as the file writes it
// ("\\" between components) and as a lookup takes it ("\").
std::string FileKeyPath(const std::string& name, std::size_t depth) {
    std::string path;
    for (std::size_t i = 0; i < depth; ++i) path += (i ? "\\\\" : "") + name;
    return path;
}
std::u16string LookupPath(const std::u16string& name, std::size_t depth) {
    std::u16string path;
    for (std::size_t i = 0; i < depth; ++i) path += (i ? u"\\" : u"") + name;
    return path;
}

// Keys as deep as Windows allows load; deeper sections are skipped whole
// (no implied parents, their values dropped), and the next section loads.
TEST(WineRegHiveTest, KeysDeeperThanWindowsAllowsAreSkipped) {
    struct Row {
        std::size_t depth;
        // 512 equals MaxKeyDepth and 513 is the first depth skipped. The path of 100000 components
        // also runs over several blocks of the default size.
        bool kept;
    } rows[] = {{1, true}, {511, true}, {512, true}, {513, false}, {100000, false}};
    for (const Row& row : rows) {
        RegHive hive;
        hive.Load("WINE REGISTRY Version 2\n[" + FileKeyPath("d", row.depth) +
                  "] 1\n\"v\"=\"deep\"\n[after] 1\n\"w\"=\"next\"\n");
        std::uint32_t key = hive.Find(LookupPath(u"D", row.depth));
        std::u16string text;
        if (row.kept) {
            ASSERT_NE(key, RegHive::kNoKey) << row.depth;
            ASSERT_EQ(hive.At(key).values.size(), 1u) << row.depth;
            ASSERT_TRUE(RegHive::ReadString(*hive.FindValue(key, u"v"), &text));
            EXPECT_EQ(text, u"deep");
            EXPECT_EQ(hive.KeyCount(), row.depth + 2) << "the root, the chain and [after]";
        } else {
            EXPECT_EQ(key, RegHive::kNoKey) << row.depth;
            // Not even the first level may exist, since depth is counted before keys are made.
            EXPECT_EQ(hive.Find(u"d"), RegHive::kNoKey) << row.depth;
            EXPECT_EQ(hive.KeyCount(), 2u) << row.depth;
        }
        std::uint32_t after = hive.Find(u"after");
        ASSERT_NE(after, RegHive::kNoKey) << row.depth;
        // The skipped section left no current key, so this checks that the next header sets one
        // again.
        ASSERT_EQ(hive.At(after).values.size(), 1u) << row.depth;
        ASSERT_TRUE(RegHive::ReadString(*hive.FindValue(after, u"W"), &text));
        EXPECT_EQ(text, u"next");
    }
}

// Sections of one chain given one level at a time meet the same keys.
TEST(WineRegHiveTest, DeepChainBuiltSectionBySection) {
    std::string file = "WINE REGISTRY Version 2\n";
    // Depths run 1, 74, 147 and on to 1 + 7 * 73 = 512, so the last section just reaches the
    // limit.
    for (std::size_t depth = 1; depth <= 512; depth += 73) {
        // Adding 100000 keeps the number at six digits, which the parser reads as hexadecimal; the
        // test checks only that the value is there.
        file += "[" + FileKeyPath("Level", depth) +
                "] 1\n\"at\"=dword:" + std::to_string(100000 + depth) + "\n";
    }
    RegHive hive;
    hive.Load(file, 5);
    // 1 + 512: a level created twice would raise the count.
    EXPECT_EQ(hive.KeyCount(), 513u);  // the root and every implied level
    for (std::size_t depth = 1; depth <= 512; depth += 73) {
        std::uint32_t key = hive.Find(LookupPath(u"level", depth));
        ASSERT_NE(key, RegHive::kNoKey) << depth;
        EXPECT_EQ(hive.At(key).values.size(), 1u) << depth;
        EXPECT_EQ(hive.At(key).name, u"Level");
    }
}

// Subkeys and values both come in Wine's order: names folded to lower case
// one unit at a time, so the characters between "Z" and "a" come before
// every letter, and a name before its own extensions.
TEST(WineRegHiveTest, WineOrderOfSubkeysAndValues) {
    struct Row {
        std::vector<std::u16string> inFile;
        std::vector<std::u16string> enumerated;
    } rows[] = {
        {{u"bookfile2", u"Book_Type1"}, {u"Book_Type1", u"bookfile2"}},
        {{u".a", u"._x", u".^", u".["}, {u".[", u".^", u"._x", u".a"}},
        {{u"b", u"A", u"_", u"`", u"Z", u"z1", u"[", u"9"},
         {u"9", u"[", u"_", u"`", u"A", u"b", u"Z", u"z1"}},
        {{u"ab", u"A", u"\u00C9t\u00E9", u"ez", u"e"},
         {u"A", u"ab", u"e", u"ez", u"\u00C9t\u00E9"}},
    };
    // Units from 0x80 up get four hex digits, so a letter after them can't be taken into the
    // escape. ASCII goes out as it is, which works because the names here hold no quote, backslash
    // or closing bracket.
    auto escaped = [](const std::u16string& name) {
        std::string out;
        for (char16_t u : name) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%04x", static_cast<unsigned>(u));
            out += u < 0x80 ? std::string(1, static_cast<char>(u)) : std::string(hex);
        }
        return out;
    };
    for (const Row& row : rows) {
        std::string file = "WINE REGISTRY Version 2\n[Values] 1\n";
        for (const auto& name : row.inFile) file += "\"" + escaped(name) + "\"=\"v\"\n";
        // The same names serve as values and as subkeys, so one expected order checks both sorts.
        // Keys itself exists only as an implied parent.
        for (const auto& name : row.inFile) file += "[Keys\\\\" + escaped(name) + "] 1\n";
        RegHive hive;
        hive.Load(file);
        std::vector<std::u16string> keys, values;
        for (std::uint32_t child : hive.At(hive.Find(u"Keys")).children) {
            keys.push_back(hive.At(child).name);
        }
        std::uint32_t holder = hive.Find(u"values");
        for (const auto& value : hive.At(holder).values) {
            values.push_back(value.name);
            // Compares addresses, so it fails if the values were sorted but valueBySlot_ still
            // held their positions from before.
            EXPECT_EQ(hive.FindValue(holder, value.name), &value);
        }
        EXPECT_EQ(keys, row.enumerated) << Recorder::Show(row.inFile.front());
        EXPECT_EQ(values, row.enumerated) << Recorder::Show(row.inFile.front());
    }
}

}  // namespace
