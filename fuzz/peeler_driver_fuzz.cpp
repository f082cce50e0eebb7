// peeler's whole run (RunPeeler) and its in-process conversions
// (ConvertToSink) over real temporary files, through a pretend filter
// library whose calls the input describes: reads, seeks and size questions on
// the source through the host's callbacks, text repeated to many blocks,
// a failing create, a failing or overclaiming read. The same filter run over
// a model of the source in memory gives the text expected. The destination
// (or sink) gets exactly that text, or the start of it up to a reported
// failure, and the run's messages, exit code and outcome say which; no file
// stays open after a run, and a file the run must not write (the source, the
// filter library) is left as it was.
//
// Input: six bytes of settings, then three bytes a filter step.
//   [0] what runs: RunPeeler, ConvertToSink by name, or from an open source
//       with a head already read (with CreateFilteredStream, or the
//       Unicode-form opening); its bits also pick the sink's calls and
//       whether the source's extension has a filter
//   [1] destination of a run (a file, a full device, the source itself, the
//       filter library, a missing folder; too few arguments, a relative
//       program path, a missing source); a sink's refusal point
//   [2] filter failures   [3] source size   [4] head size   [5] call cap
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "peeler/driver.h"
#include "scratch_folder.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// ---------------------------------------------------------------------------
// The pretend filter: its steps run against a source through three calls, so
// that the same steps give the text expected over a model of the source.

struct Step {
    std::uint8_t kind, a, b;
};

struct Settings {
    std::vector<Step> steps;
    std::size_t failAt = SIZE_MAX;  // the read call that fails
    bool overclaims = false;        // it claims more than its room instead
    bool createFails = false;
    std::uint32_t callCap = lexivo::StreamBlockSize;  // bytes one read call gives at most
};

// A result code in the filter's text: success and the negative seek by
// number, any other failure (the system's own, as a pipe's) as E.
std::string codeText(std::uint32_t code) {
    return code == 0 || code == platform::ErrorNegativeSeek ? std::to_string(code) : "E";
}

constexpr std::size_t TextCap = 3u << 20;  // repeats stop adding text past this

template <typename Source>
class PretendFilter {
  public:
    PretendFilter(const Settings& settings, Source source) : settings_(settings), source_(source) {}

    // One read call: false for a failing one, whose produced is then what it
    // claims.
    bool Read(std::uint8_t* output, std::uint32_t room, std::uint32_t* produced) {
        *produced = 0;
        const std::size_t call = calls_++;
        if (call == settings_.failAt) {
            if (!settings_.overclaims) return false;
            *produced = room + 1;
            return true;
        }
        while (sent_ == text_.size() && next_ < settings_.steps.size()) {
            text_.erase(0, sent_);
            sent_ = 0;
            Run(settings_.steps[next_++]);
        }
        const std::size_t n = std::min<std::size_t>({text_.size() - sent_, room, settings_.callCap});
        std::copy_n(text_.data() + sent_, n, output);
        sent_ += n;
        *produced = static_cast<std::uint32_t>(n);
        return true;
    }
    std::size_t Calls() const { return calls_; }

  private:
    void Run(const Step& step) {
        const auto wide = static_cast<std::int16_t>(step.a << 8 | step.b);
        switch (step.kind % 8) {
        case 0:
        case 1: {
            // Up to a whole room and more, past the end too.
            const std::uint32_t count = (step.a << 8 | step.b) * (step.kind % 8 + 1u);
            last_.assign(count, '\0');
            std::uint32_t got = 0;
            const std::uint32_t code = source_.Read(last_.data(), count, &got);
            last_.resize(got);
            text_ += "R" + codeText(code) + " " + std::to_string(got) + "\n" + last_;
            break;
        }
        case 2:
        case 3:
        case 4: {
            // Start, current and end; distances of either sign, some far.
            std::int32_t low = step.kind & 8 ? wide * 65536 : wide;
            std::uint32_t high = 0xDEAD;
            const std::uint32_t code = source_.Seek(&low, &high, step.kind % 8 - 2u);
            text_ += "S" + codeText(code) + " " + std::to_string(low) + " " +
                     std::to_string(high) + "\n";
            break;
        }
        case 5: {
            std::uint32_t low = 1, high = 1;
            const std::uint32_t code = source_.Size(&low, &high);
            text_ += "Z" + codeText(code) + " " + std::to_string(low) + " " +
                     std::to_string(high) + "\n";
            break;
        }
        case 6: {
            // An origin that is none of the three: nothing moves.
            std::int32_t low = wide;
            std::uint32_t high = 7;
            const std::uint32_t code = source_.Seek(&low, &high, 3u + step.a % 4);
            text_ += "O" + codeText(code) + " " + std::to_string(low) + " " +
                     std::to_string(high) + "\n";
            break;
        }
        default:
            // The last read again, many times: text of many blocks.
            for (int r = step.a % 64; r > 0 && produced_ + text_.size() < TextCap; --r) text_ += last_;
            break;
        }
        produced_ += text_.size();
    }

