// notedump's reader on arbitrary bytes: no crash, no hang, no read outside a
// field (no line longer than its widest field allows), and the same output
// whatever the sizes of the input blocks and of the output room; the same
// bytes read as texts by every path of ReadBodyLine give what the
// byte-at-a-time definition gives, and read in UTF-8 characters keep to
// the width. The lines measured in UTF-8 characters are the same whatever
// the blocks too. For a quarter of the inputs, notedump over a file of the
// bytes and over a pipe of them, and the printer over that file and over a
// pipe (of the bytes repeated past the read ahead, too), print the same.
// The viewer's looks ahead, at the header's bytes and at the message's
// character set, take the bytes there and leave the input where it stood.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fidonet/common/look_ahead.h"
#include "fidonet/common/printer_testing.h"
#include "fidonet_body_lines.h"
#include "fidonet_files.h"
#include "fidonet/notedump/stored_message.h"

namespace {

// before, when given, is called on the input before the message is read.
std::string Render(const std::uint8_t* data, std::size_t size, std::uint32_t block,
                   std::size_t room, fidonet::BodyColumns columns = fidonet::BodyColumns::Bytes,
                   const std::function<void(fidonet::BufferedInput&)>& before = nullptr) {
    return fidonet::test::PrintImage(
        data, size,
        [columns, &before](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
            if (before) before(input);
            fidonet::PrintStoredMessage(input, out, columns);
        },
        block, room);
}

// A look ahead of at most `limit` bytes takes the message's first bytes, as
// many as there are within the limit, as the viewer takes the header.
void HoldHeadToBytes(fidonet::BufferedInput& input, std::uint64_t limit, const std::uint8_t* data,
                     std::size_t size) {
    unsigned char head[fidonet::StoredMessageHeader::Size];
    fidonet::LookAhead ahead(input, limit);
    const std::uint32_t got = ahead.Take(head, sizeof head);
    const std::size_t expected = std::min<std::size_t>({sizeof head, size, limit});
    if (got != expected || std::memcmp(head, data, got) != 0) std::abort();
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

    if (fidonet::fuzz::ReadFromFilesToo(data, size)) {
        const std::string path = fidonet::fuzz::HoldProgramToMemory(
            "fuzz.msg", data, size, whole, "notedump MsgName > TxtName", fidonet::RunNotedump);
        fidonet::fuzz::HoldSourcesToMemory(
            path, data, size, size > 2 ? data[2] : 0, whole,
            [](fidonet::BufferedInput& input, fidonet::LineWriter& out) {
                fidonet::PrintStoredMessage(input, out);
            });
    }
    // The look ahead at the charset, within a limit the bytes choose, moves
    // nothing: the message prints as before.
    const std::uint64_t limit = size > 3 ? data[3] * 7u : 0;
    const std::string afterLook =
        Render(data, size, block, 65536, fidonet::BodyColumns::Bytes,
               [limit, data, size](fidonet::BufferedInput& input) {
                   const fidonet::BufferedInput::Mark at = input.Here();
                   HoldHeadToBytes(input, limit, data, size);
                   fidonet::StoredMessageCharset(input, limit);
                   if (input.Position() != at.position || input.Status() != at.status) std::abort();
               });
    if (afterLook != whole) std::abort();
    // Whether the head is another program's depends on the header's bytes
    // alone.
    const std::size_t head = size < fidonet::StoredMessageHeader::Size
                                 ? size
                                 : std::size_t{fidonet::StoredMessageHeader::Size};
    if (fidonet::IsForeignStoredMessage(data, size) != fidonet::IsForeignStoredMessage(data, head))
        std::abort();

    // Output is CR LF lines; the longest is the attribute line (95 characters).
    // A text field read past its width would make a header line longer.
    if (!fidonet::test::LinesWithin(whole, 95)) std::abort();
    return 0;
}
