/*
 * Drives a WriteBehind the way the pump does: bytes are copied to Room, counted in with Commit,
 * and the rest is written by Finish. The first tests use it directly, over a file or a callback,
 * and check the order of the bytes, when a writer thread comes into play, how a refused write is
 * reported and that the thread has ended afterwards. The last test runs the whole Pump with
 * PatternRead as its filter. That reader and the test share three globals, which are set afresh
 * for each case, and PatternText rebuilds the text the reader should have given.
 */
#include "peeler/write_behind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "peeler/driver.h"
#include "peeler/test_support.h"
#include "testing/threads.h"

namespace peeler {
namespace {

using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr std::uint32_t Block = lexivo::StreamBlockSize;

// Hands text to a WriteBehind in the given pieces (each at most Block bytes)
// and reports whether every Commit and the Finish succeeded.
bool WriteInPieces(WriteBehind& output, const std::string& text,
                   const std::vector<std::uint32_t>& pieces, bool* usedThread) {
    // The pieces are used in rotation until the text runs out, so a list needs at least one piece
    // above 0 or the loop would not advance. A piece of 0 makes an empty Commit.
    std::size_t at = 0;
    bool ok = true;
    for (std::size_t k = 0; at < text.size(); ++k) {
        std::uint32_t n = pieces[k % pieces.size()];
        // The last piece is cut to what is left: with 3 * Block + 5 bytes and pieces of Block, the
        // fourth call commits 5.
        if (n > text.size() - at) n = static_cast<std::uint32_t>(text.size() - at);
        std::memcpy(output.Room(), text.data() + at, n);
        at += n;
        if (!output.Commit(n)) {
            ok = false;
            break;
        }
    }
    *usedThread = output.UsedThread();
    // Finish stands first so that it runs even after a failed Commit; with ok in front, the short
    // circuit would skip it.
    return output.Finish() && ok;
}

// A block is handed over once it has less than one call's room left, since the next call may need
// Block bytes. So DefaultBlockSize - Block bytes are still held and written at the finish, while
// one byte more brings in the writer thread. The sizes on both sides of that edge pin the rule
// down.
TEST(WriteBehind, WritesEveryByteInOrderWhateverThePiecesAndBlocks) {
    const struct {
        const char* what;
        std::size_t size;
        std::uint32_t blockSize;
        std::vector<std::uint32_t> pieces;
        bool thread;  // whether a block goes to the writer thread
    } cases[] = {
        {"nothing", 0, WriteBehind::DefaultBlockSize, {Block}, false},
        {"one byte", 1, WriteBehind::DefaultBlockSize, {Block}, false},
        {"short text in one block, written at the finish",
         3 * Block + 5,
         WriteBehind::DefaultBlockSize,
         {Block},
         false},
        {"a block less one call's room: still held",
         WriteBehind::DefaultBlockSize - Block,
         WriteBehind::DefaultBlockSize,
         {Block},
         false},
        {"one byte past that: handed over",
         WriteBehind::DefaultBlockSize - Block + 1,
         WriteBehind::DefaultBlockSize,
         {Block, 1},
         true},
        {"many full blocks", 40 * Block + 77, WriteBehind::DefaultBlockSize, {Block}, true},
        {"uneven pieces across block edges",
         9 * Block + 3,
         3 * Block,
         {1, Block, 4095, Block - 1, 0, 77},
         true},
        {"blocks no larger than one call", 5 * Block, 1, {Block, 5}, true},
        {"room asked for below one call's is one call's", 2 * Block, 100, {Block}, true},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const std::string text = test::PatternBytes(c.size, static_cast<unsigned>(c.size) + 3);
        platform::File* file = nullptr;
        ASSERT_EQ(platform::CreateForWriting(scratch / "out", &file), platform::ErrorSuccess);
        bool usedThread = false;
        {
            WriteBehind output(file, c.blockSize);
            EXPECT_TRUE(WriteInPieces(output, text, c.pieces, &usedThread)) << c.what;
        }
        // The scope above has destroyed the output by now, so no writer thread can still be using
        // the file when it is closed.
        platform::CloseFile(file);
        EXPECT_EQ(usedThread, c.thread) << c.what;
        // Compared inside EXPECT_TRUE, so a mismatch prints the case's name and not the whole
        // text.
        EXPECT_TRUE(ReadBytes(scratch / "out") == text) << c.what;
    }
}

// The refusal can surface in two places. With blocks of four calls, 1000 bytes never fill one, so
// Finish meets the error itself; 30 calls hand blocks to the writer thread, whose failure has to
// come back through a later Commit or Finish.
TEST(WriteBehind, AFailedWriteStopsThePumpAndIsReported) {
    // A file open for reading only refuses every write, on every platform.
    const struct {
        const char* what;
        std::size_t size;
        bool thread;
    } cases[] = {
        {"written at the finish on the pump's thread", 1000, false},
        {"written by the writer thread", 30 * Block, true},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        WriteBytes(scratch / "readonly", "kept");
        platform::File* file = nullptr;
        ASSERT_EQ(platform::OpenForReading(scratch / "readonly", &file), platform::ErrorSuccess);
        const std::string text = test::PatternBytes(c.size, 5);
        bool usedThread = false;
        {
            WriteBehind output(file, 4 * Block);
            EXPECT_FALSE(WriteInPieces(output, text, {Block}, &usedThread)) << c.what;
            // Finish keeps its answer.
            EXPECT_FALSE(output.Finish()) << c.what;
        }
        platform::CloseFile(file);
        EXPECT_EQ(usedThread, c.thread) << c.what;
        // The refused writes must not have touched what the file held before.
        EXPECT_EQ(ReadBytes(scratch / "readonly"), "kept") << c.what;
    }
}

// Joining is checked through the probe's two counters: Touched rises when a thread first reaches
// the sink, and Ended has to catch up with it before Finish or the destructor returns.
TEST(WriteBehind, WriterThreadHasEndedWhenFinishOrTheDestructorReturns) {
    using lexivo::test::ThreadExitProbe;
    const std::string text = test::PatternBytes(10 * Block, 3);
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "dropped unfinished");
        const std::uint64_t touched = ThreadExitProbe::Touched();
        // Declared outside the inner scope because the writer thread may append to it until the
        // output's destructor has returned. It has no lock, so it is read only after that.
        std::string written;
        {
            WriteBehind output(
                [&written](const std::uint8_t* bytes, std::uint32_t count) {
                    ThreadExitProbe::Touch();
                    written.append(reinterpret_cast<const char*>(bytes), count);
                    return true;
                },
                2 * Block);
            // Ten calls into blocks of two fill five blocks exactly: the first call of each leaves
            // room for one more, the second hands the block over. Nothing is left for Finish, so
            // the dropped round must give the same text as the finished one.
            for (std::size_t at = 0; at < text.size(); at += Block) {
                std::memcpy(output.Room(), text.data() + at, Block);
                ASSERT_TRUE(output.Commit(Block));
            }
            ASSERT_TRUE(output.UsedThread());
            if (finish) {
                EXPECT_TRUE(output.Finish());
                // Checked inside the scope, before the destructor could do the joining in place of
                // Finish.
                EXPECT_EQ(ThreadExitProbe::Ended(), ThreadExitProbe::Touched());
            }
        }
        EXPECT_EQ(ThreadExitProbe::Touched(), touched + 1) << "the blocks went to one thread";
        EXPECT_EQ(ThreadExitProbe::Ended(), ThreadExitProbe::Touched());
        EXPECT_TRUE(written == text);
    }
}

