// parceldump's reader on arbitrary bytes: no crash, no hang, no read outside a
// field (no line longer than a label and 78 characters), and the same output
// whatever the sizes of the input blocks and of the output room, and printed
// in batches (on the calling thread or on workers) as one reader prints it;
// the same bytes read as texts by every path of ReadBodyLine give what the
// byte-at-a-time definition gives, and read in UTF-8 characters keep to
// the width. The lines measured in UTF-8 characters are the same whatever
// the blocks too. For a quarter of the inputs, parceldump over a file of
// the bytes, the batches over that file, and the printer over that file and
// over a pipe of them (of the bytes repeated past the read ahead, too)
// print the same; the viewer's look ahead at each message's character set
// leaves the input where it stood; a string read with a limit the bytes
// choose keeps that many of its bytes and ends after its NUL, and a first
// line read with such a limit is the bytes before its end; an input moved
// past the end, or closed, or whose source refuses a move, reads nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fidonet/common/printer_testing.h"
#include "fidonet_body_lines.h"
#include "fidonet_files.h"
#include "fidonet/parceldump/packet.h"
#include "fidonet/parceldump/packet_pipeline.h"

namespace {

// beforeMessage as PrintPacket takes it.
std::string Render(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                   std::size_t room, fidonet::BodyColumns columns = fidonet::BodyColumns::Bytes,
                   const fidonet::PackedMessageHook& beforeMessage = nullptr) {
    return fidonet::test::PrintImage(
        data, size,
        [columns, &beforeMessage](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
            fidonet::PrintPacket(input, out, beforeMessage, &columns);
        },
        block, room);
}

std::string RenderInBatches(fidonet::ByteSource& source, std::size_t blockSize, unsigned workers);

// Bytes in memory that cannot be moved in.
class Unmovable final : public fidonet::ByteSource {
  public:
    Unmovable(const std::uint8_t* data, std::size_t size, std::uint32_t block)
        : bytes_(data, size, block) {}
    std::uint32_t Read(void* place, std::uint32_t count) override {
        return bytes_.Read(place, count);
    }
    bool Seek(std::uint64_t) override { return false; }

