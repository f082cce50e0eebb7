/*
 * Exercises BufferedInput, the FileSource below it and the LineWriter on the output side. The
 * input tests put a source in memory or a temporary file under the input, read and seek in it, and
 * compare bytes, position and status with slices of generated data; the source's seek count tells
 * whether a move stayed inside the buffer. A failed status stays, so checks that need a working
 * input come before the step that makes it fail. The writer tests collect what the sink receives
 * and let the writer go out of scope before they look, because its last block is given out only
 * then.
 */
#include "fidonet/common/buffered_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fidonet/common/byte_source.h"
#include "fidonet/common/file_source.h"
#include "fidonet/common/line_writer.h"
#include "testing/files.h"

namespace fidonet {
namespace {

// The letters repeat every 23 bytes, and 4096 is no multiple of 23 (the remainder is 2), so bytes
// taken one whole buffer too early or too late do not match.
std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 23);
    return s;
}

// The parameter is the block limit handed to MemorySource, which sets how much one refill can
// bring.
class BufferedInputBlocks : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BufferedInputBlocks, ReadsAcrossSourceBlocksAndTheBufferEdge) {
    const std::string data = Bytes(10000);
    MemorySource source(data.data(), data.size(), GetParam());
    BufferedInput input(&source);
    std::string got(5000, '\0');
    input.Read(got.data(), 4000);
    // With a full first refill 96 of the 4096 buffered bytes are left here, so this read takes
    // those, refills and takes 904 more. With a limit of 1 each refill brings a single byte, and
    // the loop in Read has to join them.
    input.Read(got.data() + 4000, 1000);
    EXPECT_EQ(input.Status(), BufferedInput::StatusOk);
    EXPECT_EQ(got, data.substr(0, 5000));
    EXPECT_EQ(input.Position(), 5000u);
    EXPECT_EQ(input.ReadByte(), static_cast<unsigned char>(data[5000]));
}

INSTANTIATE_TEST_SUITE_P(Blocks, BufferedInputBlocks, ::testing::Values(0u, 1u, 100u, 4095u));

TEST(BufferedInput, ShortReadZeroFillsAndTheStatusStays) {
    const std::string data = "abcde";
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    char place[8];
    std::memset(place, 'z', sizeof place);
    // Five bytes are copied before the refill finds nothing; the failure then clears all eight
    // places, so the five that were read are lost too.
    input.Read(place, 8);
    EXPECT_NE(input.Status(), BufferedInput::StatusOk);
    EXPECT_EQ(std::string(place, 8), std::string(8, '\0'));
    // The status never returns to 0: reads keep failing, even after a seek.
    input.Seek(0);
    // Set again so that the NUL found below can only come from the failed read.
    place[0] = 'z';
    input.Read(place, 1);
    EXPECT_EQ(place[0], '\0');
    EXPECT_EQ(input.ReadByte(), 0);
    EXPECT_NE(input.Status(), BufferedInput::StatusOk);
}

TEST(BufferedInput, OneByteReadAtTheEndYieldsNul) {
    const std::string data = "a";
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    EXPECT_EQ(input.ReadByte(), 'a');
    EXPECT_EQ(input.Status(), BufferedInput::StatusOk);
    // The status turns bad only on this read: taking the last byte leaves the index at the end of
    // the buffer, and the refill is tried when one more byte is asked for.
    EXPECT_EQ(input.ReadByte(), 0);
    EXPECT_NE(input.Status(), BufferedInput::StatusOk);
}

TEST(BufferedInput, ReadingExactlyToTheEndSucceeds) {
    const std::string data = "abc";
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    char place[3];
    // Read stops as soon as it has its count and does not probe for more, so ending exactly at the
    // last byte is no failure.
    input.Read(place, 3);
    EXPECT_EQ(input.Status(), BufferedInput::StatusOk);
    EXPECT_EQ(std::string(place, 3), "abc");
}

TEST(BufferedInput, SeekInsideTheBufferLeavesTheSourceAlone) {
    const std::string data = Bytes(6000);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    char place[100];
    input.Read(place, 100);
    input.Seek(10);
    EXPECT_EQ(input.Position(), 10u);
    EXPECT_EQ(input.ReadByte(), static_cast<unsigned char>(data[10]));
    input.Seek(4096);  // the end of the buffered bytes is still inside
    EXPECT_EQ(source.SeekCalls(), 0u);
    // The index now equals the fill, so this read refills. The source already stands at 4096 after
    // the first refill and needs no seek to go on.
    EXPECT_EQ(input.ReadByte(), static_cast<unsigned char>(data[4096]));
}

