#include "viewer/viewer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "fidonet/common/buffered_input.h"
#include "fidonet/common/file_source.h"
#include "fidonet/common/line_writer.h"
#include "fidonet/common/look_ahead.h"
#include "fidonet/notedump/stored_message.h"
#include "fidonet/parceldump/packet.h"
#include "peeler/driver.h"
#include "peeler/filters.h"
#include "platform/folders.h"
#include "platform/platform.h"
#include "viewer/charsets.h"
#include "viewer/memory.h"
#include "viewer/sniffers.h"
#include "viewer/type_registry.h"

#ifndef LEXIVO_VERSION
#define LEXIVO_VERSION "1.0.0"
#endif

namespace viewer {

// write may take fewer bytes than asked: if it takes 4 of 10, the loop goes on at byte 4 with 6
// left. An interrupted call is tried again, but a result of 0 counts as a failure, since repeating
// it could loop without end.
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

// The most of a document's start read to guess its character set, in
// blocks of SniffBlock bytes.
constexpr std::size_t SniffLimit = 65536;
constexpr std::uint32_t SniffBlock = 4096;

// What a FidoNet file that cannot seek (a pipe) keeps of the bytes it has
// read, so that the look ahead for a message's character set can go back
// to the message; the look ahead reads at most this less the input's buffer.
constexpr std::uint32_t PipeKept = 32 * 1024;

constexpr std::string_view HelpText =
    "Usage: lexivo-view [OPTION]... FILE...\n"
    "Write the text of each FILE to standard output as UTF-8, lines ended by LF.\n"
    "\n"
    "Documents (RTF, HTM, HTML, WPD, and every other type that a plug-in in the\n"
    "Filters folder announces) go through the Lexivo text filters, in UTF-8 from\n"
    "a plug-in that offers it; FidoNet stored messages (*.MSG) and packets\n"
    "(*.PKT) are printed as notedump and parceldump print them, a UTF-8 message\n"
    "wrapped at 78 characters. A file of any other type writes nothing and ends\n"
    "with exit status 1, so that lexivo-view can serve as ~/.lessfilter for\n"
    "lesspipe.\n"
    "\n"
    "Character sets of single-byte text: RTF by \\ansicpgN (or \\mac, \\pc, \\pca),\n"
    "HTML by a byte-order mark or a <meta> charset in its first 1024 bytes, both\n"
    "else Windows-1252; WordPerfect as Windows-1251; FidoNet by the ^ACHRS kludge\n"
    "of each message, else CP437. Bytes that do not decode, and C1 controls,\n"
    "become U+FFFD; other control characters show as ^[ (ESC), ^G (BEL) and so\n"
    "on, and a leading byte-order mark is left out.\n"
    "\n"
    "      --charset=NAME  read every FILE in character set NAME (a name such as\n"
    "                        CP866, KOI8-R, windows-1251, or one iconv knows);\n"
    "                        a plug-in's single-byte text is then read, not its\n"
    "                        UTF-8 text\n"
    "      --mc-setup      add sections for these types to Midnight Commander's\n"
    "                        ~/.config/mc/mc.ext.ini, so that F3 shows their text\n"
    "      --mc-remove     take the sections of --mc-setup out of that file again\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "\n"
    "Exit status:\n"
    " 0  every FILE was shown,\n"
    " 1  a FILE was missing, unreadable, or of a type lexivo-view does not handle,\n"
    " 2  the command line was wrong.\n";

// The notice of LICENSE, whose terms the package is under.
constexpr std::string_view LicenceText =
    "Copyright (c) 2026 Morvane Technologies, Inc.\n"
    "MIT License: you may use, copy, change and pass on this software under its\n"
    "terms; it is provided \"as is\", without warranty of any kind.\n";

constexpr std::string_view TryHelp = "Try 'lexivo-view --help' for more information.\n";

bool Say(ByteSink& sink, std::string_view text) { return sink.Write(text.data(), text.size()); }

constexpr std::string_view WriteError = "lexivo-view: write error on standard output\n";

// Passes bytes on and keeps whether any went by since the last Reset, and
// the last of them.
class Tally final : public ByteSink {
  public:
    explicit Tally(ByteSink& to) : to(to) {}
    bool Write(const char* bytes, std::size_t count) override {
        if (count > 0) {
            written = true;
            last = bytes[count - 1];
        }
        return to.Write(bytes, count);
    }
    void Reset() { written = false; }
    bool Written() const { return written; }
    char Last() const { return last; }

