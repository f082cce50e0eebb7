// The converters' command line: only the first argument counts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace fidonet {

class BufferedInput;
class LineWriter;

// The first argument of a raw command tail: arguments are separated by
// spaces or control characters, with no quoting. Empty when there is none.
std::string_view FirstArgument(std::string_view commandTail);

// The name of the file to read, from the program's command line. The Windows
// build gets the raw command tail and takes its FirstArgument; on POSIX the
// shell has split the line already, and the first argument is the name whole,
// blanks included. Empty when there is none.
std::string FileArgument(int argc, char** argv);

// Opens the named file. Without a name (empty) it prints the usage line, and
// for a file that cannot be opened "File NAME not found."; both give null.
std::unique_ptr<BufferedInput> OpenNamedInput(std::string_view name, std::string_view usage,
                                              LineWriter& out);

}  // namespace fidonet
