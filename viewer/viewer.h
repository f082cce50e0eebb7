// lexivo-view: the text of each file on standard output, as UTF-8 with LF
// line ends. Documents go through the catalogue and plug-ins of peeler,
// FidoNet files through the printers of notedump and parceldump, all
// in-process, and the result through the Recoder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/mc_setup.h"
#include "viewer/recoder.h"

namespace viewer {

// The Filters folder the viewer loads plug-ins from, with its trailing
// slash. programPath is the program's own path with links resolved (as
// platform::ProgramPath gives it, so ~/.lessfilter may be a link to it):
//   1. "Filters" beside the program, where peeler looks too: the build
//      tree's bin/Filters, or a copy of the programs with their plug-ins;
//   2. else "../lib/lexivo/Filters" from the program's folder, where the
//      package puts the plug-ins beside peeler (/usr/bin/lexivo-view and
//      /usr/lib/lexivo/Filters);
//   3. else the first, which then holds nothing: only *.MSG and *.PKT are
//      handled.
// Empty when programPath is not absolute (the system gave none): no
// plug-in is loaded then, and only *.MSG and *.PKT are handled.
std::string FindFilterFolder(const std::string& programPath);

// Writes straight to a file descriptor, every byte or a failure.
class DescriptorSink final : public ByteSink {
  public:
    explicit DescriptorSink(int fd) : fd(fd) {}
    bool Write(const char* bytes, std::size_t count) override;

  private:
    int fd;
};

struct ViewerSetup {
    std::string filterFolder;  // with its trailing slash; empty: no plug-ins
    McPlaces mc;               // for --mc-setup
};

// One run: args are the arguments after the program name. Text goes to
// out, messages to err. Returns the exit status: 0 when every file was
// shown, 1 when one was missing, unreadable or of a type not handled (that
// one writes nothing), 2 for a wrong command line.
int RunViewer(const std::vector<std::string>& args, const ViewerSetup& setup, ByteSink& out,
              ByteSink& err);

}  // namespace viewer