TEST(WriteBehind, DroppedUnfinishedLeavesNoThreadBehind) {
    // Destroyed without Finish, as when the pump stops on a failed write: the
    // blocks handed over are still written in order, the rest is dropped.
    ScratchFolder scratch;
    platform::File* file = nullptr;
    ASSERT_EQ(platform::CreateForWriting(scratch / "out", &file), platform::ErrorSuccess);
    const std::string text = test::PatternBytes(10 * Block, 9);
    {
        WriteBehind output(file, 2 * Block);
        for (std::size_t at = 0; at < text.size(); at += Block) {
            std::memcpy(output.Room(), text.data() + at, Block);
            ASSERT_TRUE(output.Commit(Block));
        }
        EXPECT_TRUE(output.UsedThread());
    }
    platform::CloseFile(file);
    // Each block of two calls was handed over as soon as it was full.
    EXPECT_TRUE(ReadBytes(scratch / "out") == text);
}

// ---------------------------------------------------------------------------
// The pump into a file with its text gathered in blocks.

int Calls = 0;
int FailAtCall = 0;  // the call that fails, 0 for none
// How many bytes PatternRead has still to give; it falls with each successful call, and at 0 the
// next call produces nothing, which ends the stream.
std::size_t SourceLeft = 0;

// Gives Block bytes of a pattern per call until SourceLeft runs out.
lexivo::ResultCode LEXIVO_CALL PatternRead(lexivo::FilteredStream*, void* Output,
                                           std::uint32_t Count, std::uint32_t* Produced) {
    EXPECT_EQ(Count, Block);
    // Counted before the failure check, so calls are numbered from 1 and a failing call is
    // included in the count.
    ++Calls;
    *Produced = 0;
    // A failing call leaves *Produced at 0 and SourceLeft as it was, so it adds no text.
    if (Calls == FailAtCall) return 13;
    const std::uint32_t n = SourceLeft < Count ? static_cast<std::uint32_t>(SourceLeft) : Count;
    auto* out = static_cast<std::uint8_t*>(Output);
    // The letters start one further on with each call: call 1 begins with 'b', call 2 with 'c'.
    // Neighbouring calls that changed places would therefore show in the destination.
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>('a' + (Calls + i) % 26);
    SourceLeft -= n;
    *Produced = n;
    return 0;
}

