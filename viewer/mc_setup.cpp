/*
 * Edits the text of an mc.ext.ini and carries the result to disk. Parse splits the text into lines
 * and sections, AddViewerSections builds the new text from them in memory, and RunMcSetup picks
 * the file to read, checks it, keeps a backup and writes. Nothing on disk changes until the whole
 * new text is ready. The original lines are copied through as they are, so comments, order and
 * unknown keys survive the edit.
 */
#include "viewer/mc_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace viewer {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// One section of the file as mc sees it: the last of several keys of one
// name counts.
struct Section {
    std::string name;
    std::size_t headerLine = 0;
    std::vector<std::pair<std::string, std::string>> keys;

    // Runs through all the keys without stopping, so that the last one of a name wins. The pointer
    // leads into keys and is valid only while the section is neither changed nor destroyed; null
    // means the key is absent, which differs from an empty value.
    const std::string* Key(std::string_view key) const {
        const std::string* found = nullptr;
        for (const auto& entry : keys) {
            if (entry.first == key) found = &entry.second;
        }
        return found;
    }
    // Only the exact spellings "true" and "1" switch a flag on; "TRUE" or "yes" counts as off,
    // like a missing key.
    bool Flag(std::string_view key) const {
        const std::string* value = Key(key);
        return value != nullptr && (*value == "true" || *value == "1");
    }
};

// The lines are views into the text given to Parse, which must outlive this object; the sections
// own copies of their names and keys.
struct IniText {
    std::vector<std::string_view> lines;  // each with its line end
    std::vector<Section> sections;
};

IniText Parse(std::string_view text) {
    IniText ini;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line end stays with its line, so joining all lines gives back the text byte for
        // byte. The last line may have none.
        end = end == std::string_view::npos ? text.size() : end + 1;
        ini.lines.push_back(text.substr(start, end - start));
        start = end;
    }
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        const std::string_view line = Trim(ini.lines[i]);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            Section section;
            section.name = std::string(line.substr(1, line.size() - 2));
            section.headerLine = i;
            ini.sections.push_back(std::move(section));
            continue;
        }
        const std::size_t equals = line.find('=');
        // Keys above the first section header belong to no section and are dropped here; their
        // lines are still kept in ini.lines.
        if (equals == std::string_view::npos || ini.sections.empty()) continue;
        // Splits at the first equals sign only, so a command such as "Open=a b=c" keeps "b=c" in
        // its value.
        ini.sections.back().keys.emplace_back(std::string(Trim(line.substr(0, equals))),
                                              std::string(Trim(line.substr(equals + 1))));
    }
    return ini;
}

bool IsOurs(const Section& section) {
    return section.name.compare(0, McSectionPrefix.size(), McSectionPrefix) == 0;
}

// Whether mc would pick this section for a file of that name by its name
// alone. Sections that also test the output of `file` (Type) or match
// folders cannot be judged here and are passed over.
bool MatchesByName(const Section& section, const std::string& fileName) {
    // These are not rules for files: the header, the fallback and the targets of Include keys. Our
    // own sections are left out so that a new one takes its commands from what stood there before.
    // The 8 is the length of "Include/".
    if (section.name == "mc.ext.ini" || section.name == "Default" ||
        section.name.compare(0, 8, "Include/") == 0 || IsOurs(section)) {
        return false;
    }
    if (section.Key("Directory") != nullptr || section.Key("Type") != nullptr) return false;
    // A Regex decides alone when it is there: Shell is then not looked at, even if the pattern
    // does not match.
    if (const std::string* regex = section.Key("Regex")) {
        try {
            auto flags = std::regex::ECMAScript;
            if (section.Flag("RegexIgnoreCase")) flags |= std::regex::icase;
            return std::regex_search(fileName, std::regex(*regex, flags));
        } catch (const std::regex_error&) {
            // A pattern std::regex cannot read counts as no match, so one odd section does not
            // stop the whole setup.
            return false;
        }
    }
    if (const std::string* shell = section.Key("Shell")) {
        const bool ignoreCase = section.Flag("ShellIgnoreCase");
        auto same = [&](std::string_view a, std::string_view b) {
            return ignoreCase ? EqualIgnoringCase(a, b) : a == b;
        };
        // A pattern with a leading dot is compared with the end of the name: for ".rtf" and
        // "file.rtf" the last four of eight characters. Any other pattern must equal the whole
        // name. The size check keeps the subtraction from wrapping around for short names.
        if (!shell->empty() && shell->front() == '.') {
            return fileName.size() >= shell->size() &&
                   same(std::string_view(fileName).substr(fileName.size() - shell->size()), *shell);
        }
        return same(fileName, *shell);
    }
    return false;
}

