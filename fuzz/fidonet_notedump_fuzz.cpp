// notedump's reader on arbitrary bytes: no crash, no hang, no read outside a
// field (no line longer than its widest field allows), and the same output
// whatever the sizes of the input blocks and of the output room; the same
// bytes read as texts by every path of ReadBodyLine give what the
// byte-at-a-time definition gives, and read in UTF-8 characters keep to
// the width. The lines measured in UTF-8 characters are the same whatever
// the blocks too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fidonet/common/printer_testing.h"
#include "fidonet_body_lines.h"
#include "fidonet/notedump/stored_message.h"

namespace {

std::string Render(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                   std::size_t room,
                   fidonet::BodyColumns columns = fidonet::BodyColumns::Bytes) {
    return fidonet::test::PrintImage(
        data, size,
        [columns](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
            fidonet::PrintStoredMessage(input, out, columns);
        },
        block, room);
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

    // Output is CR LF lines; the longest is the attribute line (95 characters).
    // A text field read past its width would make a header line longer.
    if (!fidonet::test::LinesWithin(whole, 95)) std::abort();
    return 0;
}