  private:
    fidonet::MemorySource bytes_;
};

// Blocks of 58 to 313 bytes, so that the packet's messages meet their edges
// and some are longer than a block, or of up to 10,513 bytes, more than the
// reader's buffer holds, so that it moves back into a block in hand.
std::string RenderInBatches(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                            std::size_t blockSize, unsigned workers) {
    fidonet::MemorySource source(data, size, block);
    return RenderInBatches(source, blockSize, workers);
}

std::string RenderInBatches(fidonet::ByteSource& source, std::size_t blockSize, unsigned workers) {
    std::string out;
    {
        fidonet::LineWriter writer([&](std::string_view b) { out.append(b); });
        fidonet::PrintPacketInBatches(source, writer, fidonet::BatchShape(blockSize, workers));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    fidonet::fuzz::CompareBodyLinePaths(data, size);
    fidonet::fuzz::CompareCharacterLines(data, size);
    const std::string whole = Render(data, size, 0, 65536);
    const std::uint32_t block = size > 0 ? 1 + data[0] % 17 : 1;
    const std::size_t room = size > 1 ? 1 + data[1] % 31 : 1;
    if (Render(data, size, block, room) != whole) std::abort();
    const auto characters = fidonet::BodyColumns::Utf8Characters;
    if (Render(data, size, block, room, characters) != Render(data, size, 0, 65536, characters))
        std::abort();
    const std::size_t blockSize = size > 3 ? 58 + data[2] * (data[3] & 0x10 ? 41u : 1u) : 0;
    const unsigned workers = size > 3 && data[3] % 4 == 3 ? 2 : 0;
    if (size > 3 && RenderInBatches(data, size, block, blockSize, workers) != whole) std::abort();
    if (fidonet::fuzz::ReadFromFilesToo(data, size)) {
        const std::string path = fidonet::fuzz::HoldProgramToMemory(
            "fuzz.pkt", data, size, whole, "parceldump PktName > TxtName", fidonet::RunParceldump);
        if (size > 3) {
            const std::unique_ptr<fidonet::FileSource> file = fidonet::FileSource::Open(path);
            if (!file || !file->Rereads() || RenderInBatches(*file, blockSize, workers) != whole)
                std::abort();
        }
        fidonet::fuzz::HoldSourcesToMemory(
            path, data, size, size > 4 ? data[4] : 0, whole,
            [](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
                fidonet::PrintPacket(input, out);
            });
    }
    // The look ahead at each message's charset, within a limit the bytes
    // choose, moves nothing: the packet prints as before.
    const std::uint64_t limit = size > 5 ? data[5] * 7u : 0;
    const std::string afterLook =
        Render(data, size, block, 65536, fidonet::BodyColumns::Bytes,
               [limit](fidonet::BufferedInput& input) {
                   const fidonet::BufferedInput::Mark at = input.Here();
                   fidonet::PackedMessageCharset(input, limit);
                   if (input.Position() != at.position || input.Status() != at.status) std::abort();
               });
    if (afterLook != whole) std::abort();
    const std::size_t head =
        size < fidonet::PacketHeader::Size ? size : std::size_t{fidonet::PacketHeader::Size};
    if (fidonet::IsForeignPacket(data, size) != fidonet::IsForeignPacket(data, head)) std::abort();
    // A string read with a limit of 0 to 99 bytes (78 at most kept).
    if (size > 6) {
        const std::uint32_t fieldLimit = data[6] % 100;
        fidonet::MemorySource source(data + 7, size - 7, block);
        fidonet::BufferedInput input(&source);
        fidonet::FieldValue field;
        fidonet::ReadField(input, field, fieldLimit);
        const void* nul = std::memchr(data + 7, 0, size - 7);
        const std::size_t length =
            nul != nullptr
                ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (data + 7))
                : size - 7;
        const std::size_t keptBytes = std::min<std::size_t>(
            length, std::min<std::uint32_t>(fieldLimit, fidonet::DisplayWidth));
        if (field.View() != std::string_view(reinterpret_cast<const char*>(data + 7), keptBytes) ||
            input.Position() != (nul != nullptr ? length + 1 : size - 7))
            std::abort();
    }
    // A first line read with a limit of 0 to 99 bytes (78 at most kept):
    // the bytes up to the first NUL or CR, the CR consumed, or as many as
    // the limit takes and the next byte left; in characters, a limit above
    // the width reads what the width reads.
    if (size > 6) {
        const std::uint32_t lineLimit = data[6] % 100;
        const std::size_t most = std::min<std::uint32_t>(lineLimit, fidonet::DisplayWidth);
        const std::uint8_t* text = data + 7;
        const std::size_t textSize = size - 7;
        std::size_t stop = 0;
        while (stop < textSize && stop < most && text[stop] != 0 && text[stop] != '\r') ++stop;
        fidonet::FirstLineEnd expected = fidonet::FirstLineEnd::TextEnded;
        std::size_t after = stop;  // the position after the call
        if (stop < textSize && text[stop] == '\r') {
            expected = fidonet::FirstLineEnd::LineEnded;
            after = stop + 1;
        } else if (stop < textSize && text[stop] == 0) {
            after = stop + 1;
        } else if (stop < textSize) {
            expected = fidonet::FirstLineEnd::Cut;
        }
        fidonet::MemorySource source(text, textSize, block);
        fidonet::BufferedInput input(&source);
        fidonet::FieldValue line;
        if (fidonet::ReadFirstLine(input, line, lineLimit) != expected ||
            line.View() != std::string_view(reinterpret_cast<const char*>(text), stop) ||
            input.Position() != after)
            std::abort();
        fidonet::MemorySource wideSource(text, textSize, block), widthSource(text, textSize, block);
        fidonet::BufferedInput wide(&wideSource), width(&widthSource);
        fidonet::CharacterLine wideLine, widthLine;
        if (fidonet::ReadFirstLineInCharacters(wide, wideLine,
                                               fidonet::DisplayWidth + 1 + lineLimit) !=
                fidonet::ReadFirstLineInCharacters(width, widthLine) ||
            wideLine.View() != widthLine.View() || wide.Position() != width.Position())
            std::abort();
    }
    // A move the source refuses fails the input: the bytes it had buffered
    // are not read after it.
    if (size > 1) {
        Unmovable source(data, size, block);
        fidonet::BufferedInput input(&source);
        input.ReadByte();
        input.Seek(size + 1 + data[1]);
        std::uint32_t count = 1;
        if (input.Status() != fidonet::BufferedInput::StatusSeekFailed || input.ReadByte() != 0 ||
            (input.Window(&count), count != 0) ||
            input.Status() != fidonet::BufferedInput::StatusSeekFailed)
            std::abort();
    }
    // A move past the end succeeds, as on a file; a read there fails and
    // gives NULs, and so does every read after it; a closed input reads
    // nothing, wherever it is moved.
    if (size > 6) {
        fidonet::MemorySource source(data, size, block);
        fidonet::BufferedInput input(&source);
        const std::uint64_t past = size + data[6];
        input.Seek(past);
        if (input.Status() != fidonet::BufferedInput::StatusOk || input.Position() != past)
            std::abort();
        unsigned char bytes[3] = {1, 1, 1};
        input.Read(bytes, 3);
        if (input.Status() != fidonet::BufferedInput::StatusShortRead || bytes[0] != 0 ||
            bytes[1] != 0 || bytes[2] != 0)
            std::abort();
        bytes[0] = bytes[1] = bytes[2] = 1;
        input.Read(bytes, 2);
        if (input.Status() != fidonet::BufferedInput::StatusShortRead || bytes[0] != 0 ||
            bytes[1] != 0 || bytes[2] != 1)
            std::abort();
        fidonet::BufferedInput fresh(&source);
        fresh.Close();
        fresh.Seek(data[6]);
        if (fresh.Status() != fidonet::BufferedInput::StatusShortRead || fresh.ReadByte() != 0)
            std::abort();
    }

    // Header strings may hold CR or LF bytes of their own, so a line may split
    // further, but no piece is longer than "Date: " and 78 characters.
    if (!fidonet::test::LinesWithin(whole, 6 + 78)) std::abort();
    return 0;
}
