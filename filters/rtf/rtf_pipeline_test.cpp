// The RTF filter's segment pipeline: whatever the shape of the pipeline,
// the host's read sizes and the output room, the text through the four
// exports is byte for byte that of the one-thread block pump, with the same
// per-call contract and the same failing read after the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "filters/testkit/memory_host.h"
#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_test_support.h"
#include "filters/rtf/rtf_pipeline.h"

namespace {

using lexivo::ResultCode;
using lexivo::StreamBlockSize;
using lexivo::kit::PipelineShape;
using lexivo::rtf::pipelineShape;
using lexivo::testkit::MemoryHost;

constexpr ResultCode readFault = 30;  // what the failing reads return

// Sets the filter's pipeline shape for a scope.
class ShapeGuard {
  public:
    explicit ShapeGuard(const PipelineShape& shape) : saved_(pipelineShape()) {
        pipelineShape() = shape;
    }
    ShapeGuard(const ShapeGuard&) = delete;
    ShapeGuard& operator=(const ShapeGuard&) = delete;
    ~ShapeGuard() { pipelineShape() = saved_; }

  private:
    PipelineShape saved_;
};

constexpr PipelineShape oneThread{0, 1, 0, 0};

std::string describe(const PipelineShape& s) {
    return "workers " + std::to_string(s.workers) + ", segments " + std::to_string(s.segmentSize) +
           ", lookback " + std::to_string(s.lookback) + ", threshold " +
           std::to_string(s.threshold);
}

// How the host drives a conversion: the output room of each call and the
// most each ReadSource gives, both lists taken round and round.
struct Io {
    const char* name;
    std::vector<std::uint32_t> rooms;
    std::vector<std::uint32_t> reads;
};

// Read sizes of 1 to 97 bytes in no order, so that the segments of a small
// document end anywhere.
std::vector<std::uint32_t> oddReads(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> reads;
    for (int k = 0; k < 41; ++k) reads.push_back(1 + rng() % 97);
    return reads;
}

struct Outcome {
    std::string text;
    ResultCode code = 0;  // 0, or the failure that ended the reading
    std::string calls;    // the bytes each call gave, as "3 x 50, 1 x 7"
};

// A list of counts as its runs of equal counts: "3 x 50, 1 x 7".
std::string runsOf(const std::vector<std::uint32_t>& counts) {
    std::string runs;
    for (std::size_t k = 0; k < counts.size();) {
        std::size_t n = 1;
        while (k + n < counts.size() && counts[k + n] == counts[k]) n += 1;
        runs += (runs.empty() ? "" : ", ") + std::to_string(n) + " x " + std::to_string(counts[k]);
        k += n;
    }
    return runs;
}

// The text the conversion asks for: the code page's, or UTF-8.
enum class Reading { Bytes, Utf8 };

// One conversion through the exports under the shape given. Every call's
// area is exactly its room; the calls go on until one gives nothing or
// fails. A call may give less than its room only at the end of the text.
Outcome convert(const std::string& doc, const PipelineShape& shape, const Io& io,
                std::uint32_t failReadAt = 0, Reading reading = Reading::Bytes) {
    // A longer lookback than segment would leave the pipeline unmade.
    EXPECT_LE(shape.lookback, shape.segmentSize) << describe(shape);
    const ShapeGuard guard(shape);
    MemoryHost host(doc);
    host.readSizes = io.reads;
    host.failReadAt = failReadAt;
    host.failReadCode = readFault;
    Outcome o;
    EXPECT_EQ(reading == Reading::Utf8 ? CreateFilteredStreamAs(&host.record, lexivo::TextFormUtf8)
                                       : CreateFilteredStream(&host.record),
              0u);
    std::uint32_t largest = 1;
    for (std::uint32_t room : io.rooms) largest = std::max(largest, room);
    std::vector<std::uint8_t> area(largest);
    bool ended = false;  // a call gave less than its room
    std::vector<std::uint32_t> calls;
    for (std::size_t call = 0;; ++call) {
        const std::uint32_t room = io.rooms[call % io.rooms.size()];
        std::uint8_t* const out = area.data() + area.size() - room;
        std::uint32_t produced = 0xDEADBEEFu;
        o.code = ReadFilteredStream(&host.record, out, room, &produced);
        if (produced > room) {
            ADD_FAILURE() << "call " << call << " gave " << produced << " bytes in " << room;
            break;
        }
        EXPECT_FALSE(ended && produced > 0) << "call " << call << " came after a short call";
        o.text.append(reinterpret_cast<const char*>(out), produced);
        calls.push_back(produced);
        if (o.code != 0 || produced == 0) break;
        ended = ended || produced < room;
    }
    o.calls = runsOf(calls);
    EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
    EXPECT_EQ(host.record.FilterState, nullptr);
    EXPECT_EQ(host.sizeCalls, 0u) << "the filter only reads";
    EXPECT_TRUE(host.seeks.empty()) << "the filter only reads";
    EXPECT_EQ(host.badReadRequests, 0u);
    if (failReadAt == 0) {
        EXPECT_FALSE(host.endedEarly());
    }
    return o;
}

using lexivo::rtf::test::withEachWindowCode;

std::uint64_t taken() { return lexivo::rtf::pipelineCounts().takenSoFar(); }

// --- Documents ---------------------------------------------------------------

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LEXIVO_SOURCE_DIR) + "/filters/rtf/testdata/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string times(std::string_view s, std::size_t n) {
    std::string r;
    for (std::size_t k = 0; k < n; ++k) r += s;
    return r;
}

