// The conversion driver of peeler: command line, host callbacks, the pump
// and every message the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filters/api/filter_api.h"
#include "peeler/filters.h"
#include "peeler/write_behind.h"
#include "platform/platform.h"

namespace peeler {

// Where the driver's messages go and where it waits for Enter.
class Console {
  public:
    virtual ~Console() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void Flush() = 0;
    virtual void ReadLine() = 0;
};

// Standard output and standard input.
Console& SystemConsole();

// The host callbacks; HostSource is the open platform::File of the source.
lexivo::ResultCode LEXIVO_CALL GetSourceSize(lexivo::FilteredStream* Stream, std::uint32_t* SizeLow,
                                             std::uint32_t* SizeHigh);
lexivo::ResultCode LEXIVO_CALL SeekSource(lexivo::FilteredStream* Stream, std::int32_t* PosLow,
                                          std::uint32_t* PosHigh, std::uint32_t Origin);
lexivo::ResultCode LEXIVO_CALL ReadSource(lexivo::FilteredStream* Stream, void* Buffer,
                                          std::uint32_t Count, std::uint32_t* BytesRead);

// Zero-fills the record and points it at the source and the host callbacks.
void PrepareStream(lexivo::FilteredStream* Stream, platform::File* source);

// The last component of the program's path, extension included.
std::string ProgramNameOf(std::string_view programPath);
// The program's folder, its separator, "Filters" and the separator again.
std::string FilterFolderOf(std::string_view programPath);

// The 21 lines of the usage text, each ended with CR LF.
std::string UsageText(std::string_view programName, std::string_view filterFolder);

inline constexpr const char* EnterPrompt = "Press Enter to exit>";

// The line shown when the system gives no absolute path of the program, so
// that the filter folder beside it cannot be found; no file is touched then.
inline constexpr const char* ProgramPathMissing =
    "Error finding the program's own folder, so the \"Filters\" folder cannot be found";

enum class PumpOutcome { Finished, ReadFailed, WriteFailed };

// Calls ReadFilteredStream with room for StreamBlockSize bytes until a call
// produces nothing, writing the text to destination in the order produced. A
// failed call, or one that claims more bytes than the room it was given, is a
// failed read; everything produced before it is written first. The text is
// gathered in blocks of blockSize bytes that a writer thread writes while the
// filter goes on (WriteBehind); once a write fails, the pump stops within
// the blocks the writer holds (WriteBehind::Blocks).
PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream,
                 platform::File* destination,
                 std::uint32_t blockSize = WriteBehind::DefaultBlockSize);
// The same pump into any WriteBehind.
PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream,
                 WriteBehind& output);

// Where the pump hands each block when the text goes somewhere other than a
// destination file (a host that shows it, a test).
class TextSink {
  public:
    virtual ~TextSink() = default;
    // Takes count bytes (never 0); false when they could not be taken, which
    // ends the pump as a failed write.
    virtual bool Take(const std::uint8_t* bytes, std::uint32_t count) = 0;
};

// The same pump with every block handed to sink.
PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream, TextSink& sink,
                 std::uint8_t* outputArea);

enum class ConversionOutcome { Finished, OpenFailed, CreateFailed, ReadFailed, WriteFailed };

// How a conversion in-process calls its sink: on the calling thread with
// each call's text, or with blocks of up to WriteBehind::DefaultBlockSize
// bytes on a thread of their own (WriteBehind) while the filter goes on, so
// that what the sink does with the text costs the conversion nothing. A
// refusal then stops the pump within the blocks the writer holds.
enum class SinkCalls { OnCallingThread, BehindInBlocks };

// One conversion in-process, without messages: opens sourceName for reading,
// creates the filtered stream with element's entry points, pumps its text
// into sink through one output area and closes the stream again (also after
// a failed read or write, so that a host going on to the next file leaks no
// filter state). element stays held; the caller gives it back with
// ReleaseFilterElem.
ConversionOutcome ConvertToSink(const FilterElemType& element, const std::string& sourceName,
                                TextSink& sink, SinkCalls calls = SinkCalls::OnCallingThread);

// How a conversion in-process is opened: with the element's
// CreateFilteredStream, or, for a host that asks for another form of the
// text, with the filter's CreateFilteredStreamAs and that form.
struct StreamOpening {
    lexivo::CreateFilteredStreamAsProc createAs = nullptr;  // null: CreateFilteredStream
    std::uint32_t form = lexivo::TextFormCodePage;
};

// The same conversion from a source the caller has open and closes. head
// holds the bytes already read from the source's start (to look at them on a
// source that cannot seek back, such as a pipe), which the filter reads
// before the rest: the source stands right after them. With an empty head
// the source stands at its start and the filter sees it as peeler's
// conversion does. opening says how the stream is created. Never OpenFailed.
ConversionOutcome ConvertToSink(const FilterElemType& element, platform::File* source,
                                std::string_view head, TextSink& sink,
                                SinkCalls calls = SinkCalls::OnCallingThread,
                                const StreamOpening& opening = {});

// One run of the program: args are the arguments after the program name,
// programPath the program's own path (platform::ProgramPath). A path that
// is not absolute (empty when the system could not give one) ends the run
// with ProgramPathMissing and the usage text, exit code 1, before anything
// is loaded or opened. Returns the exit code.
int RunPeeler(const std::vector<std::string>& args, const std::string& programPath,
              Console& console, LibrarySystem& libraries);

}  // namespace peeler
