#include "viewer/viewer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"
#include "fidonet/notedump/stored_message.h"
#include "fidonet/parceldump/packet.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "platform/platform.h"
#include "viewer/charsets.h"
#include "viewer/sniffers.h"

#ifndef LEXIVO_VERSION
#define LEXIVO_VERSION "1.0.0"
#endif
#ifndef LEXIVO_COPYRIGHT
#define LEXIVO_COPYRIGHT "Copyright (C) Morvane Technologies, Inc. All rights reserved."
#endif

namespace viewer {

bool DescriptorSink::Write(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}
namespace {

namespace fs = std::filesystem;

// How a document type handled by a plug-in names its character set.
enum class Sniff { None, Rtf, Html };

struct DocumentType {
    std::string_view extension;  // upper case, with its dot
    Sniff sniff;
    std::string_view charset;  // when the document names none
};

// Types of the bundled filters; any other plug-in's type is read as
// DocumentDefaultCharset.
constexpr DocumentType DocumentTypes[] = {
    {".RTF", Sniff::Rtf, DocumentDefaultCharset},
    {".HTM", Sniff::Html, DocumentDefaultCharset},
    {".HTML", Sniff::Html, DocumentDefaultCharset},
    {".WPD", Sniff::None, WordPerfectCharset},
};

// The FidoNet types, handled by the printers of notedump and parceldump.
constexpr std::string_view StoredMessageExtension = ".MSG";
constexpr std::string_view PacketExtension = ".PKT";

// The most of a document's start read to guess its character set.
constexpr std::size_t SniffLimit = 65536;

constexpr std::string_view HelpText =
    "Usage: lexivo-view [OPTION]... FILE...\n"
    "Write the text of each FILE to standard output as UTF-8, lines ended by LF.\n"
    "\n"
    "Documents (RTF, HTM, HTML, WPD, and every other type that a plug-in in the\n"
    "Filters folder announces) go through the Lexivo text filters; FidoNet stored\n"
    "messages (*.MSG) and packets (*.PKT) are printed as notedump and parceldump\n"
    "print them. A file of any other type writes nothing and ends with exit\n"
    "status 1, so that lexivo-view can serve as ~/.lessfilter for lesspipe.\n"
    "\n"
    "Character sets: RTF by \\ansicpgN (or \\mac, \\pc, \\pca) in its header,\n"
    "HTML by a byte-order mark or a <meta> charset in its first 1024 bytes, both\n"
    "else Windows-1252; WordPerfect as Windows-1251; FidoNet by the ^ACHRS kludge\n"
    "of each message, else CP437. Bytes that do not decode become U+FFFD.\n"
    "\n"
    "      --charset=NAME  read every FILE in character set NAME (a name such as\n"
    "                        CP866, KOI8-R, windows-1251, or one iconv knows)\n"
    "      --mc-setup      add sections for these types to Midnight Commander's\n"
    "                        ~/.config/mc/mc.ext.ini, so that F3 shows their text\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  every FILE was shown,\n"
    " 1  a FILE was missing, unreadable, or of a type lexivo-view does not handle,\n"
    " 2  the command line was wrong.\n";

constexpr std::string_view TryHelp = "Try 'lexivo-view --help' for more information.\n";

void Say(ByteSink& sink, std::string_view text) { sink.Write(text.data(), text.size()); }

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The pump's blocks into the recoder.
class RecoderSink final : public peeler::TextSink {
  public:
    explicit RecoderSink(Recoder& recoder) : recoder(recoder) {}
    bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
        return recoder.Take(bytes, count);
    }

  private:
    Recoder& recoder;
};

// Opens a file to be shown; -1 with *error set when it cannot be read.
int OpenReadable(const std::string& name, std::string* error) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        *error = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Feeds the start of the open file to a sniffer until it settles.
template <typename Sniffer>
std::string_view SniffHead(int fd, Sniffer& sniffer) {
    unsigned char block[4096];
    std::size_t total = 0;
    while (total < SniffLimit) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
        if (sniffer.Feed(block, static_cast<std::size_t>(n))) break;
    }
    return sniffer.Charset();
}

// The look-ahead of the FidoNet types: the CHRS kludge of the message text
// at the input's position, read up to its NUL.
std::string_view SniffText(fidonet::BufferedInput& input) {
    FidoCharsetSniffer sniffer;
    while (true) {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;
        const bool settled = sniffer.Feed(bytes, count);
        input.Advance(count);
        if (settled) break;
    }
    return sniffer.Charset();
}

// Moves over one NUL-terminated string of a packed message.
void SkipString(fidonet::BufferedInput& input) {
    while (true) {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) return;
        const void* nul = std::memchr(bytes, 0, count);
        if (nul != nullptr) {
            input.Advance(
                static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - bytes) + 1);
            return;
        }
        input.Advance(count);
    }
}