// The section whose commands mc runs for a file of that name: the first that
// matches it, or the section its Include names.
const Section* CommandsFor(const IniText& ini, const std::string& fileName) {
    for (const Section& section : ini.sections) {
        if (!MatchesByName(section, fileName)) continue;
        if (const std::string* include = section.Key("Include")) {
            for (const Section& target : ini.sections) {
                // The target may stand before or after the section that names it, so the search
                // starts from the top again.
                if (target.name == "Include/" + *include) return &target;
            }
            // The first match decides even when its Include leads nowhere; later sections are not
            // tried, and the new section then gets no Open or Edit.
            return nullptr;
        }
        return &section;
    }
    return nullptr;
}

std::string SectionText(const IniText& ini, const std::string& extension) {
    std::string text = "[" + std::string(McSectionPrefix) + extension + "]\n";
    text += "Shell=." + extension + "\nShellIgnoreCase=true\n";
    // Only the extension is known, so a made-up name stands for all such files: "rtf" is looked up
    // as "file.rtf". A pattern that asks for a particular base name will not be found this way.
    if (const Section* previous = CommandsFor(ini, "file." + extension)) {
        for (const char* key : {"Open", "Edit"}) {
            // Only the commands that exist are copied. The old View is left behind, since the line
            // written below takes its place.
            if (const std::string* command = previous->Key(key)) {
                text += std::string(key) + "=" + *command + "\n";
            }
        }
    }
    text += "View=" + std::string(McViewCommand) + "\n\n";
    return text;
}

std::string JoinExtensions(const std::vector<std::string>& extensions) {
    std::string text;
    for (const std::string& extension : extensions) {
        if (!text.empty()) text += ", ";
        text += "." + extension;
    }
    return text;
}

bool ReadWhole(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes the text to a new file beside path and renames it over path, so
// that the file is either the old one or the new one whole.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode,
                 std::string* error) {
    // The temporary file lies in the same folder because rename cannot move a file to another file
    // system. mkstemp puts the real name in place of the X's, in this very string.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A signal before any byte was written is no failure; the same piece is tried again. Short
        // writes are covered by done, which moves on by what was really written.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // mkstemp makes the file readable by its owner only, so the mode is set here, before the file
    // gets its final name. fsync comes before the rename so that the name does not lead to
    // contents that never reached the disk.
    ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // Taken before close, which may set errno itself.
    const int saved = errno;
    // close stands on the left so that it runs after a failed write too; the other way round the
    // descriptor would stay open.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(ok ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// FILE.bak, or FILE.bak.1, FILE.bak.2, ... when that is taken.
std::string FreeBackupName(const std::string& path) {
    std::string name = path + ".bak";
    // symlink_status looks at the name itself, so a link that leads nowhere also counts as taken.
    for (int n = 1; fs::exists(fs::symlink_status(name)); ++n) {
        name = path + ".bak." + std::to_string(n);
    }
    return name;
}

bool OnSearchPath(const std::string& searchPath, const std::string& program) {
    std::size_t start = 0;
    // The comparison includes the size so that an empty last entry is seen: "/bin:" has five
    // characters, and the second round starts at 5 with an empty folder.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string folder = searchPath.substr(start, end - start);
        // An empty entry in PATH means the current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info;
        // Folders usually have the execute bit as well, hence the test for a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void Say(ByteSink& sink, const std::string& line) {
    const std::string text = line + "\n";
    sink.Write(text.data(), text.size());
}

}  // namespace

bool AddViewerSections(std::string_view iniText, const std::vector<std::string>& extensions,
                       McExtEdit* edit, std::string* error) {
    const IniText ini = Parse(iniText);
    const Section* header = nullptr;
    for (const Section& section : ini.sections) {
        if (section.name == "mc.ext.ini") {
            header = &section;
            break;
        }
    }
    const std::string* version = header ? header->Key("Version") : nullptr;
    // Checked before edit is touched, so on failure the caller's object is as it was.
    if (version == nullptr || *version != "4.0") {
        *error = "it has no [mc.ext.ini] section with Version=4.0, the format of mc 4.8.29";
        return false;
    }

    edit->added.clear();
    edit->present.clear();
    std::string sections;
    for (const std::string& extension : extensions) {
        const std::string name = std::string(McSectionPrefix) + extension;
        const bool there = std::any_of(ini.sections.begin(), ini.sections.end(),
                                       [&](const Section& s) { return s.name == name; });
        if (there) {
            edit->present.push_back(extension);
        } else {
            edit->added.push_back(extension);
            sections += SectionText(ini, extension);
        }
    }
    if (edit->added.empty()) {
        edit->text = std::string(iniText);
        return true;
    }

    // Before the first section that is neither the file's header nor one of
    // ours, together with the comment lines right above it.
    std::size_t insertAt = ini.lines.size();
    for (const Section& section : ini.sections) {
        if (section.name == "mc.ext.ini" || IsOurs(section)) continue;
        insertAt = section.headerLine;
        // With the section header at index 10 and comments at 8 and 9, the new text goes in at 8.
        // A blank line ends the walk, so a comment set apart from the section stays above the new
        // text.
        while (insertAt > 0 && !Trim(ini.lines[insertAt - 1]).empty() &&
               Trim(ini.lines[insertAt - 1]).front() == '#') {
            --insertAt;
        }
        break;
    }
    std::string text;
    for (std::size_t i = 0; i < insertAt; ++i) text += ini.lines[i];
    // Only a last line can lack its line end; without this the new comment would be joined to it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    // Text in front means insertAt is at least 1, so the index is valid.
    if (!text.empty() && !Trim(ini.lines[insertAt - 1]).empty()) text += '\n';
    text += "# Added by lexivo-view --mc-setup: F3 shows these files as text.\n";
    text += sections;
    for (std::size_t i = insertAt; i < ini.lines.size(); ++i) text += ini.lines[i];
    edit->text = std::move(text);
    return true;
}