// Paragraphs in groups, as word processors write them.
std::string prose(std::size_t paragraphs) {
    std::string doc =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}\r\n"
        "{\\colortbl;\\red255\\green0\\blue0;}{\\*\\generator Writer 1.0;}\r\n";
    for (std::size_t k = 0; k < paragraphs; ++k) {
        doc += "{\\pard\\ql\\f0\\sa180\\li0\\fi-360 Paragraph " + std::to_string(k) +
               " has {\\b bold} and {\\i italic} words, a caf\\'e9 and o\\u8217'clock, "
               "\\ldblquote quotes\\rdblquote\\tab and a line\\line break.\\par}\r\n";
    }
    return doc + "}";
}

// Groups nested from `from` to `to` levels deep and back, each time with
// text, a discarded group and an escape at the deepest level.
std::string nested(int from, int to) {
    std::string doc;
    for (int depth = from; depth <= to; ++depth) {
        const std::size_t d = static_cast<std::size_t>(depth);
        doc += std::string(d, '{') + "x" + std::to_string(depth) + "{\\fonttbl f{g}}\\'e9 " +
               times("deep text ", d % 7) + std::string(d, '}') + "\\par\r\n";
    }
    return doc;
}

// Text, words and groups in every order.
std::string randomDocument(unsigned seed, std::size_t pieces) {
    static const char* const fragments[] = {"{",
                                            "}",
                                            "{{{{",
                                            "}}}}",
                                            "\\par ",
                                            "\\par",
                                            "\\'e9",
                                            "\\'",
                                            "\\'4{x}1",
                                            "\\bin3 {}\\",
                                            "{\\pict\\bin2 }}x}",
                                            "\\*",
                                            "{\\*\\foo f{g}}",
                                            "{\\fonttbl{\\f0 a;}}",
                                            "\\pict ",
                                            "\\u8217?",
                                            "\\li-720",
                                            "\\fi360x",
                                            "\\{\\}\\\\",
                                            "\\\r\n",
                                            "\r\n",
                                            "\\tab",
                                            "\\line ",
                                            "Hello world ",
                                            "\\qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq ",
                                            "\\f99999999999999999999999 ",
                                            "\xe9\xff"};
    std::mt19937 rng(seed);
    std::string doc;
    for (std::size_t k = 0; k < pieces; ++k) {
        doc += fragments[rng() % std::size(fragments)];
        doc += std::string(rng() % 12, static_cast<char>('a' + k % 3));
    }
    return doc;
}

struct Document {
    const char* name;
    std::string bytes;
};

// Documents of a few kilobytes, each spread over many segments by small
// reads.
const std::vector<Document>& smallDocuments() {
    static const std::vector<Document> docs = [] {
        const std::string pandoc = fixture("harbour-pandoc.rtf");
        const std::string abiword = fixture("harbour-abiword.rtf");
        std::vector<Document> d;
        d.push_back({"pandoc", pandoc});
        d.push_back({"abiword", abiword});
        d.push_back({"prose", prose(12)});
        d.push_back({"nested past the assumed groups", nested(10, 22)});
        d.push_back({"nested past the pool", nested(28, 40)});
        // Deeper than the pool until the last "}" but one, which ends a
        // discarded group only if no level was lost on the way.
        d.push_back({"held past the pool", std::string(36, '{') + prose(4) + std::string(35, '}') +
                                               "\\pict hidden}seen}"});
        // Groups that close, all at once, below where a segment starts.
        std::string closing;
        for (std::size_t depth = 1; depth <= 24; depth += 3) {
            closing += std::string(depth, '{') + times("inside ", 30) + std::string(depth, '}') +
                       "out" + std::to_string(depth);
        }
        d.push_back({"groups closed below the segment", closing});
        // More groups closed at once than a worker assumes, and more than
        // are open: the rest of the document is discarded, unless a level
        // was wrongly kept.
        d.push_back({"groups closed past the top", std::string(24, '{') + times("text ", 60) +
                                                       std::string(30, '}') +
                                                       "\\pict hidden}}}}}}}}after"});
        // A destination opened long before the groups inside it close.
        d.push_back({"inside a discarded group",
                     "{\\fonttbl" + times("{\\f1{\\*\\panose 0}Font{x};}", 40) + "}after" +
                         "{\\*\\xyz " + times("{a}{{b}}c\\par ", 40) + "}seen" + "{a\\pict " +
                         times("{b}", 60) + "}b}c"});
        std::string hex = "{\\pict\\pngblip ";
        for (int k = 0; k < 1500; ++k) hex += "0123456789abcdef"[k * 7 % 16];
        d.push_back({"picture in hex", hex + "}text after{\\*\\shppict{\\pict 89ab}}end"});
        std::string data;
        for (int k = 0; k < 300; ++k) data += "{}\\x "[k % 5];
        d.push_back({"binary runs", "a{\\bin300 " + data + "}b{\\pict\\bin300 " + data + "}c" +
                                        "\\bin0 d\\bin-4 e{\\pict\\bin1 }}f"});
        // An escape open across a group: the "}" gives the escape back.
        d.push_back({"escape across groups",
                     times("x\\'{\\'41" + times("text ", 25) + "}42 y\\'4{z}1", 6)});
        // An escape's first digit, then a group of text, then its second.
        d.push_back(
            {"escape open across a long group", times("a\\'0{" + times("text ", 60) + "}1b", 5)});
        // Groups closed and opened again within a few bytes, where a window
        // takes the braces at once: the levels closed hold what the guess
        // does not, or are more than the true stack holds.
        d.push_back({"groups closed and opened again",
                     times("x\\'{\\'41" + times("text ", 25) + "}42{" + times("more ", 25) + "}{{" +
                               times("text ", 25) + "}}}}{{{{" + times("more ", 25) +
                               "}}}\\pict hidden}seen ",
                           10)});
        d.push_back({"tokens", times("\\par \\li-720\\fi360 \\'e9\\'4\r\n1\\\\\\{\\}\\u8217?\\" +
                                         std::string(34, 'q') + "7 \\f" + std::string(25, '9') +
                                         " \\*\\qq{\\*\\par x}\\tab1z",
                                     20)});
        d.push_back({"unbalanced", times("}}}a{b{c\\pict d}", 20) + times("{e", 40) + "\\fonttbl" +
                                       times("}", 45) + "f"});
        d.push_back({"concatenated", pandoc + abiword + nested(14, 18) + pandoc});
        for (unsigned seed = 1; seed <= 3; ++seed) {
            d.push_back({"random", randomDocument(seed, 300)});
        }
        return d;
    }();
    return docs;
}

