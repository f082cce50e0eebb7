// BufferedInput over a real file of more than 4 GiB. The file is sparse, so
// it takes no disk space and no time to write; the test is skipped where the
// file system cannot leave holes in a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/file_source.h"

namespace fidonet {
namespace {

constexpr std::uint64_t Edge = std::uint64_t{1} << 32;

// A file that is a hole up to start and holds bytes from there on; removed
// at the end. Empty name when the file system would have to store the hole.
struct SparseFile {
    std::string name = "fidonet_common_sparse_test.bin";

    SparseFile(std::uint64_t start, const std::string& bytes) {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            name.clear();
            return;
        }
        // A hole of 64 MiB first: where even that takes disk blocks, a hole
        // of 4 GiB would too.
        struct stat st;
        const bool sparse =
            ftruncate(fd, 64 << 20) == 0 && fstat(fd, &st) == 0 && st.st_blocks * 512 < (1 << 20);
        const bool written =
            sparse && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)) ==
                          static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!written) {
            std::remove(name.c_str());
            name.clear();
        }
    }
    ~SparseFile() {
        if (!name.empty()) std::remove(name.c_str());
    }
};

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

// A pipe in which the whole text waits, its writing end closed: the reading
// end, or -1 where a pipe cannot hold that much (a failed pipe or write
// fails the test).
int PipeHolding(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    const bool room = fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(bytes.size());
    const bool written =
        room && write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (room && !written) ADD_FAILURE() << "the pipe took fewer bytes than it holds";
    close(ends[1]);
    if (written) return ends[0];
    close(ends[0]);
    return -1;
}

TEST(BufferedInputLargeFile, ReadsAndSeeksPastFourGib) {
    const std::string bytes = Pattern(3 * BufferedInput::BufferSize);
    const std::uint64_t start = Edge - BufferedInput::BufferSize - 5;
    SparseFile file(start, bytes);
    if (file.name.empty()) GTEST_SKIP() << "no sparse files here";

    auto input = BufferedInput::Open(file.name);
    ASSERT_EQ(input->Status(), BufferedInput::StatusOk);
    // Far into the file: the hole reads as NUL bytes.
    input->Seek(start - 3);
    std::string got(bytes.size() + 3, 'z');
    input->Read(got.data(), static_cast<std::uint32_t>(got.size()));
    EXPECT_EQ(got, std::string(3, '\0') + bytes);
    EXPECT_EQ(input->Status(), BufferedInput::StatusOk);
    EXPECT_EQ(input->Position(), start + bytes.size());

    // Seeks across the edge, from outside the buffered bytes (the file is
    // moved) and inside them (only the read index is).
    for (std::uint64_t offset :
         {Edge + 2, Edge - 1, Edge + 2, Edge - BufferedInput::BufferSize, start}) {
        input->Seek(offset);
        EXPECT_EQ(input->Position(), offset);
        EXPECT_EQ(input->ReadByte(), static_cast<unsigned char>(bytes[offset - start])) << offset;
    }
    EXPECT_EQ(input->Status(), BufferedInput::StatusOk);

    // The end of the file is found after the edge, as everywhere.
    input->Seek(start + bytes.size() - 1);
    EXPECT_EQ(input->ReadByte(), static_cast<unsigned char>(bytes.back()));
    EXPECT_EQ(input->ReadByte(), 0);
    EXPECT_NE(input->Status(), BufferedInput::StatusOk);
    input->Close();
}

// A pipe cannot be read again where it was read before; a file can.
TEST(FileSource, RereadsRegularFilesNotPipes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::unique_ptr<FileSource> pipeSource =
        FileSource::Open("/proc/self/fd/" + std::to_string(ends[0]));
    close(ends[1]);
    close(ends[0]);
    ASSERT_NE(pipeSource, nullptr);
    EXPECT_FALSE(pipeSource->Rereads());
    const std::unique_ptr<FileSource> file = FileSource::Open("/proc/self/exe");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Rereads());
}