TEST(BufferedInput, SeekOutsideTheBufferMovesTheSource) {
    const std::string data = Bytes(9000);
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    // Nothing is buffered yet, so offset 0 is the only one that would count as inside the buffer.
    input.Seek(8000);
    EXPECT_EQ(source.SeekCalls(), 1u);
    EXPECT_EQ(input.Position(), 8000u);
    EXPECT_EQ(input.ReadByte(), static_cast<unsigned char>(data[8000]));
    // The buffer now starts at 8000, so an offset below it has to go through the source.
    input.Seek(3);
    EXPECT_EQ(source.SeekCalls(), 2u);
    EXPECT_EQ(input.ReadByte(), static_cast<unsigned char>(data[3]));
    EXPECT_EQ(input.Status(), BufferedInput::StatusOk);
}

TEST(BufferedInput, UnopenedInputReadsNothing) {
    BufferedInput input;
    EXPECT_EQ(input.Status(), BufferedInput::StatusOpenFailed);
    char place[4] = {'x', 'x', 'x', 'x'};
    input.Read(place, 4);
    EXPECT_EQ(std::string(place, 4), std::string(4, '\0'));
}

TEST(BufferedInput, ReadAfterCloseFails) {
    const std::string data = "abc";
    MemorySource source(data.data(), data.size());
    BufferedInput input(&source);
    // Close turns a good status into StatusShortRead and drops the buffered bytes, so nothing read
    // ahead can still be handed out.
    input.Close();
    EXPECT_EQ(input.ReadByte(), 0);
    EXPECT_NE(input.Status(), BufferedInput::StatusOk);
}

TEST(BufferedInput, OpenMissingFileFails) {
    auto input = BufferedInput::Open("no_such_dir_fidonet/no_such_file.msg");
    // Open returns an input even when it fails; callers learn of the failure from the status, not
    // from a null pointer.
    EXPECT_EQ(input->Status(), BufferedInput::StatusOpenFailed);
}

TEST(BufferedInput, OpenReadsAFile) {
    const std::string data = Bytes(5000);
    const lexivo::test::TempFile file("fidonet_common_open_test.bin", data);
    auto input = BufferedInput::Open(file.Path());
    ASSERT_EQ(input->Status(), BufferedInput::StatusOk);
    std::string got(5000, '\0');
    input->Read(got.data(), 5000);
    EXPECT_EQ(got, data);
    input->Seek(17);
    EXPECT_EQ(input->ReadByte(), static_cast<unsigned char>(data[17]));
    EXPECT_EQ(input->Status(), BufferedInput::StatusOk);
    // The buffer was refilled from offset 17 and reaches 4112 at most, so this move goes to the
    // file and puts it at its very end, where the next read finds no byte.
    input->Seek(5000);
    EXPECT_EQ(input->ReadByte(), 0);
    EXPECT_NE(input->Status(), BufferedInput::StatusOk);
    input->Close();
}

TEST(BufferedInput, SeekBeyondTheLargestFileOffsetFails) {
    const lexivo::test::TempFile file("fidonet_common_far_seek_test.bin", "abc");
    auto input = BufferedInput::Open(file.Path());
    ASSERT_EQ(input->Status(), BufferedInput::StatusOk);
    // One more than the largest signed 64-bit offset. The source refuses the move, and
    // BufferedInput records that as StatusSeekFailed.
    input->Seek(std::uint64_t{1} << 63);
    EXPECT_EQ(input->Status(), BufferedInput::StatusSeekFailed);
    EXPECT_EQ(input->ReadByte(), 0);
    input->Close();
}