// Several blocks of prose, deep groups, destinations and binary data.
const std::string& largeDocument() {
    static const std::string doc = [] {
        std::string d;
        std::string data;
        for (int k = 0; k < 70000; ++k) data += "{}\\ab"[k * 13 % 5];
        while (d.size() < 5 * StreamBlockSize + 777) {
            d += prose(40);
            d += nested(12, 38);
            d += "{\\*\\xyz " + times("{a}{{b}}c\\par ", 300) + "}";
            d += "{\\pict\\bin70000 " + data + "}";
            d += randomDocument(static_cast<unsigned>(d.size()), 200);
        }
        return d;
    }();
    return doc;
}

// --- The text of one thread --------------------------------------------------

TEST(RtfPipeline, SmallSegmentsGiveTheOneThreadText) {
    // Segments of one read and more, with no lookback, a short one and one
    // as long as the segment, from the first call on and after a few reads.
    // Segments of a few bytes, or of one small read, hardly ever reach a
    // window, so they run under the first scan path only: each is handed
    // between threads, which costs most under Wine.
    const PipelineShape shapes[] = {
        {1, 1, 0, 0},          {2, 1, 1, 0},           {3, 1, 0, 150},     {1, 7, 7, 0},
        {3, 5, 3, 0},     {2, 64, 16, 0},     {3, 300, 0, 0},     {1, 300, 300, 1000},
        {4, 1024, 256, 0}, {3, 4096, 4096, 0}, {2, 700, 90, 2000}, {4, 4096, 512, 0}};
    const Io ios[] = {{"odd reads", {StreamBlockSize}, oddReads(1)},
                      {"reads of 1 to 200 bytes, one byte of room", {1}, {1, 2, 3, 61, 97, 200}},
                      {"odd reads and room", {7, 4096, 1, 333}, oddReads(2)}};
    const std::uint64_t before = taken();
    bool firstPath = true;
    withEachWindowCode([&] {
        for (std::size_t d = 0; d < smallDocuments().size(); ++d) {
            const Document& doc = smallDocuments()[d];
            std::vector<Outcome> expected;
            for (const Io& io : ios) expected.push_back(convert(doc.bytes, oneThread, io));
            for (std::size_t s = 0; s < std::size(shapes); ++s) {
                if (shapes[s].segmentSize <= 64 && !firstPath) continue;
                for (std::size_t k = 0; k < 2; ++k) {
                    const std::size_t i = (d + s + k) % std::size(ios);
                    const Outcome o = convert(doc.bytes, shapes[s], ios[i]);
                    EXPECT_EQ(o.code, 0u);
                    EXPECT_EQ(o.text, expected[i].text)
                        << doc.name << "; " << describe(shapes[s]) << "; " << ios[i].name;
                    EXPECT_EQ(o.calls, expected[i].calls)
                        << doc.name << "; " << describe(shapes[s]) << "; " << ios[i].name;
                }
            }
        }
        firstPath = false;
    });
    EXPECT_GT(taken(), before) << "the pipeline ran";
}

TEST(RtfPipeline, SegmentsOfOneByteGiveTheOneThreadText) {
    // One-byte reads: every byte a segment of its own, or a few bytes, so
    // that every token is cut at every place, with lookbacks shorter and
    // longer than a token. The last document's binary data holds a shorter
    // binary run and markup, after fillers of every length. Segments this
    // short are scanned byte by byte whatever the scan path.
    const std::string data = "xy\\bin5 abc\\pict {}\\\\";
    std::string binary;
    for (std::size_t k = 0; k < 12; ++k) {
        binary += "a" + std::string(k, 'x') + "\\bin" + std::to_string(data.size()) + " " + data +
                  " after{\\b b}c\\par ";
    }
    const std::string docs[] = {
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello\\par World\\'e9\\'4{x}1}",
        "a{\\bin4 {}\\x b}c{\\pict\\bin2 }x}after\\bin0 {\\fonttbl x}y\\" + std::string(31, 'q') +
            "12 x\\li-720 \\{\\\\\\}\\\r\n}}a}{\\*\\foo\\par f}{\\*\\par x}" +
            std::string(20, '{') + "\\'\\'41" + std::string(20, '}') + "z",
        binary};
    const PipelineShape shapes[] = {{1, 1, 0, 0},  {2, 1, 1, 0}, {3, 5, 5, 0},
                                    {3, 12, 8, 0}, {2, 9, 9, 0}, {2, 2, 2, 3}};
    const Io io{"one-byte reads", {1, 5, StreamBlockSize}, {1}};
    const std::uint64_t before = taken();
    for (const std::string& doc : docs) {
        const Outcome expected = convert(doc, oneThread, io);
        for (const PipelineShape& shape : shapes) {
            const Outcome o = convert(doc, shape, io);
            EXPECT_EQ(o.text, expected.text) << doc << "; " << describe(shape);
            EXPECT_EQ(o.calls, expected.calls) << doc << "; " << describe(shape);
        }
    }
    EXPECT_GT(taken(), before) << "the pipeline ran";
}