    const Settings& settings_;
    Source source_;
    std::string text_;  // the current step's text; sent_ bytes of it given out
    std::size_t sent_ = 0;
    std::size_t next_ = 0;
    std::size_t calls_ = 0;
    std::size_t produced_ = 0;
    std::string last_;
};

// The source as the host's callbacks give it.
struct HostSource {
    lexivo::FilteredStream* stream;
    std::uint32_t Read(char* buffer, std::uint32_t count, std::uint32_t* got) {
        return stream->ReadSource(stream, buffer, count, got);
    }
    std::uint32_t Seek(std::int32_t* low, std::uint32_t* high, std::uint32_t origin) {
        return stream->SeekSource(stream, low, high, origin);
    }
    std::uint32_t Size(std::uint32_t* low, std::uint32_t* high) {
        return stream->GetSourceSize(stream, low, high);
    }
};

// The source as the host's callbacks are defined: a position that moves with
// reads and seeks, never before the start; a seek from the current position
// or the end reports the position it aimed at; a size that fits in 32 bits.
// A pipe read after a head of pipeHead bytes (at least one) tells the head's
// size as its own, and moves nowhere but within the head while nothing past
// it was read, and onto where it stands.
struct ModelSource {
    const std::string* bytes;
    std::int64_t* position;
    std::int64_t pipeHead = -1;  // -1: a file
    std::int64_t size() const { return pipeHead < 0 ? static_cast<std::int64_t>(bytes->size()) : pipeHead; }
    std::uint32_t Read(char* buffer, std::uint32_t count, std::uint32_t* got) {
        const auto end = static_cast<std::int64_t>(bytes->size());
        const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(0, end - *position));
        std::copy_n(bytes->data() + std::min(*position, end), n, buffer);
        *position += n;
        *got = static_cast<std::uint32_t>(n);
        return 0;
    }
    std::uint32_t Seek(std::int32_t* low, std::uint32_t* high, std::uint32_t origin) {
        *high = 0;
        std::int64_t target = *low;
        if (origin == lexivo::SeekFromCurrent) target += *position;
        if (origin == lexivo::SeekFromEnd) target += size();
        if (origin > lexivo::SeekFromEnd) return 0;
        if (origin != lexivo::SeekFromStart) *low = static_cast<std::int32_t>(static_cast<std::uint32_t>(target));
        if (target < 0) return platform::ErrorNegativeSeek;
        if (pipeHead >= 0 && target != *position && (target > pipeHead || *position > pipeHead)) {
            return platform::ErrorGenFailure;  // any failure of the system's
        }
        *position = target;
        return 0;
    }
    std::uint32_t Size(std::uint32_t* low, std::uint32_t* high) {
        *low = static_cast<std::uint32_t>(size());
        *high = 0;
        return 0;
    }
};

// The text the filter gives over the model, call by call, up to its end or
// its failing call; failed tells which.
struct Expected {
    std::string text;
    bool failed = false;
};

