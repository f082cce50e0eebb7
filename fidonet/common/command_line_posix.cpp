#include "fidonet/common/command_line.h"

namespace fidonet {

std::string FileArgument(int argc, char** argv) {
    // The shell has split the command line and removed its quotes.
    return argc > 1 && argv[1] != nullptr ? std::string(argv[1]) : std::string();
}

}  // namespace fidonet