TEST(RtfPipeline, SegmentsOfBlocksGiveTheOneThreadText) {
    const PipelineShape shapes[] = {{1, StreamBlockSize, 0, 0},
                                    {2, StreamBlockSize, 16384, 0},
                                    {3, StreamBlockSize, StreamBlockSize, 2 * StreamBlockSize},
                                    {3, 3 * StreamBlockSize, 1000, StreamBlockSize},
                                    {2, 100000, 65536, 3 * StreamBlockSize},
                                    {3, 16384, 4096, 0}};
    const Io ios[] = {{"whole blocks", {StreamBlockSize}, {}},
                      {"odd reads", {4096}, {65535, 1, 7, 65536}},
                      {"short reads", {777}, {40000, 1000, 3}}};
    withEachWindowCode([&] {
        std::vector<Outcome> expected;
        for (const Io& io : ios) expected.push_back(convert(largeDocument(), oneThread, io));
        for (std::size_t s = 0; s < std::size(shapes); ++s) {
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t i = (s + k) % std::size(ios);
                const Outcome o = convert(largeDocument(), shapes[s], ios[i]);
                EXPECT_EQ(o.text, expected[i].text) << describe(shapes[s]) << "; " << ios[i].name;
                EXPECT_EQ(o.calls, expected[i].calls) << describe(shapes[s]) << "; " << ios[i].name;
            }
        }
    });
}

// --- Guesses taken -----------------------------------------------------------

TEST(RtfPipeline, OrdinaryDocumentsTakeTheWorkersText) {
    // Segments that start in ordinary text, at most a few groups deep, are
    // settled by their lookback: every one but the first is the worker's.
    const std::string doc = prose(3000);
    const std::uint64_t segments = (doc.size() + StreamBlockSize - 1) / StreamBlockSize;
    withEachWindowCode([&] {
        const std::uint64_t before = taken();
        EXPECT_EQ(convert(doc, {3, StreamBlockSize, 16384, 0}, {"", {StreamBlockSize}, {}}).text,
                  convert(doc, oneThread, {"", {StreamBlockSize}, {}}).text);
        EXPECT_EQ(taken() - before, segments - 1);
    });
    // Small ones too, in small segments.
    for (const char* name : {"harbour-pandoc.rtf", "harbour-abiword.rtf"}) {
        const std::uint64_t before = taken();
        convert(fixture(name), {2, 200, 200, 0}, {"", {StreamBlockSize}, oddReads(3)});
        EXPECT_GT(taken() - before, 0u) << name;
    }
}

TEST(RtfPipeline, StacksPastThePoolAreNotGuessed) {
    // The whole document lies deeper than the nodes of the state block:
    // the calling thread scans every segment, to the same text.
    const std::string doc = std::string(40, '{') + prose(30) + std::string(40, '}');
    const Io io{"odd reads", {StreamBlockSize}, oddReads(4)};
    const std::uint64_t before = taken();
    EXPECT_EQ(convert(doc, {2, 300, 300, 200}, io).text, convert(doc, oneThread, io).text);
    EXPECT_EQ(taken(), before);
}

// --- The UTF-8 reading --------------------------------------------------------

// A font table of several pages: \fcharset Cyrillic, Greek, Shift_JIS and
// Symbol, and \cpg 1251.
const char* const fontTable =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times;}"
    "{\\f1\\fswiss\\fcharset204 Arial Cyr;}{\\f2\\fnil\\fcharset161 Greek;}"
    "{\\f3\\fnil\\fcharset128 Mincho;}{\\f4\\ftech\\fcharset2 Symbol;}{\\f5\\fnil\\cpg1251 "
    "Cyr;}}\r\n"
    "{\\colortbl;\\red255\\green0\\blue0;}\\uc1\r\n";

// fontTable, then paragraph(k) for k from 0, and the document's "}".
template <typename Paragraph>
std::string withFontTable(std::size_t paragraphs, Paragraph paragraph) {
    std::string doc = fontTable;
    for (std::size_t k = 0; k < paragraphs; ++k) doc += paragraph(k);
    return doc + "}";
}

// Text in every font of fontTable, in groups and in the outermost group.
std::string codePages(std::size_t paragraphs) {
    return withFontTable(paragraphs, [](std::size_t k) {
        return "{\\pard\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 " + std::to_string(k) +
               " {\\f2 \\'e1\\'e3 \xe1} {\\f3 \\'82\\'a0\\'93\\'fa \x93\xfa} {\\f4 ab\\'b7 "
               "\\u61601?} caf\\'e9 {\\f5 \\'e4\\'ee\\'ec}\\par}\r\n"
               "\\f1 \\'e4\\'ee\\'ec \xe4{\\plain \\'e9}\\'e4 " +
               times("\\'ea\\'ee\\'f8\\'ea\\'e0 ", k % 9) + "\\f0\\par\r\n";
    });
}

