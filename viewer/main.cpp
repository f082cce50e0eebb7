// lexivo-view FILE...: the text of each file as UTF-8 on standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "viewer/viewer.h"

namespace {

// Writes straight to a file descriptor, every byte or a failure.
class DescriptorSink final : public viewer::ByteSink {
  public:
    explicit DescriptorSink(int fd) : fd(fd) {}
    bool Write(const char* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = write(fd, bytes, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    int fd;
};

}  // namespace

int main(int argc, char** argv) {
    viewer::ViewerSetup setup;
    setup.filterFolder = viewer::FindFilterFolder(platform::ProgramPath());
    setup.mc.userFile = viewer::UserExtFile(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    setup.mc.systemFiles = viewer::SystemExtFiles();
    const char* path = std::getenv("PATH");
    setup.mc.searchPath = path ? path : "";
    DescriptorSink out(1), err(2);
    return viewer::RunViewer(std::vector<std::string>(argv + 1, argv + argc), setup, out, err);
}
