// For the FidoNet fuzzers: the same bytes read from real files instead of
// memory. The whole program over a file of them, and over a pipe of them,
// prints what the printer prints over memory (and a missing file or name
// gets its one line); read from that file by a source the caller opened,
// and through a pipe, which cannot seek, with at least FileSource::PipeKept
// of its last bytes kept for moves back, they print the same too, and with
// fewer kept, the same or the input reports the failed move back; so do the
// bytes repeated past the source's read-ahead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/file_source.h"
#include "fidonet/common/line_writer.h"
#include "platform/platform.h"
#include "scratch_folder.h"

namespace fidonet::fuzz {

// Whether these bytes are read from files too: a quarter of the inputs, by
// their last byte, as the system calls would slow every input down.
inline bool ReadFromFilesToo(const std::uint8_t* data, std::size_t size) {
    return size != 0 && data[size - 1] % 4 == 0;
}

// The bytes as the file `name` in the scratch folder; its path.
inline std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = lexivo::fuzz::scratchFolder() + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    if (std::fclose(out) != 0) std::abort();
    return path;
}

// run(fileName, LineWriter&)'s output.
template <typename Program>
std::string RunProgram(std::string_view fileName, Program run) {
    std::string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        run(fileName, writer);
    }
    return out;
}

// A pipe that holds the bytes, its writing end closed: the reading end.
inline int PipeOf(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (pipe(ends) != 0) std::abort();
    // Room for all of it, so that it is written before it is read.
    if (size > 32768 && fcntl(ends[1], F_SETPIPE_SZ, 1 << 18) < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(ends[1], data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(ends[1]);
    return ends[0];
}

// The name under which a pipe's reading end opens again.
inline std::string NameOf(int pipeEnd) { return "/proc/self/fd/" + std::to_string(pipeEnd); }

// The program over a file of the bytes, and over a pipe of them (which it
// prints on one thread, reading it once), prints `expected`; over no name,
// the usage line; over a name that is no file, that it is not found. The
// file's path comes back.
template <typename Program>
std::string HoldProgramToMemory(const char* name, const std::uint8_t* data, std::size_t size,
                                const std::string& expected, std::string_view usage, Program run) {
    const std::string path = WriteScratchFile(name, data, size);
    if (RunProgram(path, run) != expected) std::abort();
    const int pipeEnd = PipeOf(data, size);
    if (RunProgram(NameOf(pipeEnd), run) != expected) std::abort();
    close(pipeEnd);
    static bool refusalsChecked = false;
    if (refusalsChecked) return path;
    refusalsChecked = true;
    if (RunProgram("", run) != std::string(usage) + "\r\n") std::abort();
    const std::string missing = path + ".missing";
    if (RunProgram(missing, run) != "File " + missing + " not found.\r\n") std::abort();
    return path;
}

// print(BufferedInput&, LineWriter&) over a file the caller opened, read
// by a FileSource with `kept` bytes held; the status the input ended with
// comes back in *status. The file stays open.
template <typename Printer>
std::string PrintOver(platform::File* file, std::uint32_t kept, bool rereads, Printer print,
                      int* status) {
    std::string out;
    const std::unique_ptr<FileSource> source = FileSource::Over(file, kept);
    if (source->Rereads() != rereads) std::abort();
    BufferedInput input(source.get());
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        print(input, writer);
    }
    *status = input.Status();
    return out;
}

// print over the bytes read from a pipe that holds them all before the
// first read (so that every read gets all it asks for that is left).
template <typename Printer>
std::string PrintFromPipe(const std::uint8_t* data, std::size_t size, std::uint32_t kept,
                          Printer print, int* status) {
    const int pipeEnd = PipeOf(data, size);
    platform::File* file = nullptr;
    if (platform::OpenForReading(NameOf(pipeEnd), &file) != platform::ErrorSuccess) std::abort();
    close(pipeEnd);
    const std::string out = PrintOver(file, kept, false, print, status);
    platform::CloseFile(file);
    return out;
}

// print over the bytes in memory.
template <typename Printer>
std::string PrintFromMemory(const std::string& bytes, Printer print) {
    MemorySource source(bytes.data(), bytes.size());
    BufferedInput input(&source);
    std::string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        print(input, writer);
    }
    return out;
}