// \u with skip counts set in groups and after them, fallbacks of escapes,
// raw bytes and words, surrogate pairs and lone halves.
std::string skipCounts(std::size_t paragraphs) {
    return withFontTable(paragraphs, [](std::size_t k) {
        return "{\\uc2 \\u1087\\'80\\'81 x {\\uc0\\u1088 y} \\u1080?? z}\\u1089?"
               "{\\uc3\\u1090 a\\'e9\\tab b}\\u8212- \\u55357?\\u56832? \\u55357?q "
               "\\u56832?\\uc2 \\u1091\\par\\par" +
               times("plain ", k % 5) + "\\uc1\\u1092\xe9\\par\r\n";
    });
}

// Footnotes and annotations with their marks, field results and
// instructions.
std::string footnotes(std::size_t paragraphs) {
    return withFontTable(paragraphs, [](std::size_t k) {
        return "{\\pard Text " + std::to_string(k) +
               "{\\super\\chftn}{\\*\\footnote\\chftn\\~\\plain\\pard note {\\b bold} " +
               times("words ", k % 7) +
               "\\par}after {\\*\\annotation a note} {\\field{\\*\\fldinst HYPERLINK x}"
               "{\\fldrslt shown}}\\par}\r\n";
    });
}

// Hidden text, in groups and out of them, long enough to hold segment
// edges.
std::string hidden(std::size_t paragraphs) {
    return withFontTable(paragraphs, [](std::size_t k) {
        return "{\\v hidden " + times("{\\b still} hidden ", k % 6) + "\\'e9}shown {\\v0 x}" +
               "\\v at the top " + times("hidden ", k % 11) +
               "\\chftn\\v0 shown{\\v\\u1087?}\\f1 "
               "\\'e4\\plain\\'e4\\par\r\n";
    });
}

// Paragraphs numbered by \pn, with and without list text of their own.
std::string numbered(std::size_t paragraphs) {
    return withFontTable(paragraphs, [](std::size_t k) {
        return k % 5 == 4
                   ? std::string("\\pard plain\\par\r\n")
                   : "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart" + std::to_string(k % 3) +
                         "}item " + std::to_string(k) + "\\par\r\n" +
                         "\\pard{\\pntext 7.\\tab}{\\*\\pn\\pnlvlbody\\pndec}listed\\par\r\n";
    });
}

// The UTF-8 reading's words and bytes in every order.
std::string randomUtf8Document(unsigned seed, std::size_t pieces) {
    static const char* const fragments[] = {"{",
                                            "}",
                                            "{{",
                                            "}}",
                                            "\\par ",
                                            "\\'cf",
                                            "\\'82",
                                            "\\'",
                                            "\xcf\xe0",
                                            "\x82",
                                            "\\u1087?",
                                            "\\u-3913 ",
                                            "\\u55357?",
                                            "\\u56832?",
                                            "\\uc0 ",
                                            "\\uc2 ",
                                            "\\uc1",
                                            "\\f1 ",
                                            "\\f3 ",
                                            "\\f4 ",
                                            "\\plain ",
                                            "\\v ",
                                            "\\v0 ",
                                            "{\\v h}",
                                            "\\chftn ",
                                            "{\\*\\footnote\\chftn n}",
                                            "{\\fonttbl{\\f6\\fcharset161 g;}}",
                                            "\\ansicpg1251 ",
                                            "\\deff1 ",
                                            "\\pndec ",
                                            "\\pnstart2 ",
                                            "{\\pntext 1.}",
                                            "{\\*\\fldinst x}",
                                            "\\emdash",
                                            "\\bin2 ab",
                                            "Hello world ",
                                            "\\u8212-"};
    std::mt19937 rng(seed);
    std::string doc = fontTable;
    for (std::size_t k = 0; k < pieces; ++k) {
        doc += fragments[rng() % std::size(fragments)];
        doc += std::string(rng() % 12, static_cast<char>('a' + k % 3));
    }
    return doc;
}

const std::vector<Document>& utf8Documents() {
    static const std::vector<Document> docs = [] {
        std::vector<Document> d;
        d.push_back({"pandoc", fixture("harbour-pandoc.rtf")});
        d.push_back({"abiword", fixture("harbour-abiword.rtf")});
        d.push_back({"prose", prose(12)});
        d.push_back({"fonts in several pages", codePages(12)});
        d.push_back({"skip counts", skipCounts(12)});
        d.push_back({"footnotes", footnotes(12)});
        // Footnotes that no mark numbers, counted all the same.
        d.push_back({"unmarked footnotes, then a mark", withFontTable(200, [](std::size_t k) {
                         return k < 199 ? "{\\pard a{\\*\\footnote note " + std::to_string(k) +
                                              "}b\\par}\r\n"
                                        : std::string("{\\pard last\\chftn\\par}\r\n");
                     })});
        d.push_back({"hidden text", hidden(12)});
        d.push_back({"numbered paragraphs", numbered(20)});
        d.push_back({"nested past the pool", nested(28, 40)});
        for (unsigned seed = 1; seed <= 3; ++seed) {
            d.push_back({"random", randomUtf8Document(seed, 300)});
        }
        return d;
    }();
    return docs;
}

