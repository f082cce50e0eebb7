// The program's arguments after its name, split the same way on every
// platform: blanks separate arguments, a double-quoted part may hold blanks,
// and the quotes are dropped. On Windows the raw command line is split by
// that rule; on POSIX the shell has already split it into argv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string> CommandArguments(int argc, char** argv);

// The splitting rule itself. An unclosed quote runs to the end.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace platform
