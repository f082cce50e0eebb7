#include "viewer/mc_setup.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/file_replace.h"
#include "platform/platform.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

// What one search may spend: backtracking steps, nesting, and KiB of heap.
// A file name needs a few hundred steps; a pattern that backtracks without
// end stops here and counts as no match.
constexpr std::uint32_t RegexMatchLimit = 100000;
constexpr std::uint32_t RegexDepthLimit = 1000;
constexpr std::uint32_t RegexHeapLimitKiB = 1024;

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

// One section of the file as mc sees it: sections of one name are one
// section at the place of the first, and the last of several keys of one
// name counts (GLib's key files, which mc reads them with, work so).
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

struct IniText {
    std::vector<std::string_view> lines;  // each with its line end
    std::vector<Section> sections;

    const Section* Find(std::string_view name) const {
        for (const Section& section : sections) {
            if (section.name == name) return &section;
        }
        return nullptr;
    }
};

IniText Parse(std::string_view text) {
    IniText ini;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        ini.lines.push_back(text.substr(start, end - start));
        start = end;
    }
    std::map<std::string, std::size_t, std::less<>> index;
    Section* current = nullptr;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        const std::string_view line = Trim(ini.lines[i]);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string name(line.substr(1, line.size() - 2));
            auto [at, added] = index.emplace(name, ini.sections.size());
            if (added) {
                Section section;
                section.name = name;
                section.headerLine = i;
                ini.sections.push_back(std::move(section));
            }
            current = &ini.sections[at->second];
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || current == nullptr) continue;
        current->keys.emplace_back(std::string(Trim(line.substr(0, equals))),
                                   std::string(Trim(line.substr(equals + 1))));
    }
    return ini;
}

bool IsOurs(const Section& section) {
    return section.name.compare(0, McSectionPrefix.size(), McSectionPrefix) == 0;
}

bool IsSpecial(const Section& section) {
    return section.name == "mc.ext.ini" || section.name == "Default" ||
           section.name.compare(0, 8, "Include/") == 0;
}

// The name part of a section's test, as mc applies it to a file name: Regex
// when there is one, else Shell (an extension when it starts with a dot,
// else the whole name); true when there is neither.
bool NameMatches(const Section& section, const std::string& fileName) {
    if (const std::string* regex = section.Key("Regex")) {
        return McRegexFinds(*regex, section.Flag("RegexIgnoreCase"), fileName);
    }
    if (const std::string* shell = section.Key("Shell")) {
        const bool ignoreCase = section.Flag("ShellIgnoreCase");
        auto same = [&](std::string_view a, std::string_view b) {
            return ignoreCase ? EqualIgnoringCase(a, b) : a == b;
        };
        if (!shell->empty() && shell->front() == '.') {
            return fileName.size() >= shell->size() &&
                   same(std::string_view(fileName).substr(fileName.size() - shell->size()), *shell);
        }
        return same(fileName, *shell);
    }
    return true;
}

// The section whose commands mc runs once it has picked section (null: the
// file's default section), as mc finds them: through an Include, and
// [Default] when the Include names no section. Null when there is none.
const Section* CommandsOf(const IniText& ini, const Section* section) {
    if (section != nullptr) {
        const std::string* include = section->Key("Include");
        if (include == nullptr) return section;
        if (const Section* target = ini.Find("Include/" + *include)) return target;
    }
    return ini.Find("Default");
}

// The Open and Edit lines of the commands' section as they stand: a key
// that is missing stays missing, so mc treats the copy as the original.
std::string CommandLines(const Section* commands) {
    std::string text;
    if (commands == nullptr) return text;
    for (const char* key : {"Open", "Edit"}) {
        if (const std::string* command = commands->Key(key)) {
            text += std::string(key) + "=" + *command + "\n";
        }
    }
    return text;
}

std::string ViewLine() { return "View=" + std::string(McViewCommand) + "\n\n"; }

// How mc picks among the sections for the files of one extension: the
// sections with a Type key that come first (they match by the output of
// `file`), then the one that matches by name, or [Default].
struct Judgement {
    std::vector<const Section*> typed;
    std::string commands;  // the Open and Edit lines of the main section
};

