#include "platform/command_args.h"

namespace platform {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    // The shell has split and unquoted the arguments already.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace platform
