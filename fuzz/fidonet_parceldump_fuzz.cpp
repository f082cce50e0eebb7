// parceldump's reader on arbitrary bytes: no crash, no hang, no read outside a
// field (no line longer than a label and 78 characters), and the same output
// whatever the sizes of the input blocks and of the output room, and printed
// in batches (on the calling thread or on workers) as one reader prints it;
// the same bytes read as texts by every path of ReadBodyLine give what the
// byte-at-a-time definition gives, and read in UTF-8 characters keep to
// the width. The lines measured in UTF-8 characters are the same whatever
// the blocks too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fidonet/common/printer_testing.h"
#include "fidonet_body_lines.h"
#include "fidonet/parceldump/packet.h"
#include "fidonet/parceldump/packet_pipeline.h"

namespace {

std::string Render(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                   std::size_t room,
                   fidonet::BodyColumns columns = fidonet::BodyColumns::Bytes) {
    return fidonet::test::PrintImage(
        data, size,
        [columns](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
            fidonet::PrintPacket(input, out, nullptr, &columns);
        },
        block, room);
}

// Blocks of 58 to 313 bytes, so that the packet's messages meet their edges
// and some are longer than a block.
std::string RenderInBatches(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                            std::size_t blockSize, unsigned workers) {
    fidonet::MemorySource source(data, size, block);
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
    if (size > 3) {
        const std::size_t blockSize = 58 + data[2];
        const unsigned workers = data[3] % 4 == 3 ? 2 : 0;
        if (RenderInBatches(data, size, block, blockSize, workers) != whole) std::abort();
    }

    // Header strings may hold CR or LF bytes of their own, so a line may split
    // further, but no piece is longer than "Date: " and 78 characters.
    if (!fidonet::test::LinesWithin(whole, 6 + 78)) std::abort();
    return 0;
}