Judgement Judge(const IniText& ini, const std::string& extension) {
    const std::string fileName = "file." + extension;
    Judgement judgement;
    const Section* picked = nullptr;
    for (const Section& section : ini.sections) {
        if (IsSpecial(section) || IsOurs(section)) continue;
        if (section.Key("Directory") != nullptr) continue;  // folders only
        const bool hasType = section.Key("Type") != nullptr;
        if (!hasType && section.Key("Regex") == nullptr && section.Key("Shell") == nullptr) {
            continue;  // matches nothing
        }
        if (!NameMatches(section, fileName)) continue;
        if (hasType) {
            judgement.typed.push_back(&section);
            continue;
        }
        picked = &section;
        break;
    }
    judgement.commands = CommandLines(CommandsOf(ini, picked));
    // A typed section with the main section's commands changes nothing when
    // only the main section follows it.
    while (!judgement.typed.empty() &&
           CommandLines(CommandsOf(ini, judgement.typed.back())) == judgement.commands) {
        judgement.typed.pop_back();
    }
    return judgement;
}

// A Regex that matches the names with one of the extensions, in any case.
std::string ExtensionsRegex(const std::vector<std::string>& extensions) {
    std::string regex = "\\.(";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) regex += '|';
        for (char c : extensions[i]) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '_';
            if (!plain) regex += '\\';
            regex += c;
        }
    }
    return regex + ")$";
}

// The sections for the extensions (see AddViewerSections): first the copies
// of the typed sections, one for all the extensions it stands before, in the
// order of the file, then one main section for each extension. The
// extensions' names tell their files apart, so a copy for some extensions
// never takes a file of another.
std::string SectionsFor(const IniText& ini, const std::vector<std::string>& extensions) {
    std::vector<Judgement> judgements;
    for (const std::string& extension : extensions) judgements.push_back(Judge(ini, extension));
    std::string text;
    for (const Section& section : ini.sections) {
        std::vector<std::string> covered;
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            const auto& typed = judgements[i].typed;
            if (std::find(typed.begin(), typed.end(), &section) != typed.end()) {
                covered.push_back(extensions[i]);
            }
        }
        if (covered.empty()) continue;
        std::string names;
        for (const std::string& extension : covered) names += extension + " ";
        text += "[" + std::string(McSectionPrefix) + names.substr(0, names.size() - 1) + ": " +
                section.name + "]\n";
        text += "Type=" + *section.Key("Type") + "\n";
        if (const std::string* ignoreCase = section.Key("TypeIgnoreCase")) {
            text += "TypeIgnoreCase=" + *ignoreCase + "\n";
        }
        text += "Regex=" + ExtensionsRegex(covered) + "\nRegexIgnoreCase=true\n";
        text += CommandLines(CommandsOf(ini, &section)) + ViewLine();
    }
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        text += "[" + std::string(McSectionPrefix) + extensions[i] + "]\n";
        text += "Shell=." + extensions[i] + "\nShellIgnoreCase=true\n";
        text += judgements[i].commands + ViewLine();
    }
    return text;
}

// Where the added sections are: the opening line, the closing line, and
// the line after the closing one (the blank line that ends them, when the
// closing line has a line end).
struct Block {
    std::size_t begin = 0, end = 0;
    bool found = false;
};

bool FindBlock(const IniText& ini, Block* block, std::string* error) {
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        if (Trim(ini.lines[i]) != McBeginLine) continue;
        for (std::size_t j = i + 1; j < ini.lines.size(); ++j) {
            if (Trim(ini.lines[j]) == McEndLine) {
                *block = Block{i, j, true};
                return true;
            }
        }
        *error = "the line \"" + std::string(McEndLine) +
                 "\" that closes the sections of lexivo-view is missing";
        return false;
    }
    *block = Block{};
    return true;
}

// The comment line above the sections of an earlier lexivo-view, which
// had no closing line.
constexpr std::string_view EarlierBeginLine =
    "# Added by lexivo-view --mc-setup: F3 shows these files as text.";