TEST(RtfPipelineUtf8, SmallSegmentsGiveTheOneThreadText) {
    const PipelineShape shapes[] = {{1, 1, 0, 0},      {2, 1, 1, 0},       {3, 5, 3, 0},
                                    {2, 64, 16, 0},    {3, 300, 0, 0},     {1, 300, 300, 1000},
                                    {4, 1024, 256, 0}, {2, 700, 90, 2000}, {3, 400, 400, 500},
                                    {4, 4096, 512, 0}};
    const Io ios[] = {{"odd reads", {StreamBlockSize}, oddReads(1)},
                      {"reads of 1 to 200 bytes, one byte of room", {1}, {1, 2, 3, 61, 97, 200}},
                      {"odd reads and room", {7, 4096, 1, 333}, oddReads(2)}};
    const std::uint64_t before = taken();
    for (std::size_t d = 0; d < utf8Documents().size(); ++d) {
        const Document& doc = utf8Documents()[d];
        std::vector<Outcome> expected;
        for (const Io& io : ios)
            expected.push_back(convert(doc.bytes, oneThread, io, 0, Reading::Utf8));
        for (std::size_t s = 0; s < std::size(shapes); ++s) {
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t i = (d + s + k) % std::size(ios);
                const Outcome o = convert(doc.bytes, shapes[s], ios[i], 0, Reading::Utf8);
                EXPECT_EQ(o.code, 0u);
                EXPECT_EQ(o.text, expected[i].text)
                    << doc.name << "; " << describe(shapes[s]) << "; " << ios[i].name;
                EXPECT_EQ(o.calls, expected[i].calls)
                    << doc.name << "; " << describe(shapes[s]) << "; " << ios[i].name;
            }
        }
    }
    EXPECT_GT(taken(), before) << "the pipeline ran";
}

TEST(RtfPipelineUtf8, SegmentsOfBlocksGiveTheOneThreadText) {
    std::string doc;
    while (doc.size() < 5 * StreamBlockSize + 777) {
        for (const Document& d : utf8Documents()) doc += d.bytes;
        doc += codePages(200) + footnotes(100) + skipCounts(100) + hidden(100) + numbered(100);
    }
    const PipelineShape shapes[] = {{1, StreamBlockSize, 0, 0},
                                    {2, StreamBlockSize, 16384, StreamBlockSize},
                                    {3, 3 * StreamBlockSize, 1000, StreamBlockSize},
                                    {3, 16384, 4096, 0}};
    const Io ios[] = {{"whole blocks", {StreamBlockSize}, {}},
                      {"odd reads", {4096}, {65535, 1, 7, 65536}},
                      {"short reads", {777}, {40000, 1000, 3}}};
    for (std::size_t i = 0; i < std::size(ios); ++i) {
        const Outcome expected = convert(doc, oneThread, ios[i], 0, Reading::Utf8);
        for (const PipelineShape& shape : shapes) {
            const Outcome o = convert(doc, shape, ios[i], 0, Reading::Utf8);
            EXPECT_EQ(o.text, expected.text) << describe(shape) << "; " << ios[i].name;
            EXPECT_EQ(o.calls, expected.calls) << describe(shape) << "; " << ios[i].name;
        }
    }
}

// Paragraphs as a word processor writes them in the outermost group, in
// code page 1251, as the viewer's benchmark does.
std::string cyrillicProse(std::size_t paragraphs) {
    std::string doc =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\r\n";
    for (std::size_t k = 0; k < paragraphs; ++k) {
        doc += "\\pard\\sa200\\f0\\fs22 " +
               times("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\'ec\\'e8\\'f0 ", 9) +
               (k % 4 != 0 ? "{\\b bold}" : "") + "\\par\r\n";
    }
    return doc + "}";
}

