// lexivo-view's editing of Midnight Commander's extension file on arbitrary
// text: every run ends in bounded time (the user's patterns are judged with
// bounded searches); adding the sections to its own result changes nothing;
// and where the text held nothing of lexivo-view's, taking them out again
// gives it back byte for byte. The first byte picks the extensions and
// whether the text gets a valid header line; the rest is the file.
//
// With the first byte's top bit, the text is the user's file (or the system
// file it is made from) in a scratch folder, and --mc-setup's or
// --mc-remove's whole run goes over it, with a writer that fails at a call
// the second byte picks: a run that fails leaves the folder as it was, byte
// for byte; one that succeeds leaves the edit's text, and the old text as
// the backup beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/mc_setup.h"
#include "scratch_folder.h"
#include "viewer_sinks.h"

namespace {

const char* const Extensions[] = {"htm", "html", "msg", "pkt", "rtf", "wpd"};

void check(bool ok) {
    if (!ok) std::abort();
}

namespace fs = std::filesystem;

using lexivo::fuzz::StringSink;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    check(static_cast<bool>(out.flush()));
}

// Every file of a folder tree with its bytes (a link by its target).
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        if (entry.is_symlink()) {
            files[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[path] = Read(path);
        } else {
            files[path] = "folder";
        }
    }
    return files;
}

// The whole run over a scratch folder. byte picks: the writer's call that
// fails (low three bits: 0 for none, 1 to 4 one of its at most four calls;
// 5 for none but a backup already beside the file, 6 for a folder in place
// of the user's file), setup or removal, whether the user's file is there
// (else the system file holds the text), whether it is a link to the real
// file (when there is none, a link to nothing), whether lexivo-view is on
// the search path, and whether a system file can be read at all.
void RunOverFiles(std::uint8_t byte, const std::vector<std::string>& extensions,
                  const std::string& text) {
    const std::string root = lexivo::fuzz::scratchFolder() + "/run";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root + "/home/.config/mc");
    fs::create_directories(root + "/etc");
    fs::create_directories(root + "/bin");
    const bool setup = (byte & 8) != 0, exists = (byte & 16) != 0, linked = (byte & 32) != 0;
    viewer::McPlaces places;
    places.userFile = root + "/home/.config/mc/mc.ext.ini";
    const int failing = byte & 7;
    const std::string target = linked ? root + "/home/real.ini" : places.userFile;
    if (linked) fs::create_symlink(target, places.userFile);
    if (exists && failing == 6) {
        fs::create_directory(target);
    } else if (exists) {
        Write(target, text);
    }
    if (exists && failing == 5) Write(target + ".bak", "an earlier backup\n");
    places.systemFiles = {root + "/etc/missing.ini"};
    if ((byte & 128) == 0) {
        Write(root + "/etc/mc.ext.ini", text);
        places.systemFiles.push_back(root + "/etc/mc.ext.ini");
    }
    if (byte & 64) {
        Write(root + "/bin/lexivo-view", "#!/bin/sh\n");
        check(chmod((root + "/bin/lexivo-view").c_str(), 0755) == 0);
        places.searchPath = "/nowhere::" + root + "/bin";
    } else {
        places.searchPath = root + "/etc";
    }
    int calls = 0;
    const viewer::McFileWriter real = viewer::PlatformFileWriter();
    places.writer.writeBeside = [&](const std::string& path, std::string_view bytes,
                                    std::uint32_t mode, std::string* temporary) {
        if (++calls == failing) return platform::ErrorDiskFull;
        return real.writeBeside(path, bytes, mode, temporary);
    };
    places.writer.rename = [&](const std::string& from, const std::string& to) {
        if (++calls == failing) return platform::ErrorAccessDenied;
        return real.rename(from, to);
    };
    places.writer.remove = real.remove;

    const std::map<std::string, std::string> before = Snapshot(root);
    StringSink out, err;
    const int status = setup ? viewer::RunMcSetup(places, extensions, out, err)
                             : viewer::RunMcRemove(places, out, err);
    check(status == 0 || status == 1);
    const std::map<std::string, std::string> after = Snapshot(root);
    if (status == 1) {
        check(!err.text.empty() && out.text.empty());
        check(after == before);  // nothing changed, nothing left behind
        return;
    }
    check(err.text.empty() && !out.text.empty());
    check(!(exists && failing == 6) && !(linked && !exists));  // those cannot be read
    if (!setup && !exists) {  // nothing to take the sections out of
        check(after == before);
        return;
    }
    viewer::McExtEdit edit;
    std::string error;
    const bool edited = setup ? viewer::AddViewerSections(text, extensions, &edit, &error)
                              : viewer::RemoveViewerSections(text, &edit, &error);
    check(edited);
    const bool changed = setup ? !(exists && edit.added.empty()) : exists && edit.removed;
    if (!changed) {
        check(after == before);
        return;
    }
    check(Read(target) == edit.text);
    if (exists) check(Read(target + (failing == 5 ? ".bak.1" : ".bak")) == text);
    if (linked) check(fs::is_symlink(places.userFile));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 0x80) {
        if (size < 2 || size > 65536) return 0;
        std::vector<std::string> extensions;
        for (int i = 0; i < 6; ++i) {
            if (data[0] & (1u << i)) extensions.push_back(Extensions[i]);
        }
        if (data[0] & 0x40) extensions.push_back("x_1-+");  // escaped in the pattern
        RunOverFiles(data[1], extensions, std::string(reinterpret_cast<const char*>(data + 2), size - 2));
        return 0;
    }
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