// The text without the sections of an earlier lexivo-view: each of its
// comment lines and the "[lexivo-view ...]" sections right after it, up to
// the next other section or comment. *found tells whether there were any.
std::string WithoutEarlierSections(std::string_view text, bool* found) {
    const IniText ini = Parse(text);
    *found = false;
    std::string rest;
    for (std::size_t i = 0; i < ini.lines.size();) {
        if (Trim(ini.lines[i]) != EarlierBeginLine) {
            rest += ini.lines[i++];
            continue;
        }
        std::size_t j = i + 1;
        bool inside = false;
        for (; j < ini.lines.size(); ++j) {
            const std::string_view line = Trim(ini.lines[j]);
            if (line.empty()) continue;
            if (line.front() == '#') break;
            if (line.front() == '[') {
                inside = line.compare(1, McSectionPrefix.size(), McSectionPrefix) == 0;
                if (!inside) break;
            } else if (!inside) {
                break;
            }
        }
        *found = true;
        i = j;
    }
    return *found ? rest : std::string(text);
}

bool HasFormat40(const IniText& ini, std::string* error) {
    const Section* header = ini.Find("mc.ext.ini");
    const std::string* version = header ? header->Key("Version") : nullptr;
    if (version == nullptr || *version != "4.0") {
        *error = "it has no [mc.ext.ini] section with Version=4.0, the format of mc 4.8.29";
        return false;
    }
    return true;
}

std::string JoinExtensions(const std::vector<std::string>& extensions) {
    std::string text;
    for (const std::string& extension : extensions) {
        if (!text.empty()) text += ", ";
        text += "." + extension;
    }
    return text;
}

// The whole of a file, read through the platform layer.
platform::ErrorCode ReadWhole(const std::string& path, std::string* text) {
    constexpr std::uint32_t Block = 65536;
    platform::File* file = nullptr;
    platform::ErrorCode code = platform::OpenForReading(path, &file);
    if (code != platform::ErrorSuccess) return code;
    text->clear();
    for (;;) {
        const std::size_t start = text->size();
        text->resize(start + Block);
        std::uint32_t n = 0;
        code = platform::ReadFile(file, text->data() + start, Block, &n);
        text->resize(start + n);
        if (code != platform::ErrorSuccess || n == 0) break;
    }
    platform::CloseFile(file);
    return code;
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

std::string Reason(const std::string& path, platform::ErrorCode code) {
    return path + ": " + platform::ErrorText(code);
}

// Puts text in place of target, the old text kept first as a backup when
// there is one (*backup gets its name): both are written whole to
// temporary names beside them, and renamed only when every write succeeded,
// so that a failure leaves the folder as it was.
bool WriteWithBackup(const McFileWriter& writer, const std::string& target,
                     const std::string* original, const std::string& text, std::uint32_t mode,
                     std::string* backup, std::string* error) {
    std::string backupTemporary, temporary;
    if (original != nullptr) {
        *backup = FreeBackupName(target);
        if (const auto code = writer.writeBeside(*backup, *original, mode, &backupTemporary)) {
            *error = Reason(*backup, code);
            return false;
        }
    }
    if (const auto code = writer.writeBeside(target, text, mode, &temporary)) {
        if (!backupTemporary.empty()) writer.remove(backupTemporary);
        *error = Reason(target, code);
        return false;
    }
    if (!backupTemporary.empty()) {
        if (const auto code = writer.rename(backupTemporary, *backup)) {
            writer.remove(backupTemporary);
            writer.remove(temporary);
            *error = Reason(*backup, code);
            return false;
        }
    }
    if (const auto code = writer.rename(temporary, target)) {
        writer.remove(temporary);
        if (!backupTemporary.empty()) writer.remove(*backup);
        *error = Reason(target, code);
        return false;
    }
    return true;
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

// The user's file as it is: its real path (a link, a dotfile manager's,
// keeps pointing at the file it names), text and permission bits.
struct UserFile {
    bool exists = false;
    std::string target;
    std::string text;
    std::uint32_t mode = 0644;
};

bool ReadUserFile(const std::string& path, UserFile* file, std::string* error) {
    std::error_code ec;
    file->target = path;
    file->exists = fs::exists(fs::symlink_status(path, ec));
    if (!file->exists) return true;
    const fs::path real = fs::canonical(path, ec);
    if (ec) {
        *error = path + ": " + ec.message();
        return false;
    }
    file->target = real.string();
    struct stat info;
    if (stat(file->target.c_str(), &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (const platform::ErrorCode code = ReadWhole(file->target, &file->text)) {
        *error = Reason(path, code);
        return false;
    }
    file->mode = info.st_mode & 07777;
    return true;
}

}  // namespace

bool McRegexFinds(std::string_view pattern, bool ignoreCase, std::string_view text) {
    // Bytes as they are, as mc's GLib regex takes them (raw, not UTF-8),
    // and "." matching every byte.
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::uint32_t options = PCRE2_DOTALL | (ignoreCase ? PCRE2_CASELESS : 0);
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                      &errorCode, &errorOffset, nullptr),
        pcre2_code_free);
    if (!code) return false;
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), pcre2_match_context_free);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    if (!context || !match) return false;
    pcre2_set_match_limit(context.get(), RegexMatchLimit);
    pcre2_set_depth_limit(context.get(), RegexDepthLimit);
    pcre2_set_heap_limit(context.get(), RegexHeapLimitKiB);
    const int result = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), 0, 0, match.get(), context.get());
    return result >= 0;
}