// Bytes that tell their offsets apart over long stretches.
std::string Scrambled(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        // The 32-bit product wraps around, which the generator relies on. The top byte is used
        // because the low bits of such a generator repeat after short cycles; the fixed start
        // gives the same data on every run.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// The file is read ahead in blocks: reads and moves to offsets on both sides
// of their edges, back and forth and past the end, give what the same moves
// give over the bytes in memory.
TEST(BufferedInput, FileReadAheadGivesTheBytesOfEveryOffset) {
    const std::uint32_t block = FileSource::ReadAhead;
    // The 100 extra bytes make the last block a short one, so the end of the file does not fall on
    // a block edge.
    const std::string data = Scrambled(3 * block + 100);
    const lexivo::test::TempFile temp("fidonet_common_read_ahead_test.bin", data);
    auto file = BufferedInput::Open(temp.Path());
    ASSERT_EQ(file->Status(), BufferedInput::StatusOk);
    MemorySource memory(data.data(), data.size());
    BufferedInput expected(&memory);
    const struct {
        std::uint64_t offset;
        std::uint32_t count;
    } steps[] = {
        {0, 5000},
        {block - 1, 2},
        {block - 4096, 4096},
        {block, 1},
        {block - 3, 9000},
        {5, 1},
        {2 * block + 7, 3},
        {block + 100, block},
        {3 * block + 90, 10},
        {3 * block + 50, 20},
        {3 * block + 95, 10},
    };
    // The order matters at the end: the last step asks for 10 bytes where 5 are left, which fails
    // both inputs for good. The step at 3 * block + 90 ends exactly at the last byte and must
    // still succeed.
    for (const auto& step : steps) {
        file->Seek(step.offset);
        expected.Seek(step.offset);
        std::string got(step.count, 'z'), want(step.count, 'z');
        file->Read(got.data(), step.count);
        expected.Read(want.data(), step.count);
        EXPECT_EQ(got, want) << step.offset;
        EXPECT_EQ(file->Position(), expected.Position()) << step.offset;
        EXPECT_EQ(file->Status(), expected.Status()) << step.offset;
    }
    file->Close();
}

// Reads of ReadAhead bytes or more go to the file straight; mixed with short
// reads and moves to both sides of where they ended, every read gives the
// bytes of its offset.
TEST(FileSource, LargeReadsGiveTheBytesOfEveryOffset) {
    const std::uint32_t block = FileSource::ReadAhead;
    const std::string data = Scrambled(5 * block + 300);
    const lexivo::test::TempFile temp("fidonet_common_large_reads_test.bin", data);
    std::unique_ptr<FileSource> file = FileSource::Open(temp.Path());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Rereads());
    const struct {
        std::int64_t seek;  // -1: no move before the read
        std::uint32_t count;
    } steps[] = {
        {-1, block},        {-1, 10},        {5, 4},
        {block + 2, 6},     {-1, 2 * block}, {3 * block + 5, 1},
        {3 * block, 4},     {-1, block + 7}, {block - 3, 3 * block},
        {-1, 2 * block},    {-1, block},     {20, 5},
        {5 * block, block}, {-1, block},
    };
    // Follows where the file should stand, so that steps without a move know which bytes come
    // next.
    std::uint64_t offset = 0;
    for (const auto& step : steps) {
        if (step.seek >= 0) {
            ASSERT_TRUE(file->Seek(static_cast<std::uint64_t>(step.seek)));
            offset = static_cast<std::uint64_t>(step.seek);
        }
        std::string got(step.count, 'z');
        const std::uint32_t n = file->Read(got.data(), step.count);
        // Unlike BufferedInput::Read, the source returns how many bytes it gave. It must give the
        // full count until the data runs out, then what is left: 300 bytes at most from 5 * block
        // on, and 0 at the end.
        const std::size_t want = std::min<std::size_t>(step.count, data.size() - offset);
        ASSERT_EQ(n, want) << offset;
        EXPECT_EQ(got.substr(0, n), data.substr(offset, n)) << offset;
        offset += n;
    }
    EXPECT_EQ(MemorySource(data.data(), data.size()).Rereads(), true);
}

// Hands out 'x' at every offset, without end.
class EndlessSource final : public ByteSource {
  public:
    // Always gives the full count, so any stop in the test below comes from the limit
    // BufferedInput sets itself.
    std::uint32_t Read(void* place, std::uint32_t count) override {
        std::memset(place, 'x', count);
        return count;
    }
    bool Seek(std::uint64_t) override { return true; }
};

TEST(BufferedInput, PositionsGoOnPastFourGibAndStopShortOfWrappingAround) {
    const struct {
        std::uint64_t start;
        std::uint32_t readable;  // bytes that can be read from start on (at most 20 tried)
    } cases[] = {
        {0xFFFFFFFFu - 10, 20},         {std::uint64_t{1} << 32, 20},
        {0xFFFFFFFFFFFFFFFFu - 30, 20}, {0xFFFFFFFFFFFFFFFFu - 10, 10},
        {0xFFFFFFFFFFFFFFFFu, 0},
    };
    // Starting 10 below the largest offset, the refill asks for 10 bytes only. Once they are read
    // the position is the largest offset, the next refill has room for 0 bytes, and the read fails
    // instead of wrapping to 0. Starting at the largest offset, the read of 0 bytes succeeds and
    // the first real one fails.
    for (const auto& c : cases) {
        EndlessSource source;
        BufferedInput input(&source);
        input.Seek(c.start);
        char place[20];
        input.Read(place, c.readable);
        EXPECT_EQ(input.Status(), BufferedInput::StatusOk) << c.start;
        EXPECT_EQ(input.Position(), c.start + c.readable) << c.start;
        // These cases stopped because 20 bytes were enough, not because the input ended, so there
        // is no end to check.
        if (c.readable == 20) continue;
        EXPECT_EQ(input.ReadByte(), 0) << c.start;
        EXPECT_NE(input.Status(), BufferedInput::StatusOk) << c.start;
    }
}

