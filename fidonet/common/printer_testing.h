// What the tests and fuzzers of the two FidoNet printers share: a printer's
// output over an image in memory, read in source blocks of a chosen size and
// written with a chosen output room, and a whole program's output given a
// raw command tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/byte_source.h"
#include "fidonet/common/command_line.h"
#include "fidonet/common/line_writer.h"

namespace fidonet::test {

// print(BufferedInput&, LineWriter&) over a source, from position start on.
template <typename Printer>
std::string PrintFrom(ByteSource& source, std::uint64_t start, Printer print,
                      std::size_t room = 65536) {
    BufferedInput input(&source);
    if (start != 0) input.Seek(start);
    std::string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); }, room);
        print(input, writer);
    }
    return out;
}

// print over an image in memory; blockLimit 0 serves whole reads.
template <typename Printer>
std::string PrintImage(const void* data, std::size_t size, Printer print,
                       std::uint32_t blockLimit = 0, std::size_t room = 65536) {
    MemorySource source(data, size, blockLimit);
    return PrintFrom(source, 0, print, room);
}

// run(fileName, LineWriter&) given a raw command tail, which it splits as the
// Windows build does.
template <typename Program>
std::string RunWithCommandTail(std::string_view tail, Program run) {
    std::string out;
    {
        LineWriter writer([&](std::string_view b) { out.append(b); });
        run(FirstArgument(tail), writer);
    }
    return out;
}

// True when the text is whole CR LF lines, none longer than widest bytes.
inline bool LinesWithin(const std::string& text, std::size_t widest) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos || end - start > widest) return false;
        start = end + 2;
    }
    return true;
}

}  // namespace fidonet::test