  private:
    ByteSink& to;
    bool written = false;
    char last = 0;
};

// True when name is the name of something that exists (a link is followed).
bool Exists(const std::string& name) {
    return platform::KindOfPath(name) != platform::PathKind::Missing;
}

bool IsOption(const std::string& arg) {
    return arg == "--help" || arg == "--version" || arg == "--mc-setup" || arg == "--charset" ||
           arg.compare(0, 10, "--charset=") == 0;
}

bool IsFolder(const std::string& path) {
    return platform::KindOfPath(path) == platform::PathKind::Folder;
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

// The file being shown, open once for every look at it; closed at the end.
class OpenFile {
  public:
    OpenFile() = default;
    ~OpenFile() {
        if (file != nullptr) platform::CloseFile(file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Empty when the file is open, else why it cannot be read.
    std::string Open(const std::string& name) {
        const platform::ErrorCode result = platform::OpenForReading(name, &file);
        if (result == platform::ErrorSuccess) return {};
        file = nullptr;
        // The system refuses a folder as it refuses a file it may not read.
        if (platform::KindOfPath(name) == platform::PathKind::Folder) return std::strerror(EISDIR);
        return platform::ErrorText(result);
    }

    platform::File* file = nullptr;
};

// Reads the start of a document into *head and feeds it to a sniffer until
// it settles; a failed read ends the look, and the conversion meets it again.
template <typename Sniffer>
std::string_view SniffHead(platform::File* file, Sniffer& sniffer, std::string* head) {
    while (head->size() < SniffLimit) {
        const std::size_t start = head->size();
        head->resize(start + SniffBlock);
        std::uint32_t n = 0;
        const platform::ErrorCode result =
            platform::ReadFile(file, head->data() + start, SniffBlock, &n);
        head->resize(start + n);
        if (n != 0 &&
            sniffer.Feed(reinterpret_cast<const unsigned char*>(head->data() + start), n)) {
            break;
        }
        if (result != platform::ErrorSuccess || n < SniffBlock) break;
    }
    return sniffer.Charset();
}

// The system's libraries, where a plug-in that cannot be mapped, or a folder
// that cannot be searched, for want of memory is memory run out rather than
// a type not handled.
class WatchedLibraries final : public peeler::LibrarySystem {
  public:
    explicit WatchedLibraries(peeler::LibrarySystem& system) : system(system) {}
    platform::LibraryHandle Load(const std::string& path) override {
        while (true) {
            errno = 0;
            const platform::LibraryHandle library = system.Load(path);
            if (library != nullptr || !FailedForMemory(errno)) return library;
            MemoryRanOut();
        }
    }
    void* FindExport(platform::LibraryHandle library, const char* name) override {
        return system.FindExport(library, name);
    }
    void Unload(platform::LibraryHandle library) override { system.Unload(library); }
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t attributeMask,
                           std::string* name) override {
        while (true) {
            errno = 0;
            const SearchHandle search = system.FindFirst(pattern, attributeMask, name);
            if (search != nullptr || !FailedForMemory(errno)) return search;
            MemoryRanOut();
        }
    }
    bool FindNext(SearchHandle search, std::string* name) override {
        return system.FindNext(search, name);
    }
    void FindClose(SearchHandle search) override { system.FindClose(search); }

  private:
    peeler::LibrarySystem& system;
};

class Viewer {
  public:
    Viewer(const ViewerSetup& setup, ByteSink& out, ByteSink& err)
        : out(out),
          err(err),
          libraries(peeler::SystemLibraries()),
          registry(libraries, setup.filterFolder) {}

    // The extensions handled, lower case without dot, sorted, for mc.
    std::vector<std::string> Extensions() const { return McExtensions(registry); }

    // 0 when the file was shown, 1 otherwise; *writeFailed when standard
    // output refused the text.
    int Show(const std::string& name, std::string_view forced, bool* writeFailed);

    // Why the file of the last Show was not shown where it said nothing of
    // it (its type is not handled, its filter refused it); else empty.
    std::string_view Declined() const { return declined; }

  private:
    int ShowDocument(const std::string& name, const FileType& type, platform::File* file,
                     std::string_view forced, bool* writeFailed);
    int ShowFidoNet(platform::File* file, bool packet, std::string_view forced, bool* writeFailed);
    void Problem(const std::string& name, const std::string& what) {
        Say(err, "lexivo-view: " + name + ": " + what + "\n");
    }

    ByteSink& out;
    ByteSink& err;
    WatchedLibraries libraries;  // before the registry, which holds it
    TypeRegistry registry;
    std::string_view declined;
};

int Viewer::Show(const std::string& name, std::string_view forced, bool* writeFailed) {
    declined = {};
    OpenFile source;
    const std::string error = source.Open(name);
    if (!error.empty()) {
        Problem(name, error);
        return 1;
    }
    const FileType* type = registry.Find(name);
    if (type == nullptr) {
        declined = "type not handled";  // nothing written, status 1
        return 1;
    }
    switch (type->handler) {
    case Handler::Document:
        return ShowDocument(name, *type, source.file, forced, writeFailed);
    case Handler::StoredMessage:
        return ShowFidoNet(source.file, false, forced, writeFailed);
    case Handler::Packet:
        return ShowFidoNet(source.file, true, forced, writeFailed);
    }
    return 1;
}

int Viewer::ShowDocument(const std::string& name, const FileType& type, platform::File* file,
                         std::string_view forced, bool* writeFailed) {
    // A plug-in with only the UTF-8 reading may need to move about in the
    // file (libwpd does); a pipe goes to its fallback at once.
    const FileType* fallback = registry.Fallback(type);
    std::int64_t here = 0;
    if (fallback != nullptr &&
        platform::SeekFile(file, 0, platform::SeekOrigin::Current, &here) != platform::ErrorSuccess) {
        return ShowDocument(name, *fallback, file, forced, writeFailed);
    }
    const LoadedPlugin* plugin = registry.Load(type);
    if (plugin == nullptr) {
        if (fallback != nullptr) return ShowDocument(name, *fallback, file, forced, writeFailed);
        declined = "type not handled";
        return 1;
    }
    // The plug-in's UTF-8 text where it offers it; a forced set is for the
    // single-byte text, which it then reads where the plug-in has that too.
    const bool unicode = type.unicodeReading && (forced.empty() || !type.codePageReading);
    peeler::StreamOpening opening;
    // The bytes read to guess the character set; they go to the filter
    // first unless the file can go back to its start.
    std::string head;
    std::string_view charset = forced;
    if (unicode) {
        opening.createAs = plugin->createAs;
        opening.form = lexivo::TextFormUtf8;
        charset = "UTF-8";
    } else if (charset.empty()) {
        charset = type.charset;
        std::string_view named;
        if (type.sniff == Sniff::Rtf) {
            RtfCharsetSniffer sniffer;
            named = SniffHead(file, sniffer, &head);
        } else if (type.sniff == Sniff::Html) {
            HtmlCharsetSniffer sniffer;
            named = SniffHead(file, sniffer, &head);
        }
        if (!named.empty()) charset = named;
    }
    std::int64_t position = 0;
    if (!head.empty() && platform::SeekFile(file, 0, platform::SeekOrigin::Begin, &position) ==
                             platform::ErrorSuccess) {
        head.clear();
    }

    Recoder recoder(out);
    if (!recoder.SetCharset(charset)) {
        Problem(name, "character set " + std::string(charset) + " cannot be decoded");
        return 1;
    }
    RecoderSink sink(recoder);
    // The recoder and the writes run beside the filter.
    const peeler::ConversionOutcome outcome = peeler::ConvertToSink(
        plugin->element, file, head, sink, peeler::SinkCalls::BehindInBlocks, opening);
    const bool finished = recoder.Finish();
    switch (outcome) {
    case peeler::ConversionOutcome::Finished:
        break;
    case peeler::ConversionOutcome::OpenFailed:
        Problem(name, "cannot be opened");
        return 1;
    case peeler::ConversionOutcome::CreateFailed:
        // The filter does not take this file: the fallback may, read again
        // from the start; else as a type not handled, quietly.
        if (fallback != nullptr && platform::SeekFile(file, 0, platform::SeekOrigin::Begin,
                                                      &here) == platform::ErrorSuccess) {
            return ShowDocument(name, *fallback, file, forced, writeFailed);
        }
        declined = "refused by its filter";
        return 1;
    case peeler::ConversionOutcome::ReadFailed:
        // Text before the failure that standard output refused stops the
        // run as any refused text does.
        Problem(name, "read error");
        *writeFailed = !finished;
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

int Viewer::ShowFidoNet(platform::File* file, bool packet, std::string_view forced,
                        bool* writeFailed) {
    const std::unique_ptr<fidonet::FileSource> source = fidonet::FileSource::Over(file, PipeKept);
    fidonet::BufferedInput input(source.get());
    // How far a look ahead may go and still come back.
    const std::uint64_t lookLimit =
        source->Rereads() ? UINT64_MAX : PipeKept - fidonet::BufferedInput::BufferSize;

    // Another program's file of the same extension is declined, quietly.
    unsigned char header[fidonet::StoredMessageHeader::Size];
    const std::uint32_t headerSize =
        packet ? fidonet::PacketHeader::Size : fidonet::StoredMessageHeader::Size;
    std::uint32_t got = 0;
    {
        fidonet::LookAhead ahead(input, headerSize);
        got = ahead.Take(header, headerSize);
    }
    if (packet ? fidonet::IsForeignPacket(header, got)
               : fidonet::IsForeignStoredMessage(header, got)) {
        declined = packet ? "not a FidoNet packet of type 2" : "not a FidoNet stored message";
        return 1;
    }

    Recoder recoder(out);
    // The set of a message's text, and how its lines are measured: in
    // characters where they are UTF-8, so that no letter is cut at a wrap.
    fidonet::BodyColumns columns = fidonet::BodyColumns::Bytes;
    auto useCharset = [&](const std::string& named) {
        std::string_view charset = forced;
        if (charset.empty()) charset = CharsetForLabel(named);
        if (charset.empty()) charset = FidoNetDefaultCharset;
        recoder.SetCharset(charset);
        columns = charset == "UTF-8" ? fidonet::BodyColumns::Utf8Characters
                                     : fidonet::BodyColumns::Bytes;
    };
    {
        fidonet::LineWriter lines([&](std::string_view bytes) {
            recoder.Take(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        });
        if (!packet) {
            useCharset(forced.empty() ? fidonet::StoredMessageCharset(input, lookLimit) : "");
            fidonet::PrintStoredMessage(input, lines, columns);
        } else {
            // The packet's own header lines, then each message in its own set.
            useCharset({});
            fidonet::PrintPacket(
                input, lines,
                [&](fidonet::BufferedInput& at) {
                    if (!forced.empty()) return;
                    lines.Flush();
                    useCharset(fidonet::PackedMessageCharset(at, lookLimit));
                },
                &columns);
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
    bool haveCharset = false, mcSetup = false, mcRemove = false, optionsEnded = false;
    auto usageError = [&](const std::string& message) {
        Say(err, "lexivo-view: " + message + "\n");
        Say(err, TryHelp);
        return 2;
    };
    auto written = [&](bool ok) {
        if (ok) return 0;
        Say(err, WriteError);
        return 1;
    };
    // A name that looks like an option but names an existing file is that
    // file, as lesspipe passes "-notes.rtf" bare: the only argument always,
    // among several one that is no option of the viewer's.
    if (args.size() == 1 && args[0] != "--" && Exists(args[0])) optionsEnded = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' ||
            (arg != "--" && !IsOption(arg) && Exists(arg))) {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            return written(
                Say(out, std::string(HelpText) + "\nFilters folder: " + setup.filterFolder + "\n"));
        } else if (arg == "--version") {
            return written(Say(out, std::string("lexivo-view (Lexivo) " LEXIVO_VERSION "\n") +
                                        std::string(LicenceText)));
        } else if (arg == "--mc-setup") {
            mcSetup = true;
        } else if (arg == "--mc-remove") {
            mcRemove = true;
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
    if (mcSetup && mcRemove) return usageError("--mc-setup and --mc-remove exclude each other");
    if (mcSetup || mcRemove) {
        if (!files.empty()) {
            return usageError(std::string(mcSetup ? "--mc-setup" : "--mc-remove") +
                              " takes no FILE");
        }
        if (mcRemove) return RunMcRemove(setup.mc, out, err);
        Viewer viewer(setup, out, err);
        return RunMcSetup(setup.mc, viewer.Extensions(), out, err);
    }
    if (files.empty()) return usageError("missing file operand");

    // One file alone is shown as it is, and one not handled passes in
    // silence (lesspipe then shows the file itself). Of several, each text
    // ends with a line end, and each file not shown is named.
    const bool several = files.size() > 1;
    Tally text(out), messages(err);
    Viewer viewer(setup, text, messages);
    int status = 0;
    for (const std::string& name : files) {
        bool writeFailed = false;
        text.Reset();
        messages.Reset();
        const int shown = viewer.Show(name, forced, &writeFailed);
        if (writeFailed) return written(false);
        if (shown != 0) {
            status = 1;
            if (several && !messages.Written()) {
                const std::string_view why = viewer.Declined();
                Say(err, "lexivo-view: " + name + ": " +
                             std::string(why.empty() ? "not shown" : why) + "\n");
            }
        }
        if (several && text.Written() && text.Last() != '\n' && !Say(out, "\n")) {
            return written(false);
        }
    }
    return status;
}

}  // namespace viewer
