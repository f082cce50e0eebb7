// The HTML filter on several threads: wherever the source ends or a read
// fails, and for every pipeline shape, output room and host read size, the
// same text in the same calls as the one-thread scan; guesses taken on
// ordinary pages and refused where the head never ends; the pipeline only
// once the threshold's bytes are read; and conversions closed while their
// workers are busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filters/html/html_pipeline.h"
#include "filters/testkit/memory_host.h"
#include "filters/testkit/utf8_check.h"

namespace lexivo::html {
namespace {

using testkit::MemoryHost;

// Sets the filter's pipeline shape for one scope.
class ShapeGuard {
  public:
    explicit ShapeGuard(const kit::PipelineShape& shape) : saved_(pipelineShape()) {
        pipelineShape() = shape;
    }
    ShapeGuard(const ShapeGuard&) = delete;
    ShapeGuard& operator=(const ShapeGuard&) = delete;
    ~ShapeGuard() { pipelineShape() = saved_; }

  private:
    const kit::PipelineShape saved_;
};

constexpr kit::PipelineShape oneThread{0, StreamBlockSize, 0, 0};

kit::PipelineShape shape(std::uint32_t workers, std::uint32_t segment, std::uint32_t lookback,
                         std::uint64_t threshold = 0) {
    return kit::PipelineShape{workers, segment, lookback, threshold};
}

std::string describe(const kit::PipelineShape& s) {
    std::ostringstream o;
    o << s.workers << " workers, segments of " << s.segmentSize << ", lookback " << s.lookback
      << ", threshold " << s.threshold;
    return o.str();
}

// One ReadFilteredStream call as the host saw it.
struct Call {
    ResultCode result;
    std::uint32_t produced;
    bool operator==(const Call& o) const { return result == o.result && produced == o.produced; }
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "{" << c.result << ", " << c.produced << "}";
}

struct Outcome {
    std::string text;  // of every call, a failing call's too
    std::vector<Call> calls;
    std::uint32_t readCalls = 0;  // ReadSource calls the host saw
    std::uint32_t oddReads = 0;   // of those, asking for anything but one whole block
    std::uint64_t taken = 0;      // segments whose worker's text was taken
    std::uint64_t pipelines = 0;  // pipelines started
};

struct Host {
    std::vector<std::uint32_t> readSizes;  // empty: as many bytes as asked
    std::uint32_t failReadAt = 0;          // the ReadSource call that fails, from 1
    std::uint32_t callsBeforeClose = 0;    // 0: read until the end or a failure
    std::uint32_t form = TextFormCodePage;  // the text asked for
};

constexpr ResultCode failCode = 1117;  // ERROR_IO_DEVICE

// Creates, reads with rooms[i % n] bytes on call i until a call produces
// nothing or fails, and closes, under the given shape. Each call's area ends
// where its room does, so a write past the room is caught by the sanitizers.
Outcome convert(const std::string& page, const kit::PipelineShape& s,
                const std::vector<std::uint32_t>& rooms, const Host& how = {}) {
    const ShapeGuard guard(s);
    MemoryHost host(page);
    host.readSizes = how.readSizes;
    host.failReadAt = how.failReadAt;
    host.failReadCode = failCode;
    Outcome run;
    const std::uint64_t takenBefore = pipelineCounts().takenSoFar();
    const std::uint64_t pipelinesBefore = pipelineCounts().startedSoFar();
    FilteredStream* stream = host.stream();
    EXPECT_EQ(CreateFilteredStreamAs(stream, how.form), 0u);
    std::uint32_t largest = 1;
    for (std::uint32_t room : rooms) largest = std::max(largest, room);
    std::vector<std::uint8_t> area(largest);
    for (;;) {
        if (how.callsBeforeClose != 0 && run.calls.size() == how.callsBeforeClose) break;
        const std::uint32_t room = rooms[run.calls.size() % rooms.size()];
        std::uint8_t* const out = area.data() + area.size() - room;
        std::uint32_t produced = 0xDEADBEEFu;
        const ResultCode rc = ReadFilteredStream(stream, out, room, &produced);
        if (produced > room) {
            ADD_FAILURE() << "call " << run.calls.size() << " claims " << produced
                          << " bytes in a room of " << room;
            break;
        }
        run.calls.push_back({rc, produced});
        run.text.append(reinterpret_cast<const char*>(out), produced);
        if (rc != 0 || produced == 0) break;
    }
    EXPECT_EQ(CloseFilteredStream(stream), 0u);
    run.readCalls = host.readCalls;
    run.oddReads = host.badReadRequests;
    run.taken = pipelineCounts().takenSoFar() - takenBefore;
    run.pipelines = pipelineCounts().startedSoFar() - pipelinesBefore;
    return run;
}

// ---------------------------------------------------------------------------
// The end of the source

// The source ends inside a segment, at its edge or just after, or before
// anything is read; the last segment's text then ends the conversion.
TEST(PipelineEnd, SourceEndingAnywhereGivesTheOneThreadTextAndCalls) {
    std::string whole;
    while (whole.size() < 2600) whole += "<p>Some words &amp; a <b>tag</b>.</p>\n";
    for (std::size_t size : {0, 1, 999, 1000, 1001, 2000, 2500}) {
        const std::string page = whole.substr(0, size);
        for (const std::vector<std::uint32_t>& rooms :
             {std::vector<std::uint32_t>{StreamBlockSize}, {100, 7}}) {
            const Outcome alone = convert(page, oneThread, rooms);
            for (const kit::PipelineShape& s : {shape(1, 1000, 100), shape(3, 1000, 1000)}) {
                const Outcome pipelined = convert(page, s, rooms);
                EXPECT_EQ(pipelined.text, alone.text) << size << " bytes, " << describe(s);
                EXPECT_EQ(pipelined.calls, alone.calls) << size << " bytes, " << describe(s);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// A read failure after a full room

// A read fails just after text that fills the call's room: that call
// returns its text, and the next one the failure.
TEST(PipelineReadFailure, FailureAfterAFullRoomComesWithTheNextCall) {
    const std::string page(3 * StreamBlockSize, 'a');  // one byte of text per byte
    Host how;
    how.failReadAt = 2;  // the second block of the first segment
    const std::vector<Call> expected = {{0, StreamBlockSize}, {failCode, 0}};
    EXPECT_EQ(convert(page, oneThread, {StreamBlockSize}, how).calls, expected);
    EXPECT_EQ(convert(page, shape(1, 2 * StreamBlockSize, 0), {StreamBlockSize}, how).calls,
              expected);
}

// ---------------------------------------------------------------------------
// Reads

// Segments of any size ask the host for whole blocks only, as one thread
// does, also where the host gives fewer bytes than asked and at the end:
// the same reads, one for one.
TEST(PipelineReads, SegmentsAskForWholeBlocks) {
    std::string page;
    while (page.size() < 3 * StreamBlockSize + 100) page += "<p>Words &amp; <b>tags</b>.\n";
    const std::vector<std::uint32_t> hostReads[] = {{}, {1, StreamBlockSize, 4000, 13}};
    for (const std::vector<std::uint32_t>& reads : hostReads) {
        const Host how{reads};
        const Outcome alone = convert(page, oneThread, {StreamBlockSize}, how);
        for (const kit::PipelineShape& s :
             {shape(1, StreamBlockSize, 16384), shape(3, 2 * StreamBlockSize, StreamBlockSize),
              shape(2, 1000, 100)}) {
            const Outcome pipelined = convert(page, s, {StreamBlockSize}, how);
            SCOPED_TRACE(describe(s) + (reads.empty() ? ", whole reads" : ", short reads"));
            EXPECT_EQ(pipelined.oddReads, 0u);
            EXPECT_EQ(pipelined.readCalls, alone.readCalls);
            EXPECT_EQ(pipelined.text, alone.text);
        }
    }
}

// ---------------------------------------------------------------------------
// What every host may count on: a call comes back with less than its room
// only at the end of the text (and then the next call gives nothing, or
// fails if its read does) or with a failure, and a failure never comes with
// a full room, whose text the host would otherwise drop with the failing
// call.
void expectCallContract(const Outcome& run, const std::vector<std::uint32_t>& rooms) {
    ASSERT_FALSE(run.calls.empty());
    const std::size_t n = run.calls.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Call& c = run.calls[i];
        EXPECT_EQ(c.result, 0u) << "call " << i;
        if (c.produced < rooms[i % rooms.size()]) {
            EXPECT_EQ(i + 2, n) << "call " << i << " came back early";
            EXPECT_EQ(run.calls.back().produced, 0u);
        }
    }
    const Call& last = run.calls.back();
    if (last.result != 0) {
        EXPECT_LT(last.produced, rooms[(n - 1) % rooms.size()]) << "a failure with a full room";
    } else {
        EXPECT_EQ(last.produced, 0u);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(std::string(LEXIVO_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------------------
// Pages: real ones, and generated ones that put every kind of state at the
// segment edges. Each generated page comes small (for segments down to one
// byte) and large (for segments of several blocks).

std::string repeatUntil(std::size_t size, const std::function<std::string(std::size_t)>& piece) {
    std::string page;
    for (std::size_t i = 0; page.size() < size; ++i) page += piece(i);
    return page;
}

// A head, then a script long enough to cross many segments, holding what
// would be markup outside it.
std::string longScript(std::size_t size) {
    std::string page =
        "<HTML><HEAD><TITLE>Script page</TITLE>\n<SCRIPT type=\"text/javascript\">\n";
    page += repeatUntil(size, [](std::size_t i) {
        return "if (a<b && c>d) { s = \"</P><B>&amp;</B>\"; } // <!-- " + std::to_string(i) +
               " </SCRIPTX> <\n";
    });
    page += "</SCRIPT></HEAD><BODY><P>after the script &amp; done</BODY></HTML>\n";
    return page;
}

// Comments of growing length between short paragraphs, with dashes and
// ">" inside them.
std::string longComments(std::size_t size) {
    std::string page = "<html><head><title>Comments</title></head><body>\n";
    page += repeatUntil(size, [size](std::size_t i) {
        std::string c = "<p>before " + std::to_string(i) + "<!-- -> - -- x ";
        c.append((i * 997) % (size / 3 + 1), i % 2 ? '-' : 'c');
        return c + " --->after\n";
    });
    return page + "</body></html>";
}

// Entities and tags of every kind in a unit whose length changes, so that
// across the page each of their bytes meets a segment edge.
std::string splitEntitiesAndTags(std::size_t size) {
    static const char* const units[] = {
        "&amp;", "&#65;", "&#x41;", "&#$42;", "&eacute;",    "&unknown;", "&lt",
        "& ",    "<b>",   "</B>",   "<BR>",   "<p class=x>", "<>",        "<!DOCTYPE x>",
        "<!-->", "word ", "a<b",    "&&",     "\r\n",        "  \t ",
    };
    std::string page = "<HEAD><TITLE>&lt;Units&gt;</TITLE></HEAD><BODY>";
    page += repeatUntil(size, [](std::size_t i) {
        std::string u = units[i % std::size(units)];
        u.append(i % 7, 'x');
        return u;
    });
    return page;
}

// Tags that hold a "<" before the name of a block, script or body tag: a
// worker whose lookback starts after the outer "<" takes the inner one for
// a tag of its own, in the same state but with other tag text.
std::string markupInsideTags(std::size_t size) {
    std::string page = "<html><head><title>Inside</title><meta x=\"<BODY>\"></head><body>";
    page += repeatUntil(size, [](std::size_t i) {
        static const char* const inner[] = {"<P", "<SCRIPT", "<BR", "<HEAD", "<TITLE"};
        return "word <a title='" + std::string(i % 41, 'y') + " " + inner[i % 5] + "'>text " +
               std::to_string(i) + "\n";
    });
    return page;
}

// No head or body tag: the head never ends, so no worker's guess is right
// after the first segment.
std::string noHeadOrBody(std::size_t size) {
    return repeatUntil(size, [](std::size_t i) {
        return "<p>Paragraph " + std::to_string(i) + " &amp; its <i>words</i>.</p>\n";
    });
}

std::string textOnly(std::size_t size) {
    return repeatUntil(size, [](std::size_t i) {
        return "Plain text line " + std::to_string(i) + " with  doubled  spaces\r\n";
    });
}

// A head that crosses segments (hidden text, meta tags, a long title), then
// a body; tags and entity names longer than their 255-byte fields.
std::string longHeadAndNames(std::size_t size) {
    std::string page = "<html><head>hidden head text <meta name=x content=\"" +
                       std::string(size / 4, 'm') + "\"><title>" + std::string(size / 8, 't') +
                       "</title>hidden again</head><body>\n";
    page += repeatUntil(size, [](std::size_t i) {
        return "<a href=\"" + std::string(50 + i % 250, 'h') + "\">link</a> &" +
               std::string(240 + i % 40, 'e') + "; <" + std::string(300, 'T') + ">\n";
    });
    return page;
}

// An ordinary page: head, body, paragraphs, lists, tables and links.
std::string ordinaryPage(std::size_t size) {
    std::string page =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>An ordinary "
        "page</title>\n<style>p { margin: 0 }</style>\n</head>\n<body>\n<h1>Heading</h1>\n";
    page += repeatUntil(size, [](std::size_t i) {
        const std::string n = std::to_string(i);
        return "<p>Paragraph " + n + " has <a href=\"#s" + n + "\">a link</a>, <b>bold</b> and " +
               "&quot;quoted&quot; words &mdash; and a list:</p>\n<ul><li>one</li><li>two " + n +
               "</li></ul>\n<table><tr><td>cell</td><td>" + n + "</td></tr></table>\n";
    });
    return page + "</body>\n</html>\n";
}

struct Page {
    std::string name;
    std::string bytes;
    std::uint32_t form = TextFormCodePage;  // the text read from it
};

void PrintTo(const Page& p, std::ostream* os) { *os << p.name; }

std::vector<Page> pages() {
    std::vector<Page> all = {
        {"ExpatReference", readFile("filters/html/testdata/expat_reference.html")},
        {"ZlibUsage", readFile("samples/tagsieve-zlib-usage.htm")},
        {"PandocPage", readFile("samples/tagsieve-pandoc-page.html")},
        {"Empty", ""},
        {"OneByte", "x"},
    };
    const struct {
        const char* name;
        std::string (*make)(std::size_t);
    } generated[] = {
        {"LongScript", longScript},
        {"LongComments", longComments},
        {"SplitEntitiesAndTags", splitEntitiesAndTags},
        {"MarkupInsideTags", markupInsideTags},
        {"NoHeadOrBody", noHeadOrBody},
        {"TextOnly", textOnly},
        {"LongHeadAndNames", longHeadAndNames},
        {"Ordinary", ordinaryPage},
    };
    for (const auto& g : generated) {
        all.push_back({std::string(g.name) + "Small", g.make(800)});
        all.push_back({std::string(g.name) + "Large", g.make(3 * StreamBlockSize + 4321)});
    }
    return all;
}

// Shapes from one-byte segments to several blocks, segments that are no
// multiple of a block, no lookback, a short one and one of a whole segment.
const kit::PipelineShape shapes[] = {
    shape(1, 1, 0),
    shape(2, 1, 1),
    shape(3, 7, 3),
    shape(4, 50, 20),
    shape(1, 100, 100),
    shape(2, 333, 16),
    shape(3, 4096, 512),
    shape(1, 4096, 0),
    shape(2, StreamBlockSize, 16384),
    shape(4, StreamBlockSize, 16384),
    shape(3, StreamBlockSize + 1000, StreamBlockSize + 1000),
    shape(2, 2 * StreamBlockSize, 100),
    shape(1, 3 * StreamBlockSize - 1, 0),
};

// Room per call and host read sizes: the host's own, and odd ones.
const struct {
    std::vector<std::uint32_t> rooms;
    std::vector<std::uint32_t> readSizes;
} hostings[] = {
    {{StreamBlockSize}, {}},
    {{1, 7, StreamBlockSize, 300}, {}},
    {{StreamBlockSize, 999}, {1, StreamBlockSize, 4000, 13}},
};

// More segments than this in one conversion only slow the table down: the
// one-byte segments run on the small pages.
constexpr std::size_t mostSegments = 2000;

// Every shape and hosting gives the one-thread text and calls, in the form asked for.
void expectOneThreadText(const std::string& page, std::uint32_t form) {
    for (const auto& hosting : hostings) {
        Host how{hosting.readSizes};
        how.form = form;
        const Outcome alone = convert(page, oneThread, hosting.rooms, how);
        expectCallContract(alone, hosting.rooms);
        EXPECT_EQ(alone.taken, 0u);
        for (const kit::PipelineShape& s : shapes) {
            if (page.size() / s.segmentSize > mostSegments) continue;
            const Outcome pipelined = convert(page, s, hosting.rooms, how);
            SCOPED_TRACE(describe(s));
            // The UTF-8 reading goes on on the pipeline from the call after
            // the one that found the page's set: never on a page that one
            // call takes whole.
            const bool oneCall = form == TextFormUtf8 && alone.calls.size() == 1;
            EXPECT_EQ(pipelined.pipelines, oneCall ? 0u : 1u);
            ASSERT_EQ(pipelined.text, alone.text);
            ASSERT_EQ(pipelined.calls, alone.calls);
            EXPECT_EQ(pipelined.oddReads, 0u);
        }
    }
}

class PipelineText : public ::testing::TestWithParam<Page> {};

TEST_P(PipelineText, SameTextAndCallsAsOneThread) {
    expectOneThreadText(GetParam().bytes, TextFormCodePage);
}

INSTANTIATE_TEST_SUITE_P(Html, PipelineText, ::testing::ValuesIn(pages()),
                         [](const ::testing::TestParamInfo<Page>& info) {
                             return info.param.name;
                         });

// Random pages from a vocabulary of markup pieces, through random shapes,
// rooms and read sizes.
TEST(PipelineProperty, SameTextWhateverShapeRoomAndBlockSizes) {
    static const char* const vocabulary[] = {
        "word ",  "x",        "\r\n",    "  ",       "<P>",    "</P>",     "<b>",       "<BR>",
        "<HEAD>", "</HEAD>",  "<TITLE>", "</TITLE>", "<BODY>", "<SCRIPT>", "</SCRIPT>", "<",
        ">",      "<!--",     "-->",     "-",        "<!",     "<!-",      "&",         "&amp;",
        "&#65;",  "&eacute;", "&lt",     "a<b",      "#",      ";",        "&#$4",      "<>",
    };
    std::mt19937 rng(20261224);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int round = 0; round < 50; ++round) {
        std::string page;
        const std::uint32_t pieces = below(300);
        for (std::uint32_t i = 0; i < pieces; ++i) {
            if (below(20) == 0) {
                page.append(50 + below(400), "a-<&"[below(4)]);  // a long run
            } else {
                page += vocabulary[below(std::size(vocabulary))];
            }
        }
        const std::uint32_t segment = 1 + below(64);
        const kit::PipelineShape s =
            shape(1 + below(3), segment, below(2) ? below(segment + 1) : segment);
        const std::vector<std::uint32_t> rooms = {1 + below(100), 1 + below(5000)};
        const Host how{{1 + below(50), 1 + below(3000), StreamBlockSize}};
        const Outcome alone = convert(page, oneThread, rooms, how);
        const Outcome pipelined = convert(page, s, rooms, how);
        ASSERT_EQ(pipelined.text, alone.text) << "round " << round << ", " << describe(s);
        ASSERT_EQ(pipelined.calls, alone.calls) << "round " << round << ", " << describe(s);
    }
}

// ---------------------------------------------------------------------------
// Guesses

TEST(PipelineGuess, OrdinaryPagesTakeMostWorkersText) {
    const struct {
        const char* name;
        std::string page;
        kit::PipelineShape shape;
    } cases[] = {
        {"ExpatReference", readFile("filters/html/testdata/expat_reference.html"),
         shape(3, 4096, 1024)},
        {"Ordinary", ordinaryPage(4 * StreamBlockSize), shape(2, StreamBlockSize, 16384)},
        {"OrdinaryShortLookback", ordinaryPage(StreamBlockSize), shape(3, 1000, 200)},
    };
    for (const auto& c : cases) {
        // Reads of a segment's size each, so that segments are no longer
        // than their size; the first ones are smaller still.
        const Host how{{std::min(c.shape.segmentSize, StreamBlockSize)}};
        const std::uint64_t segments = (c.page.size() + c.shape.segmentSize) / c.shape.segmentSize;
        const Outcome pipelined = convert(c.page, c.shape, {StreamBlockSize}, how);
        EXPECT_EQ(pipelined.text, convert(c.page, oneThread, {StreamBlockSize}, how).text)
            << c.name;
        EXPECT_GT(pipelined.taken * 2, segments)
            << c.name << ": " << pipelined.taken << " of " << segments << " segments";
    }
}

// The calling thread scans the first segment itself, from the true state;
// every later one starts in a head the workers take for ended.
TEST(PipelineGuess, HeadThatNeverEndsRescansEverySegment) {
    const std::string page = noHeadOrBody(2 * StreamBlockSize);
    const Outcome alone = convert(page, oneThread, {StreamBlockSize});
    for (const kit::PipelineShape& s : {shape(1, 4096, 4096), shape(3, StreamBlockSize, 16384)}) {
        const Outcome pipelined = convert(page, s, {StreamBlockSize}, Host{{4096}});
        EXPECT_EQ(pipelined.taken, 0u) << describe(s);
        EXPECT_EQ(pipelined.text, alone.text) << describe(s);
    }
}

// ---------------------------------------------------------------------------
// Read failures

// The read sizes under which the one-thread scan asks for the same bytes on
// each call as the pipeline: its segments' blocks, the end of each segment a
// shorter one.
std::vector<std::uint32_t> segmentReads(std::uint32_t segment) {
    std::vector<std::uint32_t> reads(segment / StreamBlockSize, StreamBlockSize);
    if (segment % StreamBlockSize != 0) reads.push_back(segment % StreamBlockSize);
    return reads;
}

class PipelineFailingPage : public ::testing::TestWithParam<Page> {};

TEST_P(PipelineFailingPage, SameTextCallsAndCodeAsOneThread) {
    const Page& p = GetParam();
    const kit::PipelineShape failShapes[] = {
        shape(1, StreamBlockSize, 16384),
        shape(3, 2 * StreamBlockSize, 0),
        shape(2, 3 * StreamBlockSize, 3 * StreamBlockSize),
        shape(2, StreamBlockSize + 1000, 500),
        shape(3, 4096, 100),
    };
    const std::vector<std::uint32_t> roomings[] = {{StreamBlockSize}, {1000, 65000, 1}};
    for (const kit::PipelineShape& s : failShapes) {
        for (const auto& rooms : roomings) {
            Host how{segmentReads(s.segmentSize)};
            how.form = p.form;
            const std::uint32_t reads = convert(p.bytes, oneThread, rooms, how).readCalls;
            // The first read; the last of the first segment and the first of
            // the next; reads in the middle; and the last three: the last
            // bytes, the end, and a call's read after the end.
            const std::uint32_t perSegment = static_cast<std::uint32_t>(how.readSizes.size());
            for (std::uint32_t at : {1u, perSegment, perSegment + 1, reads / 2, reads / 2 + 1,
                                     reads - 2, reads - 1, reads}) {
                if (at == 0 || at > reads) continue;
                how.failReadAt = at;
                const Outcome alone = convert(p.bytes, oneThread, rooms, how);
                const Outcome pipelined = convert(p.bytes, s, rooms, how);
                SCOPED_TRACE(describe(s) + ", read " + std::to_string(at) + " of " +
                             std::to_string(reads) + " fails, first room " +
                             std::to_string(rooms[0]));
                ASSERT_EQ(alone.calls.back().result, failCode);
                expectCallContract(alone, rooms);
                expectCallContract(pipelined, rooms);
                ASSERT_EQ(pipelined.text, alone.text);
                ASSERT_EQ(pipelined.calls, alone.calls);
                EXPECT_EQ(pipelined.readCalls, at);  // nothing is read after the failure
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Html, PipelineFailingPage,
    ::testing::Values(Page{"ExpatReference",
                           readFile("filters/html/testdata/expat_reference.html")},
                      Page{"Ordinary", ordinaryPage(2 * StreamBlockSize + 77)},
                      Page{"TextOnly", std::string(4 * StreamBlockSize, 'a')},
                      Page{"LongComments", longComments(3 * StreamBlockSize)}),
    [](const ::testing::TestParamInfo<Page>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// When the pipeline is used

// A conversion starts on the calling thread alone and goes on through the
// pipeline once the threshold's bytes have been read; the filter never asks
// the host for the source's size, nor seeks.
TEST(PipelineChoice, StartsOnceTheThresholdIsRead) {
    const std::string page = ordinaryPage(8 * StreamBlockSize);
    const std::uint64_t size = page.size();
    const struct {
        const char* name;
        std::uint64_t threshold;
        bool pipelined;
    } cases[] = {
        {"FromTheStart", 0, true},
        {"AfterTwoBlocks", 2 * StreamBlockSize, true},
        {"AfterHalf", size / 2, true},
        {"ThresholdAtTheSize", size, false},
        {"ThresholdBeyond32Bits", std::uint64_t{1} << 33, false},
    };
    const Host how{{4096}};
    const Outcome alone = convert(page, oneThread, {StreamBlockSize}, how);
    for (const auto& c : cases) {
        const Outcome pipelined =
            convert(page, shape(2, 4096, 512, c.threshold), {StreamBlockSize}, how);
        EXPECT_EQ(pipelined.text, alone.text) << c.name;
        EXPECT_EQ(pipelined.calls, alone.calls) << c.name;
        EXPECT_EQ(pipelined.taken > 0, c.pipelined) << c.name;
    }
    const ShapeGuard guard(shape(2, 4096, 512));
    MemoryHost host(page);
    host.readSizes = how.readSizes;
    host.record.GetSourceSize = nullptr;
    host.record.SeekSource = nullptr;
    const testkit::Conversion conversion = testkit::convert(host);
    EXPECT_EQ(conversion.readResult, 0u);
    EXPECT_EQ(conversion.text, alone.text);
    EXPECT_EQ(host.sizeCalls, 0u);
}

// ---------------------------------------------------------------------------
// Closing early

TEST(PipelineClose, WhileWorkersAreBusyEndsCleanly) {
    const std::string page = ordinaryPage(8 * StreamBlockSize);
    const struct {
        kit::PipelineShape shape;
        std::uint32_t calls;
        std::uint32_t room;
    } cases[] = {
        {shape(3, 4096, 512), 1, 1},
        {shape(3, 1000, 1000), 3, 100},
        {shape(1, StreamBlockSize, 16384), 1, StreamBlockSize},
        {shape(2, 2 * StreamBlockSize, 0), 2, StreamBlockSize},
        {shape(3, 100, 10), 50, 7},
        {shape(4, 4096, 512), 2, 1000},
        {shape(4, 4096, 512), 1, 1},
    };
    const std::string alone = convert(page, oneThread, {StreamBlockSize}).text;
    for (const auto& c : cases) {
        Host how;
        how.callsBeforeClose = c.calls;
        const Outcome part = convert(page, c.shape, {c.room}, how);
        ASSERT_EQ(part.calls.size(), c.calls) << describe(c.shape);
        EXPECT_EQ(part.text, alone.substr(0, part.text.size())) << describe(c.shape);
        EXPECT_EQ(part.text.size(), std::size_t{c.calls} * c.room) << describe(c.shape);
    }
}

// Creating and closing, with or without a read, any number of times.
TEST(PipelineClose, ManyConversionsInARow) {
    const std::string page = longScript(20000);
    const std::string alone = convert(page, oneThread, {StreamBlockSize}).text;
    for (std::uint32_t i = 0; i < 40; ++i) {
        Host how;
        how.callsBeforeClose = i % 3;  // 0: to the end
        const std::uint32_t segment = 100 + i * 997;
        const Outcome run =
            convert(page, shape(1 + i % 3, segment, i * 13 % segment), {1 + i * 31}, how);
        EXPECT_EQ(run.text, alone.substr(0, run.text.size())) << i;
        if (how.callsBeforeClose == 0) {
            EXPECT_EQ(run.text, alone) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The UTF-8 reading: pages in the sets it decodes, whose characters and
// references the segment edges cut anywhere.

// The UTF-16 form of UTF-8 text, with its byte-order mark.
std::string utf16(const std::string& utf8, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    const auto put = [&out, little](std::uint32_t unit) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t c = n == 1 ? b : b & (0x7Fu >> n);
        for (std::size_t k = 1; k < n; ++k) c = c << 6 | (utf8[i + k] & 0x3F);
        i += n;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// A page whose body repeats `words` (in the page's own bytes) among the
// markup the UTF-8 reading treats on its own: references above 255,
// numbered and nested lists, inline tags, a title.
std::string pageIn(const std::string& label, const std::string& words, std::size_t size) {
    std::string page = "<!DOCTYPE html>\n<html><head>";
    if (!label.empty()) page += "<meta charset=\"" + label + "\">";
    page += "<title>T " + words + "</title></head><body>\n";
    page += repeatUntil(size, [&words](std::size_t i) {
        const std::string n = std::to_string(i);
        std::string piece = "<p>" + words + " " + n + " &#1087;&#x440;&#1080; &hellip; &mdash;" +
                            " &#128512; &#150; &copy" + n + " <b>" + words + "</b>" + words +
                            "</p>\n";
        if (i % 7 == 0) piece += "<ol start=\"" + n + "\"><li>" + words + "<ul><li>x</li></ul>";
        if (i % 7 == 3) piece += "</li><li>" + words + "</li></ol>\n";
        if (i % 5 == 1) piece += "<ol><li>" + n + "</li><li>" + words + "</li></ol>";
        return piece;
    });
    return page + "</body></html>\n";
}

const char cyrillicUtf8[] =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC "
    "\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80 caf\xC3\xA9";
// "Привет мир ёж" in Windows-1251.
const char cyrillic1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0 \xB8\xE6";
// Kanji, kana with 0x5C trail bytes, half-width katakana, in Shift_JIS.
const char japaneseShiftJis[] = "\x93\xFA\x96\x7B\x8C\xEA \x83\x5C\x95\x5C\x94\x5C \xB1\xB2\xB3 ok";
// Two-byte and four-byte sequences (digits as their second and fourth bytes).
const char chineseGb18030[] = "\xC4\xE3\xBA\xC3 \x81\x30\x81\x30\x81\x35\xF4\x37 \x95\x32\x82\x36";

const struct {
    const char* name;
    std::string (*make)(std::size_t);
} utf8Sets[] = {
    {"Utf8", [](std::size_t n) { return pageIn("utf-8", cyrillicUtf8, n); }},
    {"Utf8Unlabelled", [](std::size_t n) { return pageIn("", cyrillicUtf8, n); }},
    {"Windows1251", [](std::size_t n) { return pageIn("windows-1251", cyrillic1251, n); }},
    {"ShiftJis", [](std::size_t n) { return pageIn("shift_jis", japaneseShiftJis, n); }},
    {"Gb18030", [](std::size_t n) { return pageIn("gb18030", chineseGb18030, n); }},
    {"Utf16Le", [](std::size_t n) { return utf16(pageIn("", cyrillicUtf8, n / 2), true); }},
    {"Utf16Be", [](std::size_t n) { return utf16(pageIn("", cyrillicUtf8, n / 2), false); }},
    {"Latin", ordinaryPage},
};

std::vector<Page> utf8Pages() {
    std::vector<Page> all;
    for (const auto& set : utf8Sets) {
        all.push_back({std::string(set.name) + "Small", set.make(800), TextFormUtf8});
        all.push_back(
            {std::string(set.name) + "Large", set.make(3 * StreamBlockSize + 4321), TextFormUtf8});
    }
    all.push_back({"Empty", "", TextFormUtf8});
    all.push_back({"OnlyAMark", "\xFF\xFE", TextFormUtf8});
    all.push_back({"CutCharacterAtTheEnd", "<p>x\xE6\x97", TextFormUtf8});
    all.push_back({"OddUtf16", utf16("<p>\xF0\x9F\x98\x80</p>", true) + "\x3C", TextFormUtf8});
    return all;
}

class PipelineUtf8Text : public ::testing::TestWithParam<Page> {};

TEST_P(PipelineUtf8Text, SameTextAndCallsAsOneThread) {
    const std::string& page = GetParam().bytes;
    const std::string text =
        convert(page, oneThread, {StreamBlockSize}, Host{{}, 0, 0, TextFormUtf8}).text;
    EXPECT_TRUE(testkit::wellFormedUtf8(text));
    expectOneThreadText(page, TextFormUtf8);
}

INSTANTIATE_TEST_SUITE_P(Html, PipelineUtf8Text, ::testing::ValuesIn(utf8Pages()),
                         [](const ::testing::TestParamInfo<Page>& info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(
    Utf8, PipelineFailingPage,
    ::testing::Values(
        Page{"Utf8", pageIn("utf-8", cyrillicUtf8, 2 * StreamBlockSize + 77), TextFormUtf8},
        Page{"Utf16Le", utf16(pageIn("", cyrillicUtf8, StreamBlockSize), true), TextFormUtf8},
        Page{"ShiftJis", pageIn("shift_jis", japaneseShiftJis, 3 * StreamBlockSize), TextFormUtf8}),
    [](const ::testing::TestParamInfo<Page>& info) { return info.param.name; });

// Random pages of characters, references and lists, through random shapes,
// rooms and read sizes.
TEST(PipelineUtf8Property, SameTextWhateverShapeRoomAndBlockSizes) {
    static const char* const vocabulary[] = {
        "word ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE6", "\x80", "\r\n",
        "  ", "<p>", "</p>", "<b>", "</b>", "<ol>", "<ol start=7>", "</ol>", "<ul>", "</ul>",
        "<li>", "<br>", "<", ">", "&", "&amp;", "&#1087;", "&#x1F600;", "&hellip", "&copy2",
        "&#150;", "<!--", "-->", "<title>", "</title>", "<script>", "</script>", ";",
    };
    std::mt19937 rng(20270103);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int round = 0; round < 50; ++round) {
        std::string page = round % 3 == 0 ? "<meta charset=utf-8>" : "";
        const std::uint32_t pieces = below(300);
        for (std::uint32_t i = 0; i < pieces; ++i) page += vocabulary[below(std::size(vocabulary))];
        if (round % 3 == 1) page = utf16(page, round % 2 == 0);
        const std::uint32_t segment = 1 + below(64);
        const kit::PipelineShape s =
            shape(1 + below(3), segment, below(2) ? below(segment + 1) : segment);
        const std::vector<std::uint32_t> rooms = {1 + below(100), 1 + below(5000)};
        Host how{{1 + below(50), 1 + below(3000), StreamBlockSize}};
        how.form = TextFormUtf8;
        const Outcome alone = convert(page, oneThread, rooms, how);
        const Outcome pipelined = convert(page, s, rooms, how);
        ASSERT_EQ(pipelined.text, alone.text) << "round " << round << ", " << describe(s);
        ASSERT_EQ(pipelined.calls, alone.calls) << "round " << round << ", " << describe(s);
    }
}

// Pages in every kind of set: the workers' guesses hold for every segment
// but the first, which the calling thread scans, and the last, which the
// end of the page leaves short.
TEST(PipelineUtf8Guess, PagesInEverySetTakeAlmostEveryWorkersText) {
    const kit::PipelineShape s = shape(3, 16384, 4096);
    for (const auto& set : utf8Sets) {
        const std::string page = set.make(16 * StreamBlockSize);
        // Reads of a segment's size: each read after the first call's is
        // one segment.
        Host how{{s.segmentSize}};
        how.form = TextFormUtf8;
        const Outcome pipelined = convert(page, s, {StreamBlockSize}, how);
        EXPECT_EQ(pipelined.text, convert(page, oneThread, {StreamBlockSize}, how).text)
            << set.name;
        how.callsBeforeClose = 1;
        const std::uint64_t segments =
            pipelined.readCalls - convert(page, oneThread, {StreamBlockSize}, how).readCalls;
        EXPECT_GT(segments, 10u) << set.name;
        EXPECT_GE(pipelined.taken + 2, segments)
            << set.name << ": " << pipelined.taken << " of " << segments << " segments";
    }
}

}  // namespace
}  // namespace lexivo::html
