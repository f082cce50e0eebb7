// lexivo-view FILE...: the text of each file as UTF-8 on standard output.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

constexpr char OutOfMemoryText[] = "lexivo-view: out of memory\n";

// Memory ran out, on whatever thread: one line, exit status 1. Nothing is
// allocated on the way, and nothing waits for the other threads.
[[noreturn]] void OutOfMemory() {
    if (write(2, OutOfMemoryText, sizeof OutOfMemoryText - 1) < 0) {
        // Nothing more can be said.
    }
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is allocated: a failed allocation calls this instead
    // of throwing std::bad_alloc, which itself may find no memory.
    std::set_new_handler(OutOfMemory);
    try {
        viewer::ViewerSetup setup;
        setup.filterFolder = viewer::FindFilterFolder(platform::ProgramPath());
        setup.mc.userFile =
            viewer::UserExtFile(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
        setup.mc.systemFiles = viewer::SystemExtFiles();
        const char* path = std::getenv("PATH");
        setup.mc.searchPath = path ? path : "";
        viewer::DescriptorSink out(1), err(2);
        return viewer::RunViewer(std::vector<std::string>(argv + 1, argv + argc), setup, out, err);
    } catch (const std::bad_alloc&) {
        OutOfMemory();  // one thrown other than by a failed operator new
    }
}