// One read of more than the read ahead from a source over `file` gives all
// `size` bytes, at `data`.
inline void HoldOneRead(platform::File* file, std::uint32_t kept, const std::uint8_t* data,
                        std::size_t size) {
    const std::unique_ptr<FileSource> source = FileSource::Over(file, kept);
    std::string bytes(FileSource::ReadAhead + size + 1, '\0');
    if (source->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != size ||
        bytes.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
        std::abort();
}

// Straight reads of the sources: one read of more than the read ahead gives
// all the bytes, from the file (whose source keeps none and reads into the
// caller's place) and from a pipe (whose source keeps `kept` and reads
// through its block); the file's source moves past the end of its block,
// where nothing is read, and refuses a move past the largest file offset.
inline void HoldStraightReads(const std::string& path, const std::uint8_t* data, std::size_t size,
                              std::uint32_t kept, std::uint8_t choice) {
    platform::File* file = nullptr;
    if (platform::OpenForReading(path, &file) != platform::ErrorSuccess) std::abort();
    HoldOneRead(file, kept, data, size);
    {
        const std::unique_ptr<FileSource> source = FileSource::Over(file, kept);
        unsigned char byte = 0;
        if (!source->Seek(size + 1 + choice) || source->Read(&byte, 1) != 0 ||
            source->Seek(UINT64_MAX))
            std::abort();
    }
    platform::CloseFile(file);
    const int pipeEnd = PipeOf(data, size);
    if (platform::OpenForReading(NameOf(pipeEnd), &file) != platform::ErrorSuccess) std::abort();
    close(pipeEnd);
    HoldOneRead(file, kept, data, size);
    platform::CloseFile(file);
}

// The bytes at `path` (a file of them) read through FileSource::Over, and
// through a pipe with kept bytes held (one of a few amounts the byte
// `choice` picks), print `expected`; with fewer than PipeKept held (the
// reader's buffer and a line), a move back across the buffer's edge may
// find its bytes gone: it fails, and the output may then differ. With
// choice 0xFF the pipe gets the bytes over and over, past the 64 KiB the
// source reads ahead, so that moves back meet the edge of its block: rarely,
// for its cost (64 KiB printed twice), and no seed has it, or the inputs
// made from that seed would slow the whole run down.
template <typename Printer>
void HoldSourcesToMemory(const std::string& path, const std::uint8_t* data, std::size_t size,
                         std::uint8_t choice, const std::string& expected, Printer print) {
    static const std::uint32_t amounts[] = {
        0, 256, 4096, FileSource::PipeKept, 32 * 1024, FileSource::ReadAhead};
    const std::uint32_t kept = amounts[choice % 6];
    // Whether a pipe read with that many kept prints as memory does, or may
    // stop at a failed move back.
    const auto same = [kept](const std::string& got, const std::string& want, int status) {
        return got == want ||
               (kept < FileSource::PipeKept && status == BufferedInput::StatusSeekFailed);
    };
    int status = 0;
    platform::File* file = nullptr;
    if (platform::OpenForReading(path, &file) != platform::ErrorSuccess) std::abort();
    const std::string overFile = PrintOver(file, kept, true, print, &status);
    platform::CloseFile(file);
    if (overFile != expected) std::abort();

    HoldStraightReads(path, data, size, kept, choice);
    const std::string out = PrintFromPipe(data, size, kept, print, &status);
    if (!same(out, expected, status)) std::abort();
    if (choice != 0xFF || size == 0) return;
    std::string repeated;
    while (repeated.size() <= FileSource::ReadAhead + size)
        repeated.append(reinterpret_cast<const char*>(data), size);
    const std::string longer = PrintFromPipe(reinterpret_cast<const std::uint8_t*>(repeated.data()),
                                             repeated.size(), kept, print, &status);
    if (!same(longer, PrintFromMemory(repeated, print), status)) std::abort();
}

}  // namespace fidonet::fuzz
