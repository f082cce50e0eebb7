// parceldump's reader on arbitrary bytes: no crash, no hang, no read outside a
// field (no line longer than a label and 78 characters), and the same output
// whatever the sizes of the input blocks and of the output room; the same
// bytes read as texts by every path of ReadBodyLine give what the
// byte-at-a-time definition gives.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fidonet/common/printer_testing.h"
#include "fidonet_body_lines.h"
#include "fidonet/parceldump/packet.h"

namespace {

std::string Render(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                   std::size_t room) {
    return fidonet::test::PrintImage(
        data, size,
        [](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
            fidonet::PrintPacket(input, out);
        },
        block, room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    fidonet::fuzz::CompareBodyLinePaths(data, size);
    const std::string whole = Render(data, size, 0, 65536);
    const std::uint32_t block = size > 0 ? 1 + data[0] % 17 : 1;
    const std::size_t room = size > 1 ? 1 + data[1] % 31 : 1;
    if (Render(data, size, block, room) != whole) std::abort();

    // Header strings may hold CR or LF bytes of their own, so a line may split
    // further, but no piece is longer than "Date: " and 78 characters.
    if (!fidonet::test::LinesWithin(whole, 6 + 78)) std::abort();
    return 0;
}