class Viewer {
  public:
    Viewer(const ViewerSetup& setup, ByteSink& out, ByteSink& err)
        : out(out), err(err), catalogue(peeler::SystemLibraries(), setup.filterFolder) {
        if (!setup.filterFolder.empty()) catalogue.ScanFilters(setup.filterFolder + "*.DLL");
    }

    // The extensions handled, lower case without dot, sorted, for mc.
    std::vector<std::string> Extensions() const;

    // 0 when the file was shown, 1 otherwise; *writeFailed when standard
    // output refused the text.
    int Show(const std::string& name, std::string_view forced, bool* writeFailed);

  private:
    int ShowDocument(const std::string& name, peeler::FilterElemType* element, int fd,
                     std::string_view forced, bool* writeFailed);
    int ShowFidoNet(const std::string& name, bool packet, std::string_view forced,
                    bool* writeFailed);
    void Problem(const std::string& name, const std::string& what) {
        Say(err, "lexivo-view: " + name + ": " + what + "\n");
    }

    ByteSink& out;
    ByteSink& err;
    peeler::Filters catalogue;
};

std::vector<std::string> Viewer::Extensions() const {
    std::vector<std::string> extensions;
    auto add = [&](std::string_view dotted) {
        std::string name;
        for (char c : dotted.substr(1)) {
            const bool usable = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                                c == '-' || c == '+';
            if (!usable) return;  // mc's Shell key could not name it plainly
            name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        }
        if (!name.empty()) extensions.push_back(name);
    };
    for (const auto& element : catalogue.FilterList) add(element->Extension);
    add(StoredMessageExtension);
    add(PacketExtension);
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    return extensions;
}

int Viewer::Show(const std::string& name, std::string_view forced, bool* writeFailed) {
    std::string error;
    const int fd = OpenReadable(name, &error);
    if (fd < 0) {
        Problem(name, error);
        return 1;
    }
    // A plug-in first: the catalogue is what the user can extend.
    peeler::FilterElemType* element = catalogue.FindFilterElem(name);
    int status = 1;
    if (element != &catalogue.PassThroughElem) {
        status = ShowDocument(name, element, fd, forced, writeFailed);
    } else {
        close(fd);
        const std::string extension = platform::AnsiUpper(peeler::FileExtension(name));
        if (extension == StoredMessageExtension || extension == PacketExtension) {
            status = ShowFidoNet(name, extension == PacketExtension, forced, writeFailed);
        }
        // Any other type: nothing written, status 1.
    }
    catalogue.ReleaseFilterElem(element);
    return status;
}

int Viewer::ShowDocument(const std::string& name, peeler::FilterElemType* element, int fd,
                         std::string_view forced, bool* writeFailed) {
    std::string_view charset = forced;
    if (charset.empty()) {
        const DocumentType* type = nullptr;
        for (const DocumentType& candidate : DocumentTypes) {
            if (candidate.extension == element->Extension) type = &candidate;
        }
        charset = type ? type->charset : DocumentDefaultCharset;
        std::string_view named;
        if (type && type->sniff == Sniff::Rtf) {
            RtfCharsetSniffer sniffer;
            named = SniffHead(fd, sniffer);
        } else if (type && type->sniff == Sniff::Html) {
            HtmlCharsetSniffer sniffer;
            named = SniffHead(fd, sniffer);
        }
        if (!named.empty()) charset = named;
    }
    close(fd);

    Recoder recoder(out);
    if (!recoder.SetCharset(charset)) {
        Problem(name, "character set " + std::string(charset) + " cannot be decoded");
        return 1;
    }
    RecoderSink sink(recoder);
    // The recoder and the writes run beside the filter.
    const peeler::ConversionOutcome outcome =
        peeler::ConvertToSink(*element, name, sink, peeler::SinkCalls::BehindInBlocks);
    const bool finished = recoder.Finish();
    switch (outcome) {
    case peeler::ConversionOutcome::Finished:
        break;
    case peeler::ConversionOutcome::OpenFailed:
        Problem(name, "cannot be opened");
        return 1;
    case peeler::ConversionOutcome::CreateFailed:
        // The filter does not take this file: as a type not handled, quietly.
        return 1;
    case peeler::ConversionOutcome::ReadFailed:
        Problem(name, "read error");
        return 1;
    case peeler::ConversionOutcome::WriteFailed:
        break;
    }
    if (!finished || outcome == peeler::ConversionOutcome::WriteFailed) {
        *writeFailed = true;
        return 1;
    }
    return 0;
}

