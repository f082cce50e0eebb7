/*
 * Cuts the file name out of a raw command tail and opens it as input, turning a missing name or a
 * failed open into one printed line and a null result.
 */
#include "fidonet/common/command_line.h"

#include <string>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"

namespace fidonet {
namespace {

// The cast keeps bytes from 0x80 up, negative where char is signed, from counting as separators.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string_view FirstArgument(std::string_view commandTail) {
    std::size_t begin = 0;
    while (begin < commandTail.size() && IsSeparator(commandTail[begin])) ++begin;
    std::size_t end = begin;
    while (end < commandTail.size() && !IsSeparator(commandTail[end])) ++end;
    return commandTail.substr(begin, end - begin);
}

std::unique_ptr<BufferedInput> OpenNamedInput(std::string_view name, std::string_view usage,
                                              LineWriter& out) {
    if (name.empty()) {
        out.Line(usage);
        return nullptr;
    }
    auto input = BufferedInput::Open(std::string(name));
    // Open gives an object even when the file cannot be opened, so the status decides here, not
    // the pointer.
    if (input->Status() != BufferedInput::StatusOk) {
        out.Append("File ");
        out.Append(name);
        out.Line(" not found.");
        return nullptr;
    }
    return input;
}

}  // namespace fidonet