TEST(RtfPipelineUtf8, OrdinaryDocumentsTakeTheWorkersText) {
    // Once the block pump has read the document's header, the segments of
    // ordinary documents are settled by their lookback: every one is the
    // worker's but the first, the last that closes the document included,
    // and but those that write a footnote mark after the count the workers
    // started from has grown.
    struct Case {
        const char* name;
        std::string doc;
        std::uint64_t rescanned;  // segments the calling thread scans besides the first
    };
    const std::string pandoc = fixture("harbour-pandoc.rtf");
    const std::size_t body = pandoc.find("{\\pard");
    std::string pandocs = pandoc.substr(0, body);
    while (pandocs.size() < 40 * StreamBlockSize) {
        pandocs += pandoc.substr(body, pandoc.rfind('}') - body);
    }
    // A footnote in the fourth block and the tenth, where a segment is a
    // block.
    const auto withoutHeader = [](const std::string& doc) {
        return doc.substr(std::strlen(fontTable), doc.size() - std::strlen(fontTable) - 1);
    };
    const std::string paragraphs = withoutHeader(codePages(StreamBlockSize / 280));
    const std::string noted = fontTable + paragraphs + paragraphs + paragraphs +
                              withoutHeader(footnotes(1)) + paragraphs + paragraphs + paragraphs +
                              paragraphs + paragraphs + paragraphs + withoutHeader(footnotes(1)) +
                              paragraphs + paragraphs + paragraphs + "}";
    // A document whose default font is not the one its body sets ends
    // where a block ends, and text follows outside it, in the default font:
    // the segment that ends with the closing brace is the worker's, the
    // one after it the calling thread's.
    std::string ended =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fcharset204 Cyr;}{\\f1\\fcharset161 "
        "Greek;}}\r\n\\f0 ";
    while (ended.size() < 3 * StreamBlockSize - 400) ended += "\\'e4\\'ee\\'ec {\\b b}\\par\r\n";
    ended += std::string(3 * StreamBlockSize - 7 - ended.size(), 'x') + "\\par}\r\n";
    ended += "\\'e1\\'e2 after\\par";
    const Case cases[] = {
        {"a document that ends where a segment does, then text", ended, 1},
        {"Cyrillic paragraphs", cyrillicProse(16000), 0},
        {"pandoc's paragraphs", pandocs + "}\n", 0},
        {"fonts in several pages", codePages(3000), 0},
        {"skip counts", skipCounts(4000), 0},
        {"sparse footnotes", noted, 1},
    };
    // Calls of a small room: the pipeline starts after the first block,
    // with the rest of that block as its first segment (the calling
    // thread's), then a block a segment.
    const PipelineShape shape{3, StreamBlockSize, 16384, StreamBlockSize};
    const Io io{"", {4096}, {}};
    for (const Case& c : cases) {
        const std::uint64_t blocks = (c.doc.size() + StreamBlockSize - 1) / StreamBlockSize;
        const std::uint64_t before = taken();
        EXPECT_EQ(convert(c.doc, shape, io, 0, Reading::Utf8).text,
                  convert(c.doc, oneThread, io, 0, Reading::Utf8).text)
            << c.name;
        EXPECT_EQ(taken() - before, blocks - 1 - c.rescanned) << c.name;
    }
}

// --- The lowest level noted --------------------------------------------------

// A scanner state as a worker sets it up: `depth` open groups of ordinary
// text in the state block's nodes, and the lowest level noted there.
void startAt(lexivo::rtf::RtfStreamState& s, std::uint32_t depth) {
    std::memset(&s, 0, sizeof s);
    lexivo::rtf::initStream(&s);
    ASSERT_EQ(s.poolUsed, 0u);
    for (std::uint32_t level = 0; level < depth; ++level) {
        s.groupPool[level].next = level > 0 ? &s.groupPool[level - 1] : nullptr;
        s.groupPool[level].savedDiscarding = 0;
        s.groupPool[level].savedByteMode = lexivo::rtf::BytesPlain;
    }
    s.poolUsed = depth;
    s.groupTop = depth > 0 ? &s.groupPool[depth - 1] : nullptr;
    s.lowestDepth = depth;
}

TEST(RtfLowestDepth, NeverAboveTheLowestLevelReached) {
    // Brace patterns among text, words, symbols and discarded groups, from
    // every starting depth in the pool; the lowest level is counted brace by
    // brace (a "}" with no group open closes nothing, and levels past the
    // pool stay at its size).
    struct Piece {
        const char* bytes;
        int braces[6];  // +1 for "{", -1 for "}", 0 ends
    };
    static const Piece pieces[] = {
        {"{", {1}},
        {"}", {-1}},
        {"{{{{", {1, 1, 1, 1}},
        {"}}}}", {-1, -1, -1, -1}},
        {"}{", {-1, 1}},
        {"{\\b b}", {1, -1}},
        {"{\\fonttbl{x}}", {1, 1, -1, -1}},
        {"{\\fonttbl{{}}", {1, 1, 1, -1, -1}},
        {"{\\*\\xyz}", {1, -1}},
        {"\\{x\\}\\\\", {}},
        {"\\par ", {}},
        {"\\'e9", {}},
        {"\\li-720 ", {}},
        {"text text text ", {}},
        {"abcdefghijklmnopqrstuvwxyz0123456789", {}},
    };
    std::mt19937 rng(2026);
    std::vector<std::uint8_t> out(StreamBlockSize);
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t start = static_cast<std::uint32_t>(round % 33);
        std::string bytes;
        int depth = static_cast<int>(start);
        int lowest = depth;
        const std::size_t count = 20 + static_cast<std::size_t>(rng() % 300);
        for (std::size_t k = 0; k < count; ++k) {
            const Piece& piece = pieces[rng() % std::size(pieces)];
            bytes += piece.bytes;
            for (int b : piece.braces) {
                if (b == 0) break;
                depth = b > 0 ? depth + 1 : (depth > 0 ? depth - 1 : 0);
                lowest = std::min(lowest, std::min(depth, 32));
            }
        }
        const auto expectNoted = [&](const char* how, auto feed) {
            lexivo::rtf::RtfStreamState s;
            startAt(s, start);
            feed(s);
            EXPECT_LE(s.lowestDepth, static_cast<std::uint32_t>(lowest))
                << how << ", round " << round << ", from " << start << ": " << bytes;
            lexivo::rtf::releaseGroups(&s);
        };
        withEachWindowCode([&] {
            expectNoted("whole blocks", [&](lexivo::rtf::RtfStreamState& s) {
                lexivo::kit::ByteArea text;
                ASSERT_TRUE(lexivo::kit::feedBlocks(
                    s, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text,
                    lexivo::rtf::RtfPipeline::scanInto));
            });
        });
        // With one byte of room no window runs: the byte loop's own.
        expectNoted("byte loop", [&](lexivo::rtf::RtfStreamState& s) {
            std::memcpy(s.inputBlock, bytes.data(), bytes.size());
            s.scanIndex = 0;
            s.lastIndex = static_cast<std::int32_t>(bytes.size()) - 1;
            while (s.scanIndex <= s.lastIndex) {
                lexivo::rtf::RtfPipeline::scanInto(s, 1, out.data());
            }
        });
    }
}

