// lexivo-view's whole run on a FidoNet packet or stored message made of
// arbitrary bytes, its messages' CHRS kludges included: the status is 0 or
// 1, the text is valid UTF-8 without a control but TAB and LF, and a packet
// or message declined as another program's writes nothing. The first byte
// picks the type (packet or stored message) and whether a character set is
// forced; the rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/recoder_reference.h"
#include "viewer/viewer.h"
#include "scratch_folder.h"
#include "viewer_sinks.h"

namespace {

using lexivo::fuzz::StringSink;

// A folder for the file, with an empty Filters folder: FidoNet only.
const std::string& scratch() {
    const std::string& root = lexivo::fuzz::scratchFolder();
    static const bool made = mkdir((root + "/Filters").c_str(), 0700) == 0;
    if (!made) std::abort();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const bool packet = (data[0] & 1) != 0;
    const std::string file = scratch() + (packet ? "/mail.pkt" : "/mail.msg");
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) std::abort();
    if (std::fclose(out) != 0) std::abort();

    std::vector<std::string> args;
    if (data[0] & 2) args.push_back(data[0] & 4 ? "--charset=UTF-8" : "--charset=CP866");
    args.push_back(file);
    viewer::ViewerSetup setup;
    setup.filterFolder = scratch() + "/Filters/";
    StringSink text, messages;
    const int status = viewer::RunViewer(args, setup, text, messages);
    if (status != 0 && status != 1) std::abort();
    if (!viewer::ValidUtf8WithoutControls(text.text)) std::abort();
    if (status == 1 && !text.text.empty() && messages.text.empty()) std::abort();
    return 0;
}