int Viewer::ShowFidoNet(const std::string& name, bool packet, std::string_view forced,
                        bool* writeFailed) {
    std::unique_ptr<fidonet::BufferedInput> input = fidonet::BufferedInput::Open(name);
    if (input->Status() != fidonet::BufferedInput::StatusOk) {
        Problem(name, "cannot be opened");
        return 1;
    }
    Recoder recoder(out);
    std::unique_ptr<fidonet::BufferedInput> ahead;  // reads each text before it is printed
    auto lookAhead = [&]() -> fidonet::BufferedInput& {
        if (!ahead || ahead->Status() != fidonet::BufferedInput::StatusOk) {
            ahead = fidonet::BufferedInput::Open(name);
        }
        return *ahead;
    };
    auto charsetOf = [&](std::string_view named) {
        return !forced.empty() ? forced : !named.empty() ? named : FidoNetDefaultCharset;
    };
    {
        fidonet::LineWriter lines([&](std::string_view bytes) {
            recoder.Take(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        });
        if (!packet) {
            std::string_view named;
            if (forced.empty()) {
                fidonet::BufferedInput& text = lookAhead();
                text.Seek(fidonet::StoredMessageHeader::Size);
                named = SniffText(text);
            }
            recoder.SetCharset(charsetOf(named));
            fidonet::PrintStoredMessage(*input, lines);
        } else {
            // The packet's own header lines, then each message in its own set.
            recoder.SetCharset(charsetOf({}));
            fidonet::PrintPacket(*input, lines, [&](fidonet::BufferedInput& at) {
                if (!forced.empty()) return;
                lines.Flush();
                fidonet::BufferedInput& text = lookAhead();
                text.Seek(at.Position());
                unsigned char fixedPart[fidonet::PackedMessageHeader::Size];
                text.Read(fixedPart, sizeof fixedPart);
                for (int field = 0; field < 4; ++field) SkipString(text);
                recoder.SetCharset(charsetOf(SniffText(text)));
            });
        }
        lines.Flush();
    }
    if (!recoder.Finish()) {
        *writeFailed = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::string FindFilterFolder(const std::string& programPath) {
    // Never a folder found from the current one, where anyone may have put
    // a library.
    if (!platform::IsAbsolutePath(programPath)) return std::string();
    const std::string beside = peeler::FilterFolderOf(programPath);
    if (IsFolder(beside)) return beside;
    const fs::path folder = fs::path(programPath).parent_path();
    std::string installed =
        (folder / ".." / "lib" / "lexivo" / "Filters").lexically_normal().string();
    if (installed.empty() || installed.back() != '/') installed += '/';
    if (IsFolder(installed)) return installed;
    return beside;
}

int RunViewer(const std::vector<std::string>& args, const ViewerSetup& setup, ByteSink& out,
              ByteSink& err) {
    std::vector<std::string> files;
    std::string charsetName;
    bool haveCharset = false, mcSetup = false, optionsEnded = false;
    auto usageError = [&](const std::string& message) {
        Say(err, "lexivo-view: " + message + "\n");
        Say(err, TryHelp);
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            Say(out, HelpText);
            Say(out, "\nFilters folder: " + setup.filterFolder + "\n");
            return 0;
        } else if (arg == "--version") {
            Say(out, "lexivo-view (Lexivo) " LEXIVO_VERSION "\n" LEXIVO_COPYRIGHT "\n");
            return 0;
        } else if (arg == "--mc-setup") {
            mcSetup = true;
        } else if (arg == "--charset" || arg.compare(0, 10, "--charset=") == 0) {
            if (arg == "--charset") {
                if (i + 1 == args.size())
                    return usageError("option '--charset' requires an argument");
                charsetName = args[++i];
            } else {
                charsetName = arg.substr(10);
            }
            haveCharset = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            return usageError("unrecognized option '" + arg + "'");
        } else {
            return usageError("invalid option -- '" + arg.substr(1, 1) + "'");
        }
    }

    std::string forced;
    if (haveCharset) {
        std::string error;
        forced = CharsetForOption(charsetName, &error);
        if (forced.empty()) return usageError(error);
    }
    if (mcSetup) {
        if (!files.empty()) return usageError("--mc-setup takes no FILE");
        Viewer viewer(setup, out, err);
        return RunMcSetup(setup.mc, viewer.Extensions(), out, err);
    }
    if (files.empty()) return usageError("missing file operand");

    Viewer viewer(setup, out, err);
    int status = 0;
    for (const std::string& name : files) {
        bool writeFailed = false;
        if (viewer.Show(name, forced, &writeFailed) != 0) status = 1;
        if (writeFailed) {
            Say(err, "lexivo-view: write error on standard output\n");
            return 1;
        }
    }
    return status;
}

}  // namespace viewer
