// The converters' command line: only the first argument counts. Arguments are
// separated by spaces or control characters; there is no quoting.
#pragma once

#include <memory>
#include <string_view>

namespace fidonet {

class BufferedInput;
class LineWriter;

// The first argument of a raw command tail; empty when there is none.
std::string_view FirstArgument(std::string_view commandTail);

// Opens the file the command tail names. Without a name it prints the usage
// line, and for a file that cannot be opened "File NAME not found."; both
// give null.
std::unique_ptr<BufferedInput> OpenNamedInput(std::string_view commandTail, std::string_view usage,
                                              LineWriter& out);

}  // namespace fidonet