Expected Model(const Settings& settings, const std::string& bytes, std::int64_t pipeHead = -1) {
    Expected expected;
    std::int64_t position = 0;
    PretendFilter<ModelSource> filter(settings, ModelSource{&bytes, &position, pipeHead});
    std::string room(lexivo::StreamBlockSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(room.data());
    while (true) {
        std::uint32_t produced = 0;
        if (!filter.Read(out, lexivo::StreamBlockSize, &produced) ||
            produced > lexivo::StreamBlockSize) {
            expected.failed = true;
            return expected;
        }
        if (produced == 0) return expected;
        expected.text.append(room, 0, produced);
    }
}

// The filter behind the library's exports: one stream at a time.
const Settings* current = nullptr;
PretendFilter<HostSource>* live = nullptr;
int creates = 0, closes = 0;
std::uint32_t formSeen = UINT32_MAX;

lexivo::ResultCode LEXIVO_CALL fakeCreate(lexivo::FilteredStream* stream) {
    ++creates;
    if (current->createFails) return platform::ErrorGenFailure;
    check(live == nullptr);
    live = new PretendFilter<HostSource>(*current, HostSource{stream});
    return lexivo::ResultOk;
}

lexivo::ResultCode LEXIVO_CALL fakeCreateAs(lexivo::FilteredStream* stream, std::uint32_t form) {
    formSeen = form;
    return fakeCreate(stream);
}

lexivo::ResultCode LEXIVO_CALL fakeRead(lexivo::FilteredStream*, void* output, std::uint32_t room,
                                        std::uint32_t* produced) {
    check(live != nullptr);
    return live->Read(static_cast<std::uint8_t*>(output), room, produced)
               ? lexivo::ResultOk
               : platform::ErrorGenFailure;
}

lexivo::ResultCode LEXIVO_CALL fakeClose(lexivo::FilteredStream*) {
    ++closes;
    delete live;
    live = nullptr;
    return lexivo::ResultOk;
}

const char* LEXIVO_CALL fakeExtensions() { return "lxf\0"; }

// A filter folder holding one library, pretend.dll, that handles ".lxf".
class PretendLibraries final : public peeler::LibrarySystem {
  public:
    explicit PretendLibraries(std::string folder) : folder_(std::move(folder)) {}
    platform::LibraryHandle Load(const std::string& path) override {
        return path == folder_ + "pretend.dll" ? this : nullptr;
    }
    void* FindExport(platform::LibraryHandle, const char* name) override {
        const std::string_view wanted(name);
        if (wanted == lexivo::GetFilterExtensionsName) return reinterpret_cast<void*>(fakeExtensions);
        if (wanted == lexivo::CreateFilteredStreamName) return reinterpret_cast<void*>(fakeCreate);
        if (wanted == lexivo::ReadFilteredStreamName) return reinterpret_cast<void*>(fakeRead);
        if (wanted == lexivo::CloseFilteredStreamName) return reinterpret_cast<void*>(fakeClose);
        return nullptr;
    }
    void Unload(platform::LibraryHandle) override {}
    SearchHandle FindFirst(const std::string& pattern, std::uint32_t, std::string* name) override {
        if (pattern != folder_ + "*.DLL") return nullptr;
        *name = "pretend.dll";
        return this;
    }
    bool FindNext(SearchHandle, std::string*) override { return false; }
    void FindClose(SearchHandle) override {}

  private:
    std::string folder_;
};

class RecordingConsole final : public peeler::Console {
  public:
    void Write(std::string_view text) override { written.append(text); }
    void Flush() override {}
    void ReadLine() override { ++lines; }
    std::string written;
    int lines = 0;
};

class RecordingSink final : public peeler::TextSink {
  public:
    explicit RecordingSink(std::uint64_t refuseAt) : refuseAt_(refuseAt) {}
    bool Take(const std::uint8_t* bytes, std::uint32_t count) override {
        check(count > 0);
        if (refused || text.size() + count > refuseAt_) {
            refused = true;
            return false;
        }
        text.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string text;
    bool refused = false;

  private:
    std::uint64_t refuseAt_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::size_t openFiles() {
    std::error_code ignored;
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd", ignored), {}));
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The device that refuses every write, where the system has it; never a
// file made in its place.
bool fullDevice() {
    static const bool present = std::filesystem::is_character_file("/dev/full");
    return present;
}

struct Folder {
    std::string root, program, filters, library, pipe;
};

const Folder& folder() {
    static const Folder made = [] {
        Folder f;
        f.root = lexivo::fuzz::scratchFolder();
        f.program = f.root + "/prog/peeler";
        f.filters = f.root + "/prog/Filters/";
        f.library = f.filters + "pretend.dll";
        std::filesystem::create_directories(f.filters);
        writeAll(f.library, "a pretend library's bytes");
        // A pipe to read a source from, where the system makes them; its
        // writer learns of a reader gone from a failed write.
        f.pipe = f.root + "/pipe";
        if (mkfifo(f.pipe.c_str(), 0600) != 0) f.pipe.clear();
        std::signal(SIGPIPE, SIG_IGN);
        return f;
    }();
    return made;
}

void runProgram(std::uint8_t where, const std::string& source, const std::string& bytes,
                const Expected& expected, bool filtered) {
    const Folder& f = folder();
    const std::string out = f.root + "/out.txt";
    std::filesystem::remove(out);
    std::vector<std::string> args = {source, out};
    std::string programPath = f.program;
    // The message a failing run starts with, in the order the run meets
    // the failures.
    std::string failure;
    switch (where % 8) {
    case 1:
        if (fullDevice()) args[1] = "/dev/full";
        break;
    case 2:
        args[1] = source;
        break;
    case 3:
        args[1] = f.library;
        break;
    case 4:
        args[1] = f.root + "/missing/out.txt";
        break;
    case 5:
        args.resize(where / 8 % 2);
        break;
    case 6: {
        const char* const relative[] = {"prog/peeler", "peeler", "", "prog/"};
        programPath = relative[where / 8 % 4];
        failure = peeler::ProgramPathMissing;
        break;
    }
    case 7:
        args[0] = f.root + "/missing.lxf";
        failure = "Error opening file \"" + args[0] + "\"";
        break;
    default:
        break;
    }
    const std::string& destination = args.size() > 1 ? args[1] : out;
    // A library file that is gone since the scan is no destination to refuse.
    if (where & 64 && where % 8 != 3) {
        std::filesystem::remove(f.library);
    } else {
        writeAll(f.library, "a pretend library's bytes");
    }
    if (failure.empty() && args.size() == 2) {
        if (where % 8 == 3 && filtered) {
            failure = "Error writing file " + f.library;
        } else if (filtered && current->createFails) {
            failure = "Error creating filtered stream";
        } else if (where % 8 == 2 || where % 8 == 4) {
            failure = "Error writing file " + destination;
        } else if (destination == "/dev/full" && !expected.text.empty()) {
            failure = "Error writing file /dev/full";
        } else if (expected.failed) {
            failure = "Error reading file " + source;
        }
    }
    const bool readable = destination != "/dev/full";

    RecordingConsole console;
    PretendLibraries libraries(f.filters);
    const int status = peeler::RunPeeler(args, programPath, console, libraries);
    if (args.size() < 2 && failure.empty()) {
        check(status == 1 && console.lines == 1);
        check(console.written == peeler::UsageText("peeler", f.filters) + "\r\n" + peeler::EnterPrompt);
        return;
    }
    check(console.lines == 0);
    check(readAll(source) == bytes || where % 8 == 7);
    if (where % 8 == 3 && filtered) check(readAll(f.library) == "a pretend library's bytes");
    if (!failure.empty()) {
        check(status == 1 && startsWith(console.written, failure + "\r\n"));
        check(console.written.size() > failure.size() + 2 &&
              console.written.find("Usage: ") == failure.size() + 2);
        if (startsWith(failure, "Error reading")) {
            if (readable) check(readAll(destination) == expected.text);
        } else if (where % 8 == 0 || where % 8 >= 4) {
            check(!std::filesystem::exists(destination));
        }
        return;
    }
    check(status == 0);
    if (readable) check(readAll(destination) == expected.text);
    if (filtered) {
        check(startsWith(console.written, "File \"" + source + "\" has been successfully converted to \""));
        check(console.written.find("\"" + f.library + "\"") != std::string::npos);
    } else {
        check(startsWith(console.written, "File \"" + source + "\" has been copied to \""));
    }
}

void runConversion(std::uint8_t what, std::uint8_t where, std::uint8_t headSize,
                   const std::string& source, const std::string& bytes, Expected expected,
                   bool filtered) {
    const std::uint64_t refuseAt = where < 128 ? UINT64_MAX : std::uint64_t{where - 128u} * 9001u;
    const auto calls = what & 4 ? peeler::SinkCalls::BehindInBlocks : peeler::SinkCalls::OnCallingThread;
    PretendLibraries libraries(folder().filters);
    peeler::Filters catalogue(libraries, folder().filters);
    catalogue.ScanFilters(folder().filters + "*.DLL");
    peeler::FilterElemType* element = catalogue.FindFilterElem(source);
    check((element->LibraryPath == folder().library) == filtered);
    RecordingSink sink(refuseAt);
    peeler::ConversionOutcome outcome;
    const bool byName = what % 4 == 1;
    if (byName) {
        const std::string name = where % 16 == 15 ? folder().root + "/missing.lxf" : source;
        outcome = peeler::ConvertToSink(*element, name, sink, calls);
        if (name != source) {
            check(outcome == peeler::ConversionOutcome::OpenFailed && sink.text.empty() && creates == 0);
            catalogue.ReleaseFilterElem(element);
            return;
        }
    } else {
        // From a pipe fed by a thread of its own, or from the file.
        const bool pipe = where & 64 && !folder().pipe.empty() && !bytes.empty();
        std::thread feeder;
        platform::File* file = nullptr;
        if (pipe) {
            // The fuzzer's own timer signals may cut a wait short: such a
            // call is made again.
            feeder = std::thread([&bytes] {
                int fd;
                do {
                    fd = open(folder().pipe.c_str(), O_WRONLY | O_CLOEXEC);
                } while (fd < 0 && errno == EINTR);
                check(fd >= 0);
                for (std::size_t done = 0; done < bytes.size();) {
                    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;  // the reader has gone
                    done += static_cast<std::size_t>(n);
                }
                close(fd);
            });
            for (int tries = 0; platform::OpenForReading(folder().pipe, &file) != platform::ErrorSuccess; ++tries) {
                check(tries < 1000);
            }
        } else {
            check(platform::OpenForReading(source, &file) == platform::ErrorSuccess);
        }
        std::string head(std::min<std::size_t>(std::max(headSize * 61u, pipe ? 1u : 0u), bytes.size()), '\0');
        if (pipe && filtered) expected = Model(*current, bytes, static_cast<std::int64_t>(head.size()));
        std::uint32_t got = 0;
        check(platform::ReadFile(file, head.data(), static_cast<std::uint32_t>(head.size()), &got) ==
                  platform::ErrorSuccess &&
              got == head.size());
        peeler::StreamOpening opening;
        if (what % 4 == 3 && filtered) {
            opening.createAs = fakeCreateAs;
            opening.form = what & 8 ? lexivo::TextFormUtf8 : lexivo::TextFormCodePage;
        }
        outcome = peeler::ConvertToSink(*element, file, head, sink, calls, opening);
        platform::CloseFile(file);
        if (feeder.joinable()) feeder.join();
        if (opening.createAs != nullptr) check(formSeen == opening.form);
    }
    catalogue.ReleaseFilterElem(element);

    // The text is the filter's, from its start.
    check(startsWith(expected.text, sink.text));
    if (filtered && current->createFails) {
        check(outcome == peeler::ConversionOutcome::CreateFailed && sink.text.empty() && closes == 0);
        return;
    }
    if (filtered) check(creates == 1 && closes == 1);  // closed however it ended
    if (sink.refused) {
        check(outcome == peeler::ConversionOutcome::WriteFailed);
        // On the calling thread the pump stops at the refused call; behind,
        // within the writer's ring.
        const std::uint64_t slack = calls == peeler::SinkCalls::OnCallingThread
                                        ? lexivo::StreamBlockSize
                                        : std::uint64_t{peeler::WriteBehind::DefaultBlockSize} *
                                              (peeler::WriteBehind::Blocks + 1);
        check(sink.text.size() <= refuseAt && sink.text.size() + slack > refuseAt);
    } else if (expected.failed && filtered) {
        check(outcome == peeler::ConversionOutcome::ReadFailed && sink.text == expected.text);
    } else {
        check(outcome == peeler::ConversionOutcome::Finished && sink.text == expected.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6 || size > 6 + 3 * 64) return 0;
    Settings settings;
    const std::uint8_t what = data[0], where = data[1], failures = data[2];
    settings.createFails = failures == 255;
    if (failures >= 128 && failures != 255) {
        settings.failAt = failures % 32;
        settings.overclaims = failures & 32;
    }
    if (data[5] != 0) settings.callCap = data[5] * 257u;
    for (std::size_t at = 6; at + 3 <= size; at += 3) settings.steps.push_back({data[at], data[at + 1], data[at + 2]});

    // Bytes of every value; the size from a few bytes to past a few rooms.
    std::string bytes(std::size_t{data[3]} * data[3] * 5u, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 131 + what + (i >> 9));
    }
    const bool filtered = (what & 16) == 0;
    const std::string source = folder().root + (filtered ? "/source.lxf" : "/source.txt");
    writeAll(source, bytes);

    current = &settings;
    creates = closes = 0;
    formSeen = UINT32_MAX;
    // The pass-through gives the source whole, with no failure of its own.
    Expected expected = filtered ? Model(settings, bytes) : Expected{bytes, false};
    const std::size_t filesBefore = openFiles();
    if (what % 4 == 0) {
        runProgram(where, source, bytes, expected, filtered);
    } else {
        runConversion(what, where, data[4], source, bytes, expected, filtered);
    }
    // A stream left open by a run that ended early is the program's to drop
    // at its exit; here it goes before the next input.
    delete live;
    live = nullptr;
    check(openFiles() == filesBefore);
    return 0;
}