// --- Failing reads and other allocators --------------------------------------

TEST(RtfPipeline, FailingReadComesAfterTheSameText) {
    // Every read fails in turn: in the pump's reads, in the first segment
    // of the pipeline, at the start of a segment, inside one, the last read
    // that gives bytes and the one that finds the end. Each call gives what
    // it gives on one thread, which matters to a host that keeps only the
    // text of the calls that succeed: where the text before the failure
    // fills a call's room (always, with one byte of room), that call
    // succeeds, and the failure comes with the next one.
    const std::string doc = prose(10) + nested(14, 20);
    const Io ios[] = {{"odd reads", {StreamBlockSize, 50}, oddReads(5)},
                      {"odd reads, one byte of room", {1}, oddReads(5)}};
    const PipelineShape shapes[] = {{1, 1, 0, 0}, {2, 150, 40, 300}, {3, 400, 400, 120}};
    MemoryHost count(doc);
    count.readSizes = ios[0].reads;
    lexivo::testkit::convert(count, {StreamBlockSize});
    ASSERT_GT(count.readCalls, 20u);
    for (const Io& io : ios) {
        for (const PipelineShape& shape : shapes) {
            for (std::uint32_t at = 1; at <= count.readCalls; ++at) {
                const Outcome expected = convert(doc, oneThread, io, at);
                const Outcome o = convert(doc, shape, io, at);
                const std::string where =
                    describe(shape) + "; " + io.name + "; read " + std::to_string(at) + " fails";
                EXPECT_EQ(o.code, expected.code) << where;
                EXPECT_EQ(o.text, expected.text) << where;
                EXPECT_EQ(o.calls, expected.calls) << where;
            }
        }
    }
}

class RtfPipelineMemory : public ::testing::Test {
  protected:
    static inline int allocationsLeft = -1;  // -1: unlimited

    static void* limitedAllocate(std::size_t size) {
        if (allocationsLeft == 0) return nullptr;
        if (allocationsLeft > 0) allocationsLeft -= 1;
        return std::malloc(size);
    }

    void SetUp() override {
        saved_ = lexivo::rtf::memoryHooks();
        lexivo::rtf::memoryHooks().allocate = &limitedAllocate;
    }
    void TearDown() override { lexivo::rtf::memoryHooks() = saved_; }

    lexivo::rtf::MemoryHooks saved_{};
};

TEST_F(RtfPipelineMemory, OtherAllocatorGivesTheOneThreadText) {
    // Every group node then comes from the hooks, on the calling thread, in
    // the same order as on one thread, so that even the groups lost where
    // memory runs out are the same.
    const std::string doc = nested(1, 40) + prose(6) + nested(30, 36);
    const Io io{"odd reads", {StreamBlockSize, 3}, oddReads(6)};
    const std::uint64_t before = taken();
    for (const int limit : {-1, 1, 20, 300}) {
        allocationsLeft = limit;
        const Outcome expected = convert(doc, oneThread, io);
        for (const PipelineShape& shape : {PipelineShape{1, 1, 0, 0}, PipelineShape{3, 200, 64, 0},
                                           PipelineShape{2, 500, 500, 700}}) {
            allocationsLeft = limit;
            const Outcome o = convert(doc, shape, io);
            EXPECT_EQ(o.code, expected.code) << describe(shape) << ", limit " << limit;
            EXPECT_EQ(o.text, expected.text) << describe(shape) << ", limit " << limit;
            EXPECT_EQ(o.calls, expected.calls) << describe(shape) << ", limit " << limit;
        }
    }
    EXPECT_EQ(taken(), before) << "the workers guess only with the library's own allocator";
}

// --- Closing early -----------------------------------------------------------

TEST(RtfPipeline, CloseInTheMiddleLeavesNothingBehind) {
    // Closed after a few calls, while workers scan queued segments, some
    // of them past the pool's nodes; the sanitizer build checks that
    // nothing is left allocated, and the test ends, so nothing waits.
    const std::string doc = prose(200) + nested(30, 45) + prose(200);
    const PipelineShape shapes[] = {{1, 1, 0, 0},
                                    {3, 64, 64, 0},
                                    {3, 4096, 1024, 4096},
                                    {2, StreamBlockSize, 16384, 0},
                                    {4, 4096, 1024, 0}};
    for (const PipelineShape& shape : shapes) {
        for (const int calls : {0, 1, 2, 7, 40}) {
            const ShapeGuard guard(shape);
            MemoryHost host(doc);
            host.readSizes = shape.segmentSize < 1000 ? oddReads(7) : std::vector<std::uint32_t>{};
            ASSERT_EQ(CreateFilteredStream(&host.record), 0u);
            std::uint8_t area[500];
            for (int k = 0; k < calls; ++k) {
                std::uint32_t produced = 0;
                ASSERT_EQ(ReadFilteredStream(&host.record, area, sizeof area, &produced), 0u);
                ASSERT_EQ(produced, sizeof area) << describe(shape) << ", call " << k;
            }
            EXPECT_EQ(CloseFilteredStream(&host.record), 0u);
            EXPECT_EQ(host.record.FilterState, nullptr);
        }
    }
}

}  // namespace