TEST(LineWriter, NumbersAndColumns) {
    std::string out;
    {
        LineWriter w([&](std::string_view b) { out.append(b); });
        for (std::uint16_t v : {0, 9, 10, 32768, 65535}) {
            w.AppendNumber(v);
            w.Append('|');
        }
        for (std::uint16_t v : {0, 5, 10, 100, 65535}) {
            // Pads to two columns with a space on the left; numbers of three or more digits are
            // written whole.
            w.AppendTwoColumns(v);
            w.Append('|');
        }
        w.EndLine();
    }
    EXPECT_EQ(out, "0|9|10|32768|65535| 0| 5|10|100|65535|\r\n");
}

TEST(LineWriter, RoomKeepsOnlyWhatIsCommitted) {
    std::vector<std::string> blocks;
    {
        LineWriter w([&](std::string_view b) { blocks.emplace_back(b); }, 10);
        w.Append("abc");
        // A refused Room leaves the block as it is: "abc" is not given out to make space, as the
        // first expected block shows.
        EXPECT_EQ(w.Room(8), nullptr);  // 7 bytes are free
        char* at = w.Room(7);
        ASSERT_NE(at, nullptr);
        std::memcpy(at, "xyzXYZQ", 7);
        // Only "xy" is kept. The next Append writes straight after it, over the rest of what was
        // copied, and 3 + 2 + 5 bytes fill the block of 10.
        w.Commit(2);
        w.Append("12345");  // fills the block exactly
        w.Append('!');
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"abcxy12345", "!"}));
}

TEST(LineWriter, HandGivesItsBytesWholeAfterWhatTheBlockHolds) {
    std::vector<std::string> blocks;
    {
        LineWriter w([&](std::string_view b) { blocks.emplace_back(b); }, 4);
        w.Append("ab");
        // Longer than the block of 4, yet it reaches the sink in one call. The held "ab" has to go
        // out first to keep the order.
        w.Hand("a text longer than the block");
        // Empty text must not cause a call to the sink; the expected list has no empty entry.
        w.Hand("");
        w.Hand("x");
        w.Append('!');
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"ab", "a text longer than the block", "x", "!"}));
}

TEST(LineWriter, PassToGivesTheBlockToAnotherWritersSinkAfterItsOwnBytes) {
    std::vector<std::string> blocks, own;
    {
        LineWriter next([&](std::string_view b) { blocks.emplace_back(b); }, 3);
        LineWriter lines([&](std::string_view b) { own.emplace_back(b); }, 100);
        lines.Line("first");
        lines.Append("second");
        next.Append("ab");
        // The 13 bytes arrive as one block although this writer's own capacity is 3, and after the
        // "ab" it was holding.
        lines.PassTo(next);
        lines.PassTo(next);  // nothing left
        lines.Append('x');
        next.Append('c');
        lines.PassTo(next);
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"ab", "first\r\nsecond", "c", "x"}));
    // Everything was passed on and 100 bytes were never filled, so the writer's own sink is not
    // called, not even when the writer is destroyed.
    EXPECT_TRUE(own.empty());
}

TEST(LineWriter, OutputIsTheSameWhateverTheBlockSize) {
    auto write = [](std::size_t capacity, std::size_t* calls) {
        std::string out;
        {
            LineWriter w(
                [&](std::string_view b) {
                    EXPECT_LE(b.size(), capacity);
                    out.append(b);
                    ++*calls;
                },
                capacity);
            for (int i = 0; i < 50; ++i) {
                w.Line(SeparatorLine);
                // The largest value is 49000, which still fits in 16 bits.
                w.AppendNumber(static_cast<std::uint16_t>(i * 1000));
                w.EndLine();
            }
        }
        return out;
    };
    std::size_t bigCalls = 0, smallCalls = 0, oneCalls = 0;
    const std::string big = write(65536, &bigCalls);
    // The whole output fits in one block, so the sink is called once, when the writer is
    // destroyed.
    EXPECT_EQ(bigCalls, 1u);
    EXPECT_EQ(write(7, &smallCalls), big);
    EXPECT_EQ(write(1, &oneCalls), big);
    // With a block of one byte each call carries exactly one, so the calls add up to the length of
    // the output.
    EXPECT_EQ(oneCalls, big.size());
}

}  // namespace
}  // namespace fidonet
