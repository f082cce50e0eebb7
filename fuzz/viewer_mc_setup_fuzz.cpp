// lexivo-view's editing of Midnight Commander's extension file on arbitrary
// text: every run ends in bounded time (the user's patterns are judged with
// bounded searches); adding the sections to its own result changes nothing;
// and where the text held nothing of lexivo-view's, taking them out again
// gives it back byte for byte. The first byte picks the extensions and
// whether the text gets a valid header line; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/mc_setup.h"

namespace {

const char* const Extensions[] = {"htm", "html", "msg", "pkt", "rtf", "wpd"};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> extensions;
    for (int i = 0; i < 6; ++i) {
        if (data[0] & (1u << i)) extensions.push_back(Extensions[i]);
    }
    std::string text;
    if (data[0] & 0x40) text = "[mc.ext.ini]\nVersion=4.0\n";
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);

    viewer::McExtEdit added;
    std::string error;
    if (!viewer::AddViewerSections(text, extensions, &added, &error)) {
        check(!error.empty());
        return 0;
    }
    // A second setup finds every section there and changes nothing.
    viewer::McExtEdit again;
    check(viewer::AddViewerSections(added.text, extensions, &again, &error));
    check(again.added.empty() && again.text == added.text);

    // Taking the sections out gives back a text without any of lexivo-view's.
    viewer::McExtEdit removed;
    if (!viewer::RemoveViewerSections(added.text, &removed, &error)) {
        check(text.find("lexivo-view") != std::string::npos);
        return 0;
    }
    if (text.find("lexivo-view") == std::string::npos) {
        if (!added.added.empty()) check(removed.removed);
        check(removed.text == text);
    }
    return 0;
}