// Over a pipe the source keeps the last bytes it read, so that a reader can
// look ahead and come back as on a file; further back it cannot go.
TEST(FileSource, OverAPipeGoesBackOverTheBytesKept) {
    constexpr std::uint32_t Kept = 32 * 1024;
    constexpr std::uint32_t Ahead = Kept - BufferedInput::BufferSize;
    const std::string bytes = Pattern(5 * FileSource::ReadAhead + 123);
    const int end = PipeHolding(bytes);
    if (end < 0) GTEST_SKIP() << "pipes hold less here";
    platform::File* file = nullptr;
    ASSERT_EQ(platform::OpenForReading("/proc/self/fd/" + std::to_string(end), &file),
              platform::ErrorSuccess);
    close(end);
    {
        const std::unique_ptr<FileSource> source = FileSource::Over(file, Kept);
        EXPECT_FALSE(source->Rereads());
        BufferedInput input(source.get());
        std::string ahead(Ahead, '\0');
        // Every few thousand bytes: the most one may look ahead, as far as
        // the end, then back to read on from the same byte.
        for (std::uint64_t at = 0; at < bytes.size(); at += 9973) {
            ASSERT_EQ(input.Position(), at);
            const BufferedInput::Mark mark = input.Here();
            const std::uint64_t left = bytes.size() - at;
            const std::uint32_t look = left < Ahead ? static_cast<std::uint32_t>(left) : Ahead;
            input.Read(ahead.data(), look);
            ASSERT_EQ(ahead.compare(0, look, bytes, at, look), 0) << at;
            if (look < Ahead) {
                input.ReadByte();  // past the end
                EXPECT_NE(input.Status(), BufferedInput::StatusOk);
            }
            input.Return(mark);
            ASSERT_EQ(input.Status(), BufferedInput::StatusOk) << at;
            std::string step(left < 9973 ? left : 9973, '\0');
            input.Read(step.data(), static_cast<std::uint32_t>(step.size()));
            ASSERT_EQ(step, bytes.substr(at, step.size())) << at;
        }
        // The start went by long ago.
        input.Seek(0);
        EXPECT_EQ(input.Status(), BufferedInput::StatusSeekFailed);
    }
    platform::CloseFile(file);
}

// A named pipe (a FIFO, /dev/stdin) opened by name: a move back from the
// reader's buffer into the bytes before it finds them, also once the read
// that refilled the buffer met the end of the pipe, as parceldump's and
// notedump's readers move back over a line cut at a space.
TEST(FileSource, OpenedPipeGoesBackAcrossTheBufferEdge) {
    struct Case {
        std::size_t size;    // bytes in the pipe
        std::uint64_t back;  // where the reader moves back to
    } cases[] = {
        {BufferedInput::BufferSize + 712, BufferedInput::BufferSize - 6},  // the end in view
        {BufferedInput::BufferSize + 712, BufferedInput::BufferSize - 400},
        {3 * FileSource::ReadAhead + 5, FileSource::ReadAhead - 300},  // the block refilled
    };
    for (const Case& c : cases) {
        const std::string bytes = Pattern(c.size);
        const int end = PipeHolding(bytes);
        if (end < 0) GTEST_SKIP() << "pipes hold less here";
        auto input = BufferedInput::Open("/proc/self/fd/" + std::to_string(end));
        close(end);
        ASSERT_EQ(input->Status(), BufferedInput::StatusOk);
        // Past the buffer edge after the one before `back`, then back.
        const std::uint64_t ahead =
            (c.back / BufferedInput::BufferSize + 1) * BufferedInput::BufferSize + 10;
        std::string got(ahead, '\0');
        input->Read(got.data(), static_cast<std::uint32_t>(ahead));
        input->Seek(c.back);
        EXPECT_EQ(input->Status(), BufferedInput::StatusOk) << c.size << " " << c.back;
        std::string rest(c.size - c.back, '\0');
        input->Read(rest.data(), static_cast<std::uint32_t>(rest.size()));
        EXPECT_TRUE(rest == bytes.substr(c.back)) << c.size << " " << c.back;
        EXPECT_EQ(input->Status(), BufferedInput::StatusOk) << c.size << " " << c.back;
        input->Close();
    }
}

}  // namespace
}  // namespace fidonet