bool AddViewerSections(std::string_view original, const std::vector<std::string>& extensions,
                       McExtEdit* edit, std::string* error) {
    // An earlier lexivo-view's sections give way to these.
    const std::string iniText = WithoutEarlierSections(original, &edit->removed);
    const IniText ini = Parse(iniText);
    if (!HasFormat40(ini, error)) return false;
    Block block;
    if (!FindBlock(ini, &block, error)) return false;

    edit->added.clear();
    edit->present.clear();
    for (const std::string& extension : extensions) {
        const bool there = ini.Find(std::string(McSectionPrefix) + extension) != nullptr;
        (there ? edit->present : edit->added).push_back(extension);
    }
    if (edit->added.empty()) {
        edit->text = iniText;
        return true;
    }
    const std::string sections = SectionsFor(ini, edit->added);

    std::string text;
    if (block.found) {
        // After the sections there already, before the closing line.
        for (std::size_t i = 0; i < block.end; ++i) text += ini.lines[i];
        text += sections;
        for (std::size_t i = block.end; i < ini.lines.size(); ++i) text += ini.lines[i];
        edit->text = std::move(text);
        return true;
    }

    // Before the first section that is neither the file's header nor one of
    // ours, together with the comment lines right above it.
    std::size_t insertAt = ini.lines.size();
    for (const Section& section : ini.sections) {
        if (section.name == "mc.ext.ini" || IsOurs(section)) continue;
        insertAt = section.headerLine;
        while (insertAt > 0 && !Trim(ini.lines[insertAt - 1]).empty() &&
               Trim(ini.lines[insertAt - 1]).front() == '#') {
            --insertAt;
        }
        break;
    }
    for (std::size_t i = 0; i < insertAt; ++i) text += ini.lines[i];
    // A file that ends without a line end gets one, and the closing line
    // goes without one, which tells --mc-remove to take the line end away.
    const bool joined = !text.empty() && text.back() != '\n';
    if (joined) text += '\n';
    text += std::string(McBeginLine) + "\n" + sections + std::string(McEndLine);
    text += joined ? "" : "\n\n";
    for (std::size_t i = insertAt; i < ini.lines.size(); ++i) text += ini.lines[i];
    edit->text = std::move(text);
    return true;
}

bool RemoveViewerSections(std::string_view iniText, McExtEdit* edit, std::string* error) {
    const IniText ini = Parse(iniText);
    Block block;
    if (!FindBlock(ini, &block, error)) return false;
    edit->added.clear();
    edit->present.clear();
    if (!block.found) {
        edit->text = WithoutEarlierSections(iniText, &edit->removed);
        return true;
    }
    edit->removed = true;
    std::string text;
    for (std::size_t i = 0; i < block.begin; ++i) text += ini.lines[i];
    const std::string_view endLine = ini.lines[block.end];
    std::size_t rest = block.end + 1;
    if (endLine.empty() || endLine.back() != '\n') {
        if (!text.empty() && text.back() == '\n') text.pop_back();
    } else if (rest < ini.lines.size() && Trim(ini.lines[rest]).empty()) {
        ++rest;  // the blank line that ended the sections
    }
    for (std::size_t i = rest; i < ini.lines.size(); ++i) text += ini.lines[i];
    edit->text = std::move(text);
    return true;
}

