// A console driver of the scan for tests and comparisons (not installed):
//   assocdump_scan [--literal] [--long-paths] FILE [MODE]
// MODE 0 rewrites FILE (the default), 1 appends to it. --literal uses the
// reference search; --long-paths writes programs by their long paths.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assocdump/registry_view.h"
#include "assocdump/testing/reference_search.h"

namespace {

// The machine's files, with every program by its long path.
class LongPathFiles : public assocdump::FileView {
  public:
    explicit LongPathFiles(assocdump::FileView& files) : files_(files) {}
    bool FileExists(const std::string& path) override { return files_.FileExists(path); }
    bool ShortPath(const std::string& longPath, std::string* shortPath) override {
        *shortPath = longPath;
        return true;
    }

  private:
    assocdump::FileView& files_;
};

}  // namespace

int main(int argc, char** argv) {
    auto search = assocdump_test::ExtensionSearch::Indexed;
    bool longPaths = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        if (std::strcmp(argv[at], "--literal") == 0)
            search = assocdump_test::ExtensionSearch::Literal;
        else if (std::strcmp(argv[at], "--long-paths") == 0)
            longPaths = true;
        else
            break;
    }
    if (at >= argc || argc - at > 2) {
        std::fputs("usage: assocdump_scan [--literal] [--long-paths] FILE [MODE]\r\n", stderr);
        return 2;
    }
    int mode = at + 1 < argc ? std::atoi(argv[at + 1]) : assocdump::WriteModeRewrite;
    try {
        assocdump::Machine machine = assocdump::OpenMachine();
        LongPathFiles longFiles(*machine.files);
        assocdump::FileView& files =
            longPaths ? static_cast<assocdump::FileView&>(longFiles) : *machine.files;
        assocdump_test::ExportWith(search, *machine.registry, files, argv[at], mode);
    } catch (const assocdump::ExportError& e) {
        std::fprintf(stderr, "assocdump: %s\r\n", e.what());
        return 1;
    }
    return 0;
}
