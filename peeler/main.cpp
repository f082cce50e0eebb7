// peeler: converts one file to plain text with the filter library that
// handles its extension, or copies it unchanged when none does.
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "platform/command_args.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    return peeler::RunPeeler(platform::CommandArguments(argc, argv), platform::ProgramPath(),
                             peeler::SystemConsole(), peeler::SystemLibraries());
}