// Builds the text PatternRead gives over successive calls, without its globals. The letter formula
// and the length of each call must stay the same in both, or the pump test compares against the
// wrong text.
std::string PatternText(std::size_t size) {
    std::string text;
    for (int call = 1; text.size() < size; ++call) {
        const std::size_t n = size - text.size() < Block ? size - text.size() : Block;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + (call + i) % 26);
    }
    return text;
}

// The call counts follow from the source size: 7 * Block + 1 bytes take seven full calls, one of a
// single byte and one that produces nothing, 9 in all. When call 21 fails, the 20 calls before it
// have filled five blocks of four, and all of them must reach the file before ReadFailed is
// returned.
TEST(Pump, GatheredBlocksKeepTheOrderOfCallsAndFailures) {
    const struct {
        const char* what;
        std::size_t size;
        int failAt;
        bool readOnlyDestination;
        PumpOutcome outcome;
        std::size_t written;  // bytes of the text the destination holds
        int fewestCalls;      // 0: not checked
        int mostCalls;
    } cases[] = {
        {"zero-length source", 0, 0, false, PumpOutcome::Finished, 0, 1, 1},
        {"the last block partly filled", 7 * Block + 1, 0, false, PumpOutcome::Finished,
         7 * Block + 1, 9, 9},
        {"exactly filled blocks", 12 * Block, 0, false, PumpOutcome::Finished, 12 * Block, 13, 13},
        {"many blocks", 100 * Block + 12345, 0, false, PumpOutcome::Finished, 100 * Block + 12345,
         102, 102},
        {"filter fails after several blocks: all before it is written", 50 * Block, 21, false,
         PumpOutcome::ReadFailed, 20 * Block, 21, 21},
        {"filter fails on the first call", 5 * Block, 1, false, PumpOutcome::ReadFailed, 0, 1, 1},
        {"destination refuses the text", 50 * Block, 0, true, PumpOutcome::WriteFailed, 0, 0, 0},
        // The first block (four calls) is refused. The pump may learn of it
        // before the fifth call or only after the fifth call has failed,
        // as the writer thread happens to run; either way the refusal,
        // which came first, is the outcome.
        {"a refused block comes before a failing call after it", 50 * Block, 5, true,
         PumpOutcome::WriteFailed, 0, 4, 5},
    };
    for (const auto& c : cases) {
        ScratchFolder scratch;
        platform::File* destination = nullptr;
        if (c.readOnlyDestination) {
            // Opening for reading needs a file that exists; left empty, it also matches the 0
            // bytes expected of a refused destination.
            WriteBytes(scratch / "out", "");
            ASSERT_EQ(platform::OpenForReading(scratch / "out", &destination),
                      platform::ErrorSuccess);
        } else {
            ASSERT_EQ(platform::CreateForWriting(scratch / "out", &destination),
                      platform::ErrorSuccess);
        }
        FilterElemType element;
        element.ReadFilteredStream = PatternRead;
        lexivo::FilteredStream record;
        PrepareStream(&record, nullptr);
        // The reader's globals keep their values from the case before, so all three are set before
        // the pump starts.
        Calls = 0;
        FailAtCall = c.failAt;
        SourceLeft = c.size;
        // An expectation rather than an assertion, so that the destination is still closed when
        // the outcome is wrong.
        EXPECT_EQ(Pump(element, &record, destination, 4 * Block), c.outcome) << c.what;
        platform::CloseFile(destination);
        EXPECT_TRUE(ReadBytes(scratch / "out") == PatternText(c.size).substr(0, c.written))
            << c.what;
        if (c.fewestCalls != 0) {
            EXPECT_GE(Calls, c.fewestCalls) << c.what;
            EXPECT_LE(Calls, c.mostCalls) << c.what;
        }
        // A refused write stops the pump within the ring's blocks of four
        // calls each.
        if (c.outcome == PumpOutcome::WriteFailed) {
            EXPECT_LE(Calls, WriteBehind::Blocks * 4) << c.what;
        }
    }
}

}  // namespace
}  // namespace peeler