McFileWriter PlatformFileWriter() {
    return McFileWriter{platform::WriteBeside, platform::RenameFile, platform::RemoveFile};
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

namespace {

// The report of --mc-setup and --mc-remove on standard output: a part of it
// refused makes the run end in status 1 with the write error, as for any
// other text of the program's (the file's change stands).
class ReportSink final : public ByteSink {
  public:
    ReportSink(ByteSink& out, ByteSink& err) : out(out), err(err) {}
    bool Write(const char* bytes, std::size_t count) override {
        failed = failed || !out.Write(bytes, count);
        return !failed;
    }
    // 0 when all of the report was written, else 1 after the write error.
    int Status() {
        if (!failed) return 0;
        Say(err, "lexivo-view: write error on standard output");
        return 1;
    }

  private:
    ByteSink& out;
    ByteSink& err;
    bool failed = false;
};

}  // namespace

int RunMcSetup(const McPlaces& places, const std::vector<std::string>& extensions, ByteSink& out,
               ByteSink& err) {
    ReportSink told(out, err);
    auto fail = [&](const std::string& message) {
        Say(err, "lexivo-view: " + message);
        return 1;
    };
    if (places.userFile.empty()) return fail("--mc-setup: neither HOME nor XDG_CONFIG_HOME is set");

    UserFile user;
    std::string error;
    if (!ReadUserFile(places.userFile, &user, &error)) return fail(error);
    std::string source;  // the system file the user's is made from
    if (!user.exists) {
        for (const std::string& candidate : places.systemFiles) {
            if (ReadWhole(candidate, &user.text) == platform::ErrorSuccess) {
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
        const mode_t mask = umask(0);
        umask(mask);
        user.mode = 0666 & ~mask;
    }

    McExtEdit edit;
    if (!AddViewerSections(user.text, extensions, &edit, &error)) {
        return fail((user.exists ? places.userFile : source) + ": " + error + "; nothing changed");
    }
    if (user.exists && edit.added.empty()) {
        Say(told, places.userFile + " already has sections for " + JoinExtensions(edit.present) +
                     "; nothing changed.");
        return told.Status();
    }

    std::string backup;
    if (!user.exists) {
        std::error_code ec;
        const fs::path folder = fs::path(user.target).parent_path();
        fs::create_directories(folder, ec);
        if (ec) return fail(folder.string() + ": " + ec.message());
    }
    if (!WriteWithBackup(places.writer, user.target, user.exists ? &user.text : nullptr, edit.text,
                         user.mode, &backup, &error)) {
        return fail(error + "; nothing changed");
    }
    if (user.exists) {
        Say(told, "Added sections for " + JoinExtensions(edit.added) + " to " + places.userFile +
                     (edit.removed ? ", in place of an earlier lexivo-view's." : "."));
        Say(told, "The previous file is kept as " + backup + ".");
    } else {
        Say(told, "Created " + places.userFile + " from " + source + ", with sections for " +
                     JoinExtensions(edit.added) + ".");
    }
    Say(told,
        "In mc, F3 on these files now shows their text; a running mc reads the file again "
        "when restarted. lexivo-view --mc-remove takes the sections out.");
    if (!OnSearchPath(places.searchPath, "lexivo-view")) {
        Say(told, "Note: mc runs the command lexivo-view, which is not on PATH now.");
    }
    return told.Status();
}

int RunMcRemove(const McPlaces& places, ByteSink& out, ByteSink& err) {
    ReportSink told(out, err);
    auto fail = [&](const std::string& message) {
        Say(err, "lexivo-view: " + message);
        return 1;
    };
    if (places.userFile.empty()) {
        return fail("--mc-remove: neither HOME nor XDG_CONFIG_HOME is set");
    }
    UserFile user;
    std::string error;
    if (!ReadUserFile(places.userFile, &user, &error)) return fail(error);
    if (!user.exists) {
        Say(told, places.userFile + " does not exist; nothing changed.");
        return told.Status();
    }
    McExtEdit edit;
    if (!RemoveViewerSections(user.text, &edit, &error)) {
        return fail(places.userFile + ": " + error + "; nothing changed");
    }
    if (!edit.removed) {
        Say(told, places.userFile + " has no sections of lexivo-view; nothing changed.");
        return told.Status();
    }
    std::string backup;
    if (!WriteWithBackup(places.writer, user.target, &user.text, edit.text, user.mode, &backup,
                         &error)) {
        return fail(error + "; nothing changed");
    }
    Say(told, "Took the sections of lexivo-view out of " + places.userFile + ".");
    Say(told, "The previous file is kept as " + backup + ".");
    return told.Status();
}

}  // namespace viewer
