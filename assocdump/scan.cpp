#include "assocdump/scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "assocdump/class_index.h"

namespace assocdump {
namespace {

class OutputFile {
  public:
    OutputFile(const std::string& name, int writeMode) : name_(name) {
        if (writeMode == WriteModeRewrite) {
            file_ = std::fopen(name.c_str(), "wb");
            if (!file_) Fail("Cannot create");
        } else if (writeMode == WriteModeAdd) {
            // "r+b" fails on a missing file, unlike "ab", which would create it.
            file_ = std::fopen(name.c_str(), "r+b");
            if (!file_) Fail("Cannot open for appending");
            if (std::fseek(file_, 0, SEEK_END) != 0) Fail("Cannot open for appending");
        } else {
            throw ExportError("Unknown write mode " + std::to_string(writeMode));
        }
    }
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }

    // A failed write may surface only in a later flush, so the error flag is
    // asked after every line, and before closing.
    void WriteLine(const std::string& text) {
        std::string line = text + "\r\n";
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::ferror(file_)) {
            Fail("Cannot write");
        }
    }

    // Flushes and checks before closing: some C runtimes (Wine's) report a
    // failed flush from fflush but not from the fclose that follows.
    void Close() {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) Fail("Cannot write");
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) Fail("Cannot write");
    }

  private:
    [[noreturn]] void Fail(const char* what) {
        int code = errno;
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        std::string message = std::string(what) + " \"" + name_ + "\"";
        if (code != 0) message += ": " + std::string(std::strerror(code));
        throw ExportError(message);
    }

    std::string name_;
    std::FILE* file_ = nullptr;
};

// Cuts command after the first occurrence of exe and, when that names an
// existing file, replaces it by its short form and " !.!".
bool TakeProgram(FileView& files, const char* exe, std::string* command) {
    std::size_t at = command->find(exe);
    if (at == std::string::npos) return false;
    command->resize(at + std::strlen(exe));
    if (command->size() > MaxProgramPath || !files.FileExists(*command)) return false;
    std::string shortPath;
    if (!files.ShortPath(*command, &shortPath) || shortPath.empty() ||
        shortPath.size() >= MaxProgramPath) {
        shortPath = *command;  // no short form available: the long one still works
    }
    *command = shortPath + " !.!";
    return true;
}

}  // namespace

std::string ExtensionField(const std::string& keyName) {
    std::string field = keyName.substr(1);
    if (field.size() < 6) field.append(6 - field.size(), ' ');
    return field;
}

void ExportAssociationsFrom(RegistryView& registry, FileView& files, const std::string& fileName,
                            int writeMode) {
    std::unique_ptr<ClassIndex> index;
    ExportAssociationsWith(registry, files, fileName, writeMode,
                           [&index](RegistryView& keys, const std::vector<std::string>& classList,
                                    const std::string& className) {
                               if (!index)
                                   index =
                                       std::make_unique<ClassIndex>(keys, ClassesKey, classList);
                               std::size_t naming = index->FirstNaming(className);
                               return naming == ClassIndex::npos ? NoNamingKey : naming;
                           });
}

void ExportAssociationsWith(RegistryView& registry, FileView& files, const std::string& fileName,
                            int writeMode, const NamingKeySearch& search) {
    OutputFile out(fileName, writeMode);

    std::vector<std::string> classList;
    if (std::unique_ptr<RegistryView::Key> classes = registry.OpenKey(ClassesKey)) {
        classList = classes->SubkeyNames();
    }
    const std::string prefix = ClassesKey;

    std::string command;
    for (const std::string& className : classList) {
        ReadOpen(registry, prefix + "\\" + className + "\\shell\\Open\\Command", "", &command);
        if (command.empty()) continue;

        std::size_t naming = search(registry, classList, className);
        if (naming == NoNamingKey || classList[naming].rfind('.', 0) != 0) continue;
        std::string field = ExtensionField(classList[naming]);

        if (command[0] == '"') command.erase(0, 1);
        bool found = TakeProgram(files, ".exe", &command);
        found = TakeProgram(files, ".EXE", &command) || found;
        if (!found) continue;
        out.WriteLine(";" + className);
        out.WriteLine(field + "{" + command + "}");
    }
    out.Close();
}

}  // namespace assocdump