std::string UserExtFile(const char* home, const char* xdgConfigHome) {
    // A relative path is passed over as if the variable were not set, and HOME is used.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return std::string(xdgConfigHome) + "/mc/mc.ext.ini";
    }
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/mc/mc.ext.ini";
    return {};
}

std::vector<std::string> SystemExtFiles() {
    return {"/etc/mc/mc.ext.ini", "/usr/share/mc/mc.ext.ini"};
}

int RunMcSetup(const McPlaces& places, const std::vector<std::string>& extensions, ByteSink& out,
               ByteSink& err) {
    auto fail = [&](const std::string& message) {
        Say(err, "lexivo-view: " + message);
        return 1;
    };
    if (places.userFile.empty()) return fail("--mc-setup: neither HOME nor XDG_CONFIG_HOME is set");

    std::error_code ec;
    // Asks about the name itself, not what it links to. A link to a missing file thus counts as
    // existing and fails in canonical below, instead of being replaced by a new file.
    const bool exists = fs::exists(fs::symlink_status(places.userFile, ec));
    std::string original;
    std::string source;  // the system file the user's is made from
    std::string target = places.userFile;
    mode_t mode = 0644;
    if (exists) {
        // A link (a dotfile manager's) keeps pointing at the file it names.
        const fs::path real = fs::canonical(places.userFile, ec);
        if (ec) return fail(places.userFile + ": " + ec.message());
        // Renaming over the link would put a plain file in its place, so the backup and the new
        // text go to the file behind it.
        target = real.string();
        struct stat info;
        if (stat(target.c_str(), &info) != 0 || !ReadWhole(target, &original)) {
            return fail(places.userFile + ": " + std::strerror(errno));
        }
        // Keeps the permission bits and drops the file type, which fchmod does not take.
        mode = info.st_mode & 07777;
    } else {
        for (const std::string& candidate : places.systemFiles) {
            if (ReadWhole(candidate, &original)) {
                source = candidate;
                break;
            }
        }
        if (source.empty()) {
            std::string tried;
            for (const std::string& candidate : places.systemFiles) {
                tried += (tried.empty() ? "" : ", ") + candidate;
            }
            return fail("--mc-setup: no system extension file to start from (" + tried +
                        "); is mc installed?");
        }
        // umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644, as for a file created the ordinary way.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    McExtEdit edit;
    std::string error;
    if (!AddViewerSections(original, extensions, &edit, &error)) {
        return fail((exists ? places.userFile : source) + ": " + error + "; nothing changed");
    }
    if (exists && edit.added.empty()) {
        Say(out, places.userFile + " already has sections for " + JoinExtensions(edit.present) +
                     "; nothing changed.");
        return 0;
    }

    if (exists) {
        // Lies beside the real file, not beside a link to it. It is made before the replacement,
        // so a failed copy leaves the user's file as it was.
        const std::string backup = FreeBackupName(target);
        fs::copy_file(target, backup, fs::copy_options::none, ec);
        if (ec) return fail(backup + ": " + ec.message() + "; nothing changed");
        if (!ReplaceFile(target, edit.text, mode, &error)) return fail(error);
        Say(out,
            "Added sections for " + JoinExtensions(edit.added) + " to " + places.userFile + ".");
        Say(out, "The previous file is kept as " + backup + ".");
    } else {
        // On a new account the mc folder may be missing, and the temporary file needs it. Folders
        // that exist already are no error.
        fs::create_directories(fs::path(target).parent_path(), ec);
        if (ec) return fail(fs::path(target).parent_path().string() + ": " + ec.message());
        if (!ReplaceFile(target, edit.text, mode, &error)) return fail(error);
        Say(out, "Created " + places.userFile + " from " + source + ", with sections for " +
                     JoinExtensions(edit.added) + ".");
    }
    Say(out,
        "In mc, F3 on these files now shows their text; a running mc reads the file again "
        "when restarted.");
    // Only a note: the sections are in place, so the exit status stays 0.
    if (!OnSearchPath(places.searchPath, "lexivo-view")) {
        Say(out, "Note: mc runs the command lexivo-view, which is not on PATH now.");
    }
    return 0;
}

}  // namespace viewer
