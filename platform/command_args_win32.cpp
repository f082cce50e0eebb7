/*
 * Splits the raw tail from CommandTail instead of taking argv's own pieces.
 */
#include "platform/command_args.h"
#include "platform/platform.h"

namespace platform {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    return SplitCommandTail(CommandTail(argc, argv));
}

}  // namespace platform
