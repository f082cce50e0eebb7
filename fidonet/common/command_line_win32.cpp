/*
 * Takes the first argument of the platform's raw command tail as file name.
 */
#include "fidonet/common/command_line.h"

#include "platform/platform.h"

namespace fidonet {

std::string FileArgument(int argc, char** argv) {
    return std::string(FirstArgument(platform::CommandTail(argc, argv)));
}

}  // namespace fidonet
