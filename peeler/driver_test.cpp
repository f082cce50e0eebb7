/*
 * Checks the driver from the inside out: first the host callbacks, then the pump with well-behaved
 * and misbehaving filters, then conversions into a sink, and last whole runs of the program. Most
 * tests walk a table of cases, each with a fresh scratch folder, and name the failing row through
 * its text. The filters are plain functions without room for captured state, so they report
 * through global counters that a test must reset before each conversion. The whole runs load real
 * plugin libraries through a counting wrapper and catch the output in memory.
 */
#include "peeler/driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "peeler/test_support.h"
#include "platform/command_args.h"

namespace peeler {
namespace {

using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

// An open source file and a record pointing at it.
class SourceStream {
  public:
    explicit SourceStream(const std::string& path) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // open is only recorded here and the test goes on.
        EXPECT_EQ(platform::OpenForReading(path, &file), platform::ErrorSuccess);
        PrepareStream(&record, file);
    }
    ~SourceStream() {
        if (file != nullptr) platform::CloseFile(file);
    }
    std::string ReadAll() {
        std::string text;
        // Smaller than a pump block, so longer sources take several calls. The loop ends at the
        // first failure or at a read of 0 bytes.
        char buf[100];
        std::uint32_t n = 0;
        while (record.ReadSource(&record, buf, sizeof buf, &n) == 0 && n > 0) text.append(buf, n);
        return text;
    }
    platform::File* file = nullptr;
    lexivo::FilteredStream record;
};

TEST(PrepareStream, ZeroFillsAndSetsTheCallbacks) {
    lexivo::FilteredStream record;
    // Filled with a value other than 0, so that the zeros found below must come from
    // PrepareStream.
    std::memset(&record, 0xAB, sizeof record);
    // Only its address is used, as a recognisable pointer; nothing reads through it.
    int dummy;
    PrepareStream(&record, reinterpret_cast<platform::File*>(&dummy));
    EXPECT_EQ(record.Reserved, 0u);
    EXPECT_EQ(record.HostSource, &dummy);
    EXPECT_EQ(record.FilterState, nullptr);
    EXPECT_EQ(record.GetSourceSize, &GetSourceSize);
    EXPECT_EQ(record.SeekSource, &SeekSource);
    EXPECT_EQ(record.ReadSource, &ReadSource);
    for (std::uint8_t byte : record.ReservedTail) ASSERT_EQ(byte, 0);
}

TEST(HostCallbacks, SourceSize) {
    ScratchFolder scratch;
    WriteBytes(scratch / "empty", "");
    WriteBytes(scratch / "ten", "0123456789");
    for (auto [name, size] : {std::pair<const char*, std::uint32_t>{"empty", 0}, {"ten", 10}}) {
        SourceStream source(scratch / name);
        // Both start with junk, so the test also shows that the callback writes the high part and
        // not just the low one.
        std::uint32_t low = 0xDEAD, high = 0xBEEF;
        EXPECT_EQ(source.record.GetSourceSize(&source.record, &low, &high), 0u);
        EXPECT_EQ(low, size);
        EXPECT_EQ(high, 0u);
    }
}

TEST(HostCallbacks, Seek) {
    ScratchFolder scratch;
    WriteBytes(scratch / "ten", "0123456789");
    // Each row starts with the file at 4. From there "current +2" leads to 6, "current -100" to a
    // refused -96 that is still reported, and "end -2" to 8 in a file of 10.
    const struct {
        const char* what;
        std::int32_t distance;
        std::uint32_t origin;
        bool fails;
        std::int32_t posLowAfter;
        char nextByte;  // read after the seek; 0 for the end
    } cases[] = {
        {"start", 3, 0, false, 3, '3'},
        {"current +0", 0, 1, false, 4, '4'},
        {"current +2", 2, 1, false, 6, '6'},
        {"current -4", -4, 1, false, 0, '0'},
        {"end -2", -2, 2, false, 8, '8'},
        {"end +0", 0, 2, false, 10, 0},
        {"origin 3 moves nothing", 7, 3, false, 7, '4'},
        {"before start from start", -1, 0, true, -1, '4'},
        {"before start from current", -100, 1, true, -96, '4'},
        {"before start from end", -11, 2, true, -1, '4'},
    };
    for (const auto& c : cases) {
        SourceStream source(scratch / "ten");
        char skip[4];
        std::uint32_t n = 0;
        // Moves away from the start, so that a seek from the current place can be told from one
        // from the start.
        ASSERT_EQ(source.record.ReadSource(&source.record, skip, 4, &n), 0u);  // now at 4
        std::int32_t low = c.distance;
        // Any value but 0 will do: the callback has to clear it for all origins, also for one it
        // does not know.
        std::uint32_t high = 0x1234;
        lexivo::ResultCode result = source.record.SeekSource(&source.record, &low, &high, c.origin);
        EXPECT_EQ(result != 0, c.fails) << c.what;
        EXPECT_EQ(low, c.posLowAfter) << c.what;
        EXPECT_EQ(high, 0u) << c.what;
        // What can be read next is compared only after a seek that succeeded; after a refused one
        // just the result and the reported position are checked.
        if (!c.fails) {
            std::string rest = source.ReadAll();
            EXPECT_EQ(rest.empty() ? 0 : rest[0], c.nextByte) << c.what;
        }
    }
}

TEST(HostCallbacks, ReadAtTheEndIsNoError) {
    ScratchFolder scratch;
    WriteBytes(scratch / "three", "abc");
    SourceStream source(scratch / "three");
    char buf[8];
    // Set to a value that no read here can give, so an untouched count would show.
    std::uint32_t n = 99;
    EXPECT_EQ(source.record.ReadSource(&source.record, buf, 8, &n), 0u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    n = 99;
    // The file is used up: the call succeeds with 0 bytes, which is how a filter learns that its
    // input has ended.
    EXPECT_EQ(source.record.ReadSource(&source.record, buf, 8, &n), 0u);
    EXPECT_EQ(n, 0u);
}

// ---------------------------------------------------------------------------
// The pass-through element driven by the pump.

int ReadCalls = 0;
// Stands between the element and the file, counts the calls and shows that the pass-through
// element hands on the full room it was given.
lexivo::ResultCode LEXIVO_CALL CountingRead(lexivo::FilteredStream* Stream, void* Buffer,
                                            std::uint32_t Count, std::uint32_t* BytesRead) {
    ++ReadCalls;
    EXPECT_EQ(Count, lexivo::StreamBlockSize);
    return ReadSource(Stream, Buffer, Count, BytesRead);
}

TEST(PassThrough, CopiesByteForByteInBlocks) {
    // One call for each block with bytes in it and one more that finds the end: 65537 bytes take
    // 65536, then 1, then 0, so 3 calls, and 5 * 65536 + 123 bytes take 5 + 1 + 1 = 7.
    const struct {
        std::size_t size;
        int calls;
    } cases[] = {{0, 1}, {1, 2}, {65535, 2}, {65536, 2}, {65537, 3}, {5 * 65536 + 123, 7}};
    Filters catalogue(SystemLibraries(), "unused/");
    FilterElemType& element = catalogue.PassThroughElem;
    EXPECT_EQ(element.GetFilterExtensions()[0], '\0');
    EXPECT_EQ(element.GetFilterExtensions()[1], '\0');
    for (const auto& c : cases) {
        ScratchFolder scratch;
        // The size also serves as the seed, so each row has its own pattern.
        const std::string bytes = test::PatternBytes(c.size, static_cast<unsigned>(c.size));
        WriteBytes(scratch / "in", bytes);
        SourceStream source(scratch / "in");
        // Replaced only after SourceStream has prepared the record, which would otherwise put the
        // driver's own callback back.
        source.record.ReadSource = CountingRead;
        platform::File* destination = nullptr;
        ASSERT_EQ(platform::CreateForWriting(scratch / "out", &destination),
                  platform::ErrorSuccess);
        ReadCalls = 0;
        EXPECT_EQ(element.CreateFilteredStream(&source.record), 0u);
        EXPECT_EQ(Pump(element, &source.record, destination), PumpOutcome::Finished);
        EXPECT_EQ(element.CloseFilteredStream(&source.record), 0u);
        // Closed before the file is read back for the comparison.
        platform::CloseFile(destination);
        EXPECT_EQ(ReadCalls, c.calls) << c.size;
        // Compared inside EXPECT_TRUE, so a mismatch names the size instead of printing hundreds
        // of kilobytes.
        EXPECT_TRUE(ReadBytes(scratch / "out") == bytes) << c.size;
        EXPECT_EQ(source.record.FilterState, nullptr);
    }
}

// Filters that misbehave in the pump.
int FakeCalls = 0;
// Writes a single byte and merely claims Count + 1, so the claim can be tested without leaving the
// buffer.
lexivo::ResultCode LEXIVO_CALL ClaimsTooMuch(lexivo::FilteredStream*, void* Output,
                                             std::uint32_t Count, std::uint32_t* Produced) {
    static_cast<char*>(Output)[0] = 'x';
    *Produced = Count + 1;
    return 0;
}
// Succeeds once with 5 bytes and fails from the second call on, until FakeCalls is reset. The
// exact code does not matter, as the pump only compares it with ResultOk.
lexivo::ResultCode LEXIVO_CALL FailsSecondCall(lexivo::FilteredStream*, void* Output, std::uint32_t,
                                               std::uint32_t* Produced) {
    *Produced = 0;
    if (++FakeCalls > 1) return 13;
    std::memcpy(Output, "first", 5);
    *Produced = 5;
    return 0;
}
// Produces nothing on its first call and leaves its input unread; to the pump that is a normal end
// and no failure.
lexivo::ResultCode LEXIVO_CALL StopsAtOnce(lexivo::FilteredStream*, void*, std::uint32_t,
                                           std::uint32_t* Produced) {
    ++FakeCalls;
    *Produced = 0;
    return 0;
}

TEST(Pump, FailingOrOverclaimingReadsStopWithWhatWasWritten) {
    const struct {
        const char* what;
        lexivo::ReadFilteredStreamProc read;
        PumpOutcome outcome;
        const char* written;
        // 0 means the count is not checked, since ClaimsTooMuch does not count its calls.
        int calls;
    } cases[] = {
        {"claims more than the room", ClaimsTooMuch, PumpOutcome::ReadFailed, "", 0},
        {"fails mid-stream", FailsSecondCall, PumpOutcome::ReadFailed, "first", 2},
        {"finished before its input", StopsAtOnce, PumpOutcome::Finished, "", 1},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        FilterElemType element;
        // The one entry point the pump calls; creating and closing the stream is left to the
        // pump's callers.
        element.ReadFilteredStream = c.read;
        lexivo::FilteredStream record;
        // None of these filters reads its source, so none is needed.
        PrepareStream(&record, nullptr);
        platform::File* destination = nullptr;
        ASSERT_EQ(platform::CreateForWriting(scratch / "out", &destination),
                  platform::ErrorSuccess);
        FakeCalls = 0;
        EXPECT_EQ(Pump(element, &record, destination), c.outcome) << c.what;
        platform::CloseFile(destination);
        // "first" must be in the file although the next call failed: what was produced before a
        // failure is still written.
        EXPECT_EQ(ReadBytes(scratch / "out"), c.written) << c.what;
        if (c.calls != 0) {
            EXPECT_EQ(FakeCalls, c.calls) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Conversions in-process into a sink.

// Keeps what it is given; refuses once it holds limit bytes or more.
class MemorySink final : public TextSink {
  public:
    // The limit is tested before a block is added and does not cut it. With a limit of 1 an empty
    // sink takes a whole block of 65536 bytes and refuses the next.
    explicit MemorySink(std::size_t limit = SIZE_MAX) : limit(limit) {}
    bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
        // The pump ends on an empty read without calling the sink, so a count of 0 here would
        // break what TextSink promises.
        EXPECT_GT(count, 0u);
        ++calls;
        if (text.size() >= limit) return false;
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string text;
    int calls = 0;

  private:
    std::size_t limit;
};

int CreateCalls = 0;
int CloseCalls = 0;
lexivo::ResultCode LEXIVO_CALL CountingCreate(lexivo::FilteredStream*) {
    ++CreateCalls;
    return 0;
}
// Counts the attempt like CountingCreate, but as the stream does not come into being, no close may
// follow.
lexivo::ResultCode LEXIVO_CALL RefusingCreate(lexivo::FilteredStream*) {
    ++CreateCalls;
    return 13;
}
lexivo::ResultCode LEXIVO_CALL CountingClose(lexivo::FilteredStream*) {
    ++CloseCalls;
    return 0;
}

TEST(ConvertToSink, PumpsTheWholeTextAndClosesTheStreamOnEveryPathAfterCreation) {
    // The closes column is the point of the table: 1 wherever creation succeeded, whatever came
    // after, and 0 where the source could not be opened or the filter refused.
    const struct {
        const char* what;
        const char* source;  // file in the scratch folder; "missing" is never written
        std::size_t size;
        lexivo::CreateFilteredStreamProc create;
        lexivo::ReadFilteredStreamProc read;
        // The last row uses 1: the first block is taken by the empty sink, the second is refused,
        // and 65536 bytes remain with the outcome WriteFailed.
        std::size_t sinkLimit;
        ConversionOutcome outcome;
        std::size_t taken;  // bytes the sink holds afterwards
        int closes;
    } cases[] = {
        {"empty source", "in", 0, CountingCreate, PassThroughRead, SIZE_MAX,
         ConversionOutcome::Finished, 0, 1},
        {"three blocks", "in", 2 * 65536 + 7, CountingCreate, PassThroughRead, SIZE_MAX,
         ConversionOutcome::Finished, 2 * 65536 + 7, 1},
        {"missing source", "missing", 0, CountingCreate, PassThroughRead, SIZE_MAX,
         ConversionOutcome::OpenFailed, 0, 0},
        {"filter refuses the stream", "in", 10, RefusingCreate, PassThroughRead, SIZE_MAX,
         ConversionOutcome::CreateFailed, 0, 0},
        {"filter fails mid-stream", "in", 10, CountingCreate, FailsSecondCall, SIZE_MAX,
         ConversionOutcome::ReadFailed, 5, 1},
        {"sink refuses the second block", "in", 3 * 65536, CountingCreate, PassThroughRead, 1,
         ConversionOutcome::WriteFailed, 65536, 1},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::string bytes = test::PatternBytes(c.size, 7);
        WriteBytes(scratch / "in", bytes);
        FilterElemType element;
        element.CreateFilteredStream = c.create;
        element.ReadFilteredStream = c.read;
        element.CloseFilteredStream = CountingClose;
        MemorySink sink(c.sinkLimit);
        // Shared by all rows and changed by the filter functions, so they start from 0 each time.
        CreateCalls = CloseCalls = FakeCalls = 0;
        EXPECT_EQ(ConvertToSink(element, scratch / c.source, sink), c.outcome) << c.what;
        EXPECT_EQ(sink.text.size(), c.taken) << c.what;
        EXPECT_EQ(CloseCalls, c.closes) << c.what;
        // Only a finished conversion must match the source; for the others the number of bytes
        // taken is enough.
        if (c.outcome == ConversionOutcome::Finished) {
            EXPECT_TRUE(sink.text == bytes) << c.what;
        }
        if (c.outcome == ConversionOutcome::OpenFailed) {
            // The source is opened first, so a missing file must end the conversion before the
            // filter hears of it.
            EXPECT_EQ(CreateCalls, 0) << c.what;
        }
    }
}

// With the sink behind the conversion: the same text and outcomes, the
// sink called with whole blocks, on a thread of its own once a block fills.
TEST(ConvertToSink, BehindInBlocksGivesTheSameTextAndOutcomes) {
    // Five full blocks and a part of a sixth, enough to keep the writer busy and leave a remainder
    // for the end.
    constexpr std::size_t Big = 5 * WriteBehind::DefaultBlockSize + 12345;
    const struct {
        const char* what;
        std::size_t size;
        lexivo::ReadFilteredStreamProc read;
        std::size_t sinkLimit;
        ConversionOutcome outcome;
        std::size_t taken;
        // False where the text does not fill one block: it is then handed over at the end, on the
        // calling thread.
        bool otherThread;  // the sink ran on another thread than the conversion
    } cases[] = {
        {"empty source", 0, PassThroughRead, SIZE_MAX, ConversionOutcome::Finished, 0, false},
        {"less than a block: one call at the end", 2 * 65536 + 7, PassThroughRead, SIZE_MAX,
         ConversionOutcome::Finished, 2 * 65536 + 7, false},
        {"many blocks", Big, PassThroughRead, SIZE_MAX, ConversionOutcome::Finished, Big, true},
        {"filter fails mid-stream", 10, FailsSecondCall, SIZE_MAX, ConversionOutcome::ReadFailed, 5,
         false},
        {"sink refuses the second block", Big, PassThroughRead, 1, ConversionOutcome::WriteFailed,
         WriteBehind::DefaultBlockSize, true},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::string bytes = test::PatternBytes(c.size, 11);
        WriteBytes(scratch / "in", bytes);
        FilterElemType element;
        element.CreateFilteredStream = CountingCreate;
        element.ReadFilteredStream = c.read;
        element.CloseFilteredStream = CountingClose;
        // Wraps a MemorySink and adds the two things that differ in this mode: the size of the
        // blocks and the thread they arrive on.
        struct ThreadSink final : TextSink {
            explicit ThreadSink(std::size_t limit) : memory(limit) {}
            bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
                EXPECT_LE(count, WriteBehind::DefaultBlockSize);
                // Set on the writer's thread and read by the test only after ConvertToSink has
                // returned.
                if (std::this_thread::get_id() != caller) otherThread = true;
                return memory.Take(bytes, count);
            }
            MemorySink memory;
            // Evaluated when the sink is constructed, which happens on the thread that also runs
            // the conversion.
            std::thread::id caller = std::this_thread::get_id();
            bool otherThread = false;
        } sink(c.sinkLimit);
        CloseCalls = FakeCalls = 0;
        EXPECT_EQ(ConvertToSink(element, scratch / "in", sink, SinkCalls::BehindInBlocks),
                  c.outcome)
            << c.what;
        EXPECT_EQ(sink.memory.text.size(), c.taken) << c.what;
        EXPECT_EQ(sink.otherThread, c.otherThread) << c.what;
        // In all rows the stream is created, so it is closed exactly once, whichever thread the
        // sink ran on.
        EXPECT_EQ(CloseCalls, 1) << c.what;
        if (c.outcome == ConversionOutcome::Finished) {
            EXPECT_TRUE(sink.memory.text == bytes) << c.what;
        }
    }
}

TEST(ConvertToSink, LeavesTheSourceClosedSoItCanBeRemoved) {
    ScratchFolder scratch;
    WriteBytes(scratch / "in", "text");
    FilterElemType element;
    element.CreateFilteredStream = RefusingCreate;
    element.ReadFilteredStream = PassThroughRead;
    element.CloseFilteredStream = CountingClose;
    MemorySink sink;
    // The early return after a refused stream must close the source as well, so this path is taken
    // before the successful one.
    EXPECT_EQ(ConvertToSink(element, scratch / "in", sink), ConversionOutcome::CreateFailed);
    element.CreateFilteredStream = CountingCreate;
    EXPECT_EQ(ConvertToSink(element, scratch / "in", sink), ConversionOutcome::Finished);
    EXPECT_EQ(sink.text, "text");
    // On Windows a file that is still open can normally not be removed, so a source left open by
    // either conversion would show here.
    EXPECT_TRUE(std::filesystem::remove(scratch / "in"));
}

// A source opened by the caller, with its first bytes read already (as a
// host reads a pipe's start to look at it): the filter reads those first,
// then the rest, and the source stays open.
TEST(ConvertToSink, AnOpenSourceGivesTheBytesReadBeforeFirst) {
    const std::string bytes = test::PatternBytes(3 * 65536 + 5, 3);
    // No head, one smaller than a block, and one of 65539 bytes. With the last, the first read is
    // served from memory alone and the second joins the 3 remaining bytes with 65533 from the
    // file.
    for (std::size_t headSize : {std::size_t{0}, std::size_t{10}, std::size_t{65536 + 3}}) {
        ScratchFolder scratch;
        WriteBytes(scratch / "in", bytes);
        platform::File* file = nullptr;
        ASSERT_EQ(platform::OpenForReading(scratch / "in", &file), platform::ErrorSuccess);
        std::string head(headSize, '\0');
        std::uint32_t read = 0;
        // Reading the head from the file itself leaves the file right after it, which is where
        // ConvertToSink expects it to stand.
        ASSERT_EQ(
            platform::ReadFile(file, head.data(), static_cast<std::uint32_t>(headSize), &read),
            platform::ErrorSuccess);
        FilterElemType element;
        element.CreateFilteredStream = CountingCreate;
        element.ReadFilteredStream = PassThroughRead;
        element.CloseFilteredStream = CountingClose;
        MemorySink sink;
        CloseCalls = 0;
        EXPECT_EQ(ConvertToSink(element, file, head, sink), ConversionOutcome::Finished)
            << headSize;
        EXPECT_TRUE(sink.text == bytes) << headSize;
        EXPECT_EQ(CloseCalls, 1) << headSize;
        // Still open: at its end now.
        char more[4];
        // A successful read of 0 bytes shows two things: the conversion did not close the caller's
        // file, and it read it to the end.
        EXPECT_EQ(platform::ReadFile(file, more, sizeof more, &read), platform::ErrorSuccess);
        EXPECT_EQ(read, 0u);
        platform::CloseFile(file);
    }
}

// A filter that reads two bytes and then seeks, before the pass-through
// read goes on from where the seek left the source.
std::int32_t SeekDistance = 0;
// The origin and the distance above go into ReadsTwoThenSeeks, and the two variables below bring
// its result back; a filter entry point takes only the record.
std::uint32_t SeekOrigin = 0;
lexivo::ResultCode SeekResult = 0;
std::int32_t SeekReported = 0;
// Runs as the creation step, so the seek happens before the pump starts, and the text pumped
// afterwards shows where it left the source.
lexivo::ResultCode LEXIVO_CALL ReadsTwoThenSeeks(lexivo::FilteredStream* Stream) {
    char two[2];
    std::uint32_t n = 0;
    // Leaves the position at 2, from which the rows with origin 1 are counted.
    Stream->ReadSource(Stream, two, sizeof two, &n);
    // Holds the distance going in and the reported position coming out, so SeekDistance itself is
    // left unchanged.
    SeekReported = SeekDistance;
    std::uint32_t high = 7;
    SeekResult = Stream->SeekSource(Stream, &SeekReported, &high, SeekOrigin);
    EXPECT_EQ(high, 0u);
    // Succeeds even when the seek was refused; otherwise the conversion would stop and could not
    // show that the position was kept.
    return 0;
}

TEST(ConvertToSink, SeeksOverTheBytesReadBeforeAsOverTheFile) {
    // With 2 bytes read, -2 from the current place leads to 0 and the whole text is read again.
    // Target 6 lies beyond the head of 4, so the file moves and "6789" follows. A distance of -3
    // gives -1, which is refused, and reading goes on at 2.
    const struct {
        const char* what;
        std::size_t head;  // of "0123456789"
        std::int32_t distance;
        std::uint32_t origin;
        lexivo::ResultCode result;
        std::int32_t reported;
        const char* text;
    } cases[] = {
        {"back into the head", 4, -2, 1, 0, 0, "0123456789"},
        {"inside the head from its start", 4, 3, 0, 0, 3, "3456789"},
        {"to the end of the head", 4, 4, 0, 0, 4, "456789"},
        {"past the head: the file moves", 4, 6, 0, 0, 6, "6789"},
        {"from the end", 4, -1, 2, 0, 9, "9"},
        {"before the start: refused, nothing moves", 4, -3, 1, 131, -1, "23456789"},
        {"other origins move nothing", 4, 5, 3, 0, 5, "23456789"},
        {"no head: the file itself", 0, -2, 1, 0, 0, "0123456789"},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        WriteBytes(scratch / "in", "0123456789");
        platform::File* file = nullptr;
        ASSERT_EQ(platform::OpenForReading(scratch / "in", &file), platform::ErrorSuccess);
        std::string head(c.head, '\0');
        std::uint32_t read = 0;
        // Takes the head from the file; in the row without a head this reads 0 bytes and the file
        // stays at its start.
        platform::ReadFile(file, head.data(), static_cast<std::uint32_t>(c.head), &read);
        FilterElemType element;
        element.CreateFilteredStream = ReadsTwoThenSeeks;
        element.ReadFilteredStream = PassThroughRead;
        element.CloseFilteredStream = CountingClose;
        // Both must be set before the conversion, because the seek is made while the stream is
        // being created.
        SeekDistance = c.distance;
        SeekOrigin = c.origin;
        MemorySink sink;
        EXPECT_EQ(ConvertToSink(element, file, head, sink), ConversionOutcome::Finished) << c.what;
        EXPECT_EQ(SeekResult, c.result) << c.what;
        EXPECT_EQ(SeekReported, c.reported) << c.what;
        EXPECT_EQ(sink.text, c.text) << c.what;
        platform::CloseFile(file);
    }
}

// ---------------------------------------------------------------------------

TEST(CommandLine, SplitsOnBlanksAndDropsQuotes) {
    const struct {
        const char* tail;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {" a.rtf b.txt", {"a.rtf", "b.txt"}},
        {"\t a.rtf \t  b.txt  extra", {"a.rtf", "b.txt", "extra"}},
        {" \"My File.rtf\" \"out put.txt\"", {"My File.rtf", "out put.txt"}},
        {" C:\\dir\\\" b", {"C:\\dir\\ b"}},
        {" a\"b c\"d e", {"ab cd", "e"}},
        {" \"\" x", {"", "x"}},
        {" \"unclosed name", {"unclosed name"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandTail(c.tail), c.args) << c.tail;
}

TEST(ProgramPath, NameAndFilterFolder) {
    // Built with the platform's own separator, so the same test holds wherever it runs.
    const char sep = platform::PathSeparator();
    const std::string folder = std::string("C:") + sep + "Tools" + sep;
    EXPECT_EQ(ProgramNameOf(folder + "peeler.exe"), "peeler.exe");
    EXPECT_EQ(FilterFolderOf(folder + "peeler.exe"), folder + "Filters" + sep);
    EXPECT_EQ(ProgramNameOf("peeler"), "peeler");
    // A bare name gives a relative folder. RunPeeler must not search it, which the last test in
    // this file checks.
    EXPECT_EQ(FilterFolderOf("peeler"), std::string("Filters") + sep);
}

TEST(UsageText, HasTwentyOneLinesEndedWithCrLf) {
    const std::string text = UsageText("peeler.exe", "C:\\X\\Filters\\");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts at each CR LF and moves start past it, so start ends up behind the last one found.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    // Nothing may follow the last CR LF, so the final line is ended like the others.
    EXPECT_EQ(start, text.size());
    // Stops the test on a wrong count, as the checks below index into lines.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "Usage: peeler.exe <Source file> <Destination text file>");
    EXPECT_EQ(lines[4], "To perform text conversion, peeler.exe uses Text Filters from the folder");
    EXPECT_EQ(lines[5], "\"C:\\X\\Filters\\\"");
    EXPECT_EQ(lines[18], std::string(25, ' ') + PEELER_FILTERS_PAGE);
    EXPECT_EQ(lines[20], PEELER_TRADEMARK_NOTICE);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "no bare line feeds";
}

// The whole text, word for word, against the expected text in testdata/.
TEST(UsageText, IsTheExpectedTextWordForWord) {
    // The two arguments must be the ones the expected file was written with, since both appear in
    // the text.
    EXPECT_EQ(UsageText("peeler.exe", "C:\\X\\Filters\\"),
              lexivo::test::ReadSourceFile("peeler/testdata/usage.txt"));
}

}  // namespace
}  // namespace peeler

namespace peeler {
namespace {

// ---------------------------------------------------------------------------
// Whole runs in-process: what the catalogue leaves loaded on each path.

class CapturingConsole final : public Console {
  public:
    void Write(std::string_view text) override { output += text; }
    // Remembers how much had been written at the last flush, so that ReadLine can tell whether
    // anything came after it.
    void Flush() override { flushedAt = output.size(); }
    void ReadLine() override {
        ++linesRead;
        // True only when all output so far had been flushed before the program began to wait.
        readAfterFlush = flushedAt == output.size();
    }
    std::string output;
    std::size_t flushedAt = 0;
    int linesRead = 0;
    bool readAfterFlush = false;
};

// The real libraries, counted.
class CountingLibraries final : public LibrarySystem {
  public:
    platform::LibraryHandle Load(const std::string& path) override {
        platform::LibraryHandle library = SystemLibraries().Load(path);
        // A failed load is not counted, since there is nothing to unload for it; loaded is the
        // number of loads less the number of unloads.
        if (library != nullptr) ++loaded;
        return library;
    }
    void* FindExport(platform::LibraryHandle library, const char* name) override {
        return SystemLibraries().FindExport(library, name);
    }
    void Unload(platform::LibraryHandle library) override {
        --loaded;
        SystemLibraries().Unload(library);
    }
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t mask,
                           std::string* name) override {
        // Counts searches begun, not files found, so 0 means that no folder was looked at.
        ++searches;
        return SystemLibraries().FindFirst(pattern, mask, name);
    }
    bool FindNext(SearchHandle search, std::string* name) override {
        return SystemLibraries().FindNext(search, name);
    }
    void FindClose(SearchHandle search) override { SystemLibraries().FindClose(search); }
    int loaded = 0;
    int searches = 0;
};

TEST(RunPeeler, LeavesLoadedOnlyTheLibraryStillHeld) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        int searches;
        // Read after RunPeeler has returned and its catalogue is gone. A refused stream gives its
        // library back and leaves 0, as does a plain copy, while the runs that converted, missed
        // their source or failed midway leave 1.
        int loadedAfter;
        const char* firstLine;  // its start
        const char* firstLineHas;
    } cases[] = {
        {"short command line", {"only.upc"}, 1, 0, 0, "Usage: peeler", ""},
        {"converted", {"in.upc", "out.txt"}, 0, 1, 1, "File \"", " has been successfully"},
        {"copied", {"in.txt", "out.txt"}, 0, 1, 0, "File \"", " has been copied"},
        {"refused stream", {"in.bad", "out.txt"}, 1, 1, 0, "Error creating filtered stream", ""},
        {"source missing", {"gone.upc", "out.txt"}, 1, 1, 1, "Error opening file \"", ""},
        {"failed mid-stream", {"in.mid", "out.txt"}, 1, 1, 1, "Error reading file ", ""},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::string filters = scratch / "Filters";
        std::filesystem::create_directory(filters);
        for (const char* plugin : {"tf_upper", "tf_refuse", "tf_midfail"}) {
            // The plugins get the ending .dll on every platform, because RunPeeler searches the
            // folder for that ending.
            std::filesystem::copy_file(test::PluginPath(plugin),
                                       filters + platform::PathSeparator() + plugin + ".dll");
        }
        for (const char* name : {"in.upc", "in.txt", "in.bad", "in.mid"}) {
            // More than the 65536 bytes of one block, so a plain copy takes more than one round of
            // the pump.
            WriteBytes(scratch / name, test::PatternBytes(70000));
        }
        CapturingConsole console;
        CountingLibraries libraries;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(scratch / arg);
        // Only the folder of the program path matters, as the filters are looked for beside it; no
        // file named peeler is put there.
        EXPECT_EQ(RunPeeler(args, scratch / "peeler", console, libraries), c.exitCode) << c.what;
        EXPECT_EQ(libraries.searches, c.searches) << c.what;
        EXPECT_EQ(libraries.loaded, c.loadedAfter) << c.what;
        const std::string firstLine = console.output.substr(0, console.output.find('\r'));
        // rfind with position 0 finds the text only at the very start, so 0 means that the line
        // begins with it.
        EXPECT_EQ(firstLine.rfind(c.firstLine, 0), 0u) << c.what << ": " << firstLine;
        // An empty expectation is found in any line, so rows without one pass here.
        EXPECT_NE(firstLine.find(c.firstLineHas), std::string::npos) << c.what << ": " << firstLine;
        if (c.args.size() < 2) {
            EXPECT_EQ(console.linesRead, 1);
            EXPECT_TRUE(console.readAfterFlush) << "the prompt is flushed before waiting";
            // The last 22 characters are the CR LF that ends the blank line and the 20 characters
            // of the prompt.
            EXPECT_EQ(console.output.substr(console.output.size() - 22),
                      "\r\nPress Enter to exit>");
        } else {
            EXPECT_EQ(console.linesRead, 0) << c.what;
        }
    }
}

TEST(RunPeeler, WithoutAnAbsoluteProgramPathLoadsAndTouchesNothing) {
    // Filters planted in the current folder, and in a folder below it, must
    // not be searched when the program's own folder is unknown.
    ScratchFolder scratch;
    const char sep = platform::PathSeparator();
    // These are the folders that the relative program paths below would lead to: "Filters" for an
    // empty path or a bare name, and "Filters" below bin for the path through bin.
    for (const std::string& folder : {scratch / "Filters", scratch / "bin" + sep + "Filters"}) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(test::PluginPath("tf_upper"), folder + sep + "tf_upper.dll");
    }
    WriteBytes(scratch / "in.upc", "text");
    const std::filesystem::path before = std::filesystem::current_path();
    // Makes the planted folders reachable by relative names; without it the test would pass even
    // if they were searched.
    std::filesystem::current_path(scratch.Root());
    const struct {
        const char* what;
        std::string programPath;
        std::vector<std::string> args;
        std::string usageName;
    } cases[] = {
        {"none given", "", {scratch / "in.upc", scratch / "out.txt"}, "peeler"},
        {"a bare name", "peeler", {scratch / "in.upc", scratch / "out.txt"}, "peeler"},
        {"a relative path", std::string("bin") + sep + "peeler",
         {scratch / "in.upc", scratch / "out.txt"}, "peeler"},
        {"short command line", "", {scratch / "in.upc"}, "peeler"},
    };
    // The checks in this loop use EXPECT, which does not leave the test, so the current folder is
    // put back below even after a failure.
    for (const auto& c : cases) {
        CapturingConsole console;
        CountingLibraries libraries;
        EXPECT_EQ(RunPeeler(c.args, c.programPath, console, libraries), 1) << c.what;
        EXPECT_EQ(libraries.searches, 0) << c.what;
        EXPECT_EQ(libraries.loaded, 0) << c.what;
        // The whole output is compared, so nothing but the one message and the usage text may
        // appear.
        EXPECT_EQ(console.output, std::string(ProgramPathMissing) + "\r\n" +
                                      UsageText(c.usageName, FilterFolderOf(c.programPath)))
            << c.what;
        // Also holds for the short command line: the program path is checked before the number of
        // arguments, so the prompt for Enter does not appear.
        EXPECT_EQ(console.linesRead, 0) << c.what;
        EXPECT_FALSE(test::Exists(scratch / "out.txt")) << c.what;
    }
    // The current folder belongs to the whole process, so later tests would otherwise start in the
    // scratch folder.
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace peeler
