// lexivo-view FILE...: the text of each file as UTF-8 on standard output.
#include <cstdlib>

#include "platform/platform.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) {
    viewer::ViewerSetup setup;
    setup.filterFolder = viewer::FindFilterFolder(platform::ProgramPath());
    setup.mc.userFile = viewer::UserExtFile(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    setup.mc.systemFiles = viewer::SystemExtFiles();
    const char* path = std::getenv("PATH");
    setup.mc.searchPath = path ? path : "";
    viewer::DescriptorSink out(1), err(2);
    return viewer::RunViewer(std::vector<std::string>(argv + 1, argv + argc), setup, out, err);
}
