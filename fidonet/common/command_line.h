// The converters' command line: only the first argument counts. Arguments are
// separated by spaces or control characters; there is no quoting.
#pragma once

#include <string_view>

namespace fidonet {

// The first argument of a raw command tail; empty when there is none.
std::string_view FirstArgument(std::string_view commandTail);

}  // namespace fidonet
