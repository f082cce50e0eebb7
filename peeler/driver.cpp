/*
 * Converts one source file to text by pulling blocks out of a filter and writing them to a file or
 * handing them to a sink. A filter reads the source through the callbacks in its record, which
 * lead back here through HostSource: to the open file itself, or to a HeadFirst when some bytes
 * were read beforehand. The order is to prepare the record, create the stream, pump until a call
 * produces nothing and close the stream. RunPeeler does this for the command line with messages
 * and an exit code; ConvertToSink returns an outcome instead.
 */
#include "peeler/driver.h"

#include <cstring>
#include <memory>

#ifndef PEELER_HOME_PAGE
// The build may define this and the two texts below itself; these values apply only where it does
// not.
#define PEELER_HOME_PAGE "https://www.morvane.example/"
#endif
#ifndef PEELER_FILTERS_PAGE
#define PEELER_FILTERS_PAGE "https://www.morvane.example/lexivo/"
#endif
#ifndef PEELER_TRADEMARK_NOTICE
#define PEELER_TRADEMARK_NOTICE "Lexivo is a trademark of Morvane Technologies, Inc."
#endif

namespace peeler {

namespace {

constexpr std::string_view LineEnd = "\r\n";

class StandardConsole final : public Console {
  public:
    void Write(std::string_view text) override { platform::WriteOutput(text); }
    void Flush() override { platform::FlushOutput(); }
    void ReadLine() override { platform::ReadInputLine(); }
};

// Valid only while HostSource is the open file, as PrepareStream sets it. A record that
// ConvertToSink has pointed at a HeadFirst must use the HeadFirst callbacks, or this cast would
// read the wrong type.
platform::File* SourceOf(lexivo::FilteredStream* Stream) {
    return static_cast<platform::File*>(Stream->HostSource);
}

// Moves to target and reports it back in PosLow, as origins 1 and 2 do; a
// target before the start fails but is still reported.
lexivo::ResultCode SeekTo(platform::File* file, std::int64_t target, std::int32_t* PosLow) {
    *PosLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(target));
    // SeekFile wants somewhere to put the new position, but it is dropped: the caller has already
    // been given the low 32 bits of target, which hold even when the seek fails.
    std::int64_t position = 0;
    return platform::SeekFile(file, target, platform::SeekOrigin::Begin, &position);
}

// True when path names the very library file that element was loaded from.
bool IsLibraryOf(const FilterElemType& element, const std::string& path) {
    // An empty path marks the pass-through element, which comes from no library, so no destination
    // can clash with it.
    if (element.LibraryPath.empty()) return false;
    platform::File* library = nullptr;
    // A library that cannot be opened counts as a different file, and the run goes on to create
    // the destination.
    if (platform::OpenForReading(element.LibraryPath, &library) != platform::ErrorSuccess) {
        return false;
    }
    const bool same = platform::IsSameFile(library, path);
    platform::CloseFile(library);
    return same;
}

// Joins text and line end first, so that each line reaches the console in a single Write.
void Line(Console& console, std::string_view text) {
    std::string line(text);
    line += LineEnd;
    console.Write(line);
}

}  // namespace

Console& SystemConsole() {
    // Made on the first call and shared by all callers; the language makes that first construction
    // happen once even with several threads.
    static StandardConsole console;
    return console;
}

lexivo::ResultCode LEXIVO_CALL GetSourceSize(lexivo::FilteredStream* Stream, std::uint32_t* SizeLow,
                                             std::uint32_t* SizeHigh) {
    // Only the low 32 bits of the size are reported and the high part is set to 0. On failure both
    // parts are 0 and the error code goes back to the filter.
    std::uint64_t size = 0;
    platform::ErrorCode result = platform::FileSize(SourceOf(Stream), &size);
    *SizeLow = result == platform::ErrorSuccess ? static_cast<std::uint32_t>(size) : 0;
    *SizeHigh = 0;
    return result;
}

lexivo::ResultCode LEXIVO_CALL SeekSource(lexivo::FilteredStream* Stream, std::int32_t* PosLow,
                                          std::uint32_t* PosHigh, std::uint32_t Origin) {
    *PosHigh = 0;
    platform::File* file = SourceOf(Stream);
    // PosLow is the signed distance on the way in and the resulting position on the way out.
    // PosHigh is not read, only set to 0.
    switch (Origin) {
    case lexivo::SeekFromStart: {
        std::int64_t position = 0;
        // From the start the distance already is the target, so PosLow stays as it came in, also
        // when a negative one such as -1 is refused.
        return platform::SeekFile(file, *PosLow, platform::SeekOrigin::Begin, &position);
    }
    case lexivo::SeekFromCurrent: {
        std::int64_t current = 0;
        // A move by 0 from the current place changes nothing and only asks where the file stands.
        platform::ErrorCode result =
            platform::SeekFile(file, 0, platform::SeekOrigin::Current, &current);
        if (result != platform::ErrorSuccess) return result;
        // Standing at 4, a distance of -4 gives target 0. A distance of -100 gives -96, which
        // SeekFile refuses while PosLow still reports -96.
        return SeekTo(file, current + *PosLow, PosLow);
    }
    case lexivo::SeekFromEnd: {
        std::uint64_t size = 0;
        platform::ErrorCode result = platform::FileSize(file, &size);
        if (result != platform::ErrorSuccess) return result;
        // With a size of 10, a distance of -2 leads to 8 and a distance of 0 to the end.
        return SeekTo(file, static_cast<std::int64_t>(size) + *PosLow, PosLow);
    }
    default:
        // An unknown origin is no error: the file does not move and PosLow keeps the caller's
        // value.
        return lexivo::ResultOk;
    }
}

lexivo::ResultCode LEXIVO_CALL ReadSource(lexivo::FilteredStream* Stream, void* Buffer,
                                          std::uint32_t Count, std::uint32_t* BytesRead) {
    *BytesRead = 0;
    return platform::ReadFile(SourceOf(Stream), Buffer, Count, BytesRead);
}

void PrepareStream(lexivo::FilteredStream* Stream, platform::File* source) {
    // Has to come first, since it would wipe the pointers set below. The source may be null here,
    // as in RunPeeler, which fills in HostSource once the file is open.
    std::memset(Stream, 0, sizeof *Stream);
    Stream->HostSource = source;
    Stream->GetSourceSize = GetSourceSize;
    Stream->SeekSource = SeekSource;
    Stream->ReadSource = ReadSource;
}

std::string ProgramNameOf(std::string_view programPath) {
    // Walks back to just after the last separator. Without a separator the whole path is the name;
    // a path that is empty or ends in a separator gives an empty name.
    std::size_t start = programPath.size();
    while (start > 0 && !platform::IsPathSeparator(programPath[start - 1])) --start;
    return std::string(programPath.substr(start));
}

std::string FilterFolderOf(std::string_view programPath) {
    std::size_t end = programPath.size();
    while (end > 0 && !platform::IsPathSeparator(programPath[end - 1])) --end;
    // Keeps the separator at the end of the program's folder. A bare name has no folder part and
    // gives a relative "Filters" folder, which RunPeeler refuses to search.
    std::string folder(programPath.substr(0, end));
    folder += "Filters";
    folder += platform::PathSeparator();
    return folder;
}

std::string UsageText(std::string_view programName, std::string_view filterFolder) {
    const std::string name(programName);
    // A test compares the finished text word for word with peeler/testdata/usage.txt, so any
    // change of wording, spelling or line count here has to be made there too.
    const std::string lines[] = {
        "Usage: " + name + " <Source file> <Destination text file>",
        "This is a freeware file-to-text conversion utility which extracts textual",
        "contents from <Source file> and saves it in <Destination text file>",
        "",
        "To perform text conversion, " + name + " uses Text Filters from the folder",
        "\"" + std::string(filterFolder) + "\"",
        "",
        "Morvane Technologies. Inc. supplies this utility with the following filters:",
        " * tagsieve.dll which converts HTM and HTML files into TXT files;",
        " * bracesieve.dll for RTF convertion (Rich Text Files);",
        " * codesieve.dll for WPD convertion (Word Perfect files).",
        "The required filter is taken based on the extension of the <Source file>.",
        "For example, to convert MyFile.htm, applied is tagsieve.dll, etc.",
        "",
        "If the filter which performs the required type of conversion is not present in",
        "the \"Filters\" folder, the utility just copies <Source file> into",
        "<Destination text file> without any changes.",
        "To download additional freeware Text Filters, visit Lexivo(TM) Page at:",
        std::string(25, ' ') + PEELER_FILTERS_PAGE,
        "",
        PEELER_TRADEMARK_NOTICE,
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += LineEnd;
    }
    return text;
}

PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream,
                 platform::File* destination, std::uint32_t blockSize) {
    // Lives only for this call, so destination must stay open until the call returns; the caller
    // closes it.
    WriteBehind output(destination, blockSize);
    return Pump(element, stream, output);
}

PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream,
                 WriteBehind& output) {
    while (true) {
        // Set to 0 for each call, so a filter that reports success without setting it ends the
        // pump instead of repeating the last count.
        std::uint32_t produced = 0;
        // The filter writes straight into the memory that Room gives, and Commit below then
        // accounts for the bytes it produced there.
        lexivo::ResultCode result =
            element.ReadFilteredStream(stream, output.Room(), lexivo::StreamBlockSize, &produced);
        // A count beyond the room given cannot be trusted: nothing of it is
        // written. A write that failed before this call still comes first.
        if (result != lexivo::ResultOk || produced > lexivo::StreamBlockSize) {
            // Finish writes out what earlier calls produced and tells whether all of it was
            // written. A failed write therefore outranks the failed read.
            return output.Finish() ? PumpOutcome::ReadFailed : PumpOutcome::WriteFailed;
        }
        if (produced == 0) {
            // The last block is usually only partly full and is written by Finish, so the pump may
            // report success only after Finish has agreed.
            return output.Finish() ? PumpOutcome::Finished : PumpOutcome::WriteFailed;
        }
        if (!output.Commit(produced)) return PumpOutcome::WriteFailed;
    }
}

PumpOutcome Pump(const FilterElemType& element, lexivo::FilteredStream* stream, TextSink& sink,
                 std::uint8_t* outputArea) {
    // The same area is filled again on each round, so it needs room for StreamBlockSize bytes, and
    // a sink that wants to keep the text has to copy it within Take.
    while (true) {
        std::uint32_t produced = 0;
        lexivo::ResultCode result =
            element.ReadFilteredStream(stream, outputArea, lexivo::StreamBlockSize, &produced);
        // A count beyond the room given cannot be trusted: nothing of it is written.
        if (result != lexivo::ResultOk || produced > lexivo::StreamBlockSize) {
            // No write can be pending here, because each block went to the sink before the next
            // read; the failure is reported as it is.
            return PumpOutcome::ReadFailed;
        }
        if (produced == 0) return PumpOutcome::Finished;
        if (!sink.Take(outputArea, produced)) return PumpOutcome::WriteFailed;
    }
}

namespace {

// A source whose first bytes were read before the conversion: they come
// first, from memory, then the file from where it stands.
struct HeadFirst {
    platform::File* file;
    // Only a view: the caller's bytes must stay in place until the stream is closed.
    std::string_view head;  // emptied once the file itself is moved
    // Counted from the start of the source, head included. While it is not beyond the head, the
    // file itself stands right after the head; beyond it, or with the head emptied, this is the
    // file's own position.
    std::int64_t position = 0;
};

HeadFirst* HeadFirstOf(lexivo::FilteredStream* Stream) {
    return static_cast<HeadFirst*>(Stream->HostSource);
}

lexivo::ResultCode LEXIVO_CALL HeadFirstSize(lexivo::FilteredStream* Stream, std::uint32_t* SizeLow,
                                             std::uint32_t* SizeHigh) {
    HeadFirst* source = HeadFirstOf(Stream);
    // The size is at least that of the head: with 4 bytes read beforehand and a file size of 0,
    // the filter is told 4.
    std::uint64_t size = 0;
    platform::ErrorCode result = platform::FileSize(source->file, &size);
    // A pipe tells no size, or what it still holds.
    if (result == platform::ErrorSuccess && size < source->head.size()) size = source->head.size();
    *SizeLow = result == platform::ErrorSuccess ? static_cast<std::uint32_t>(size) : 0;
    *SizeHigh = 0;
    return result;
}

// Moves as SeekSource does. Inside the head nothing but the position moves,
// as long as no byte after it was read; anywhere else the file is moved,
// which a pipe refuses.
lexivo::ResultCode LEXIVO_CALL HeadFirstSeek(lexivo::FilteredStream* Stream, std::int32_t* PosLow,
                                             std::uint32_t* PosHigh, std::uint32_t Origin) {
    *PosHigh = 0;
    HeadFirst* source = HeadFirstOf(Stream);
    std::int64_t target = 0;
    switch (Origin) {
    case lexivo::SeekFromStart:
        target = *PosLow;
        break;
    case lexivo::SeekFromCurrent:
        // Measured from position and not from the file, which stands after the head. With a head
        // of 4 and 2 bytes read, a distance of -2 leads to 0.
        target = source->position + *PosLow;
        *PosLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(target));
        break;
    case lexivo::SeekFromEnd: {
        std::uint32_t low = 0, high = 0;
        // Uses the size the filter is told, so that both agree. A size of 10 and a distance of -1
        // give 9.
        const lexivo::ResultCode result = HeadFirstSize(Stream, &low, &high);
        if (result != lexivo::ResultOk) return result;
        target = static_cast<std::int64_t>(low) + *PosLow;
        *PosLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(target));
        break;
    }
    default:
        return lexivo::ResultOk;
    }
    // Refused before anything has moved, so reading can go on from the old position, although
    // PosLow may already report the negative target.
    if (target < 0) return platform::ErrorNegativeSeek;
    const auto headSize = static_cast<std::int64_t>(source->head.size());
    // With a head of 4 and position 2, target 4 only changes the position, while 6 moves the file.
    // From position 5, target 3 has to move the file too: byte 4 was already taken from it and
    // would be missing when reading went on from the head.
    if (target == source->position || (target <= headSize && source->position <= headSize)) {
        source->position = target;
        return lexivo::ResultOk;
    }
    std::int64_t position = 0;
    const platform::ErrorCode result =
        platform::SeekFile(source->file, target, platform::SeekOrigin::Begin, &position);
    if (result != platform::ErrorSuccess) return result;
    // Dropped only after the file has moved, since the file now delivers those bytes itself. A
    // refused move leaves head and position as they were, and reading can go on.
    source->head = {};
    source->position = target;
    return lexivo::ResultOk;
}

lexivo::ResultCode LEXIVO_CALL HeadFirstRead(lexivo::FilteredStream* Stream, void* Buffer,
                                             std::uint32_t Count, std::uint32_t* BytesRead) {
    *BytesRead = 0;
    HeadFirst* source = HeadFirstOf(Stream);
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::uint32_t done = 0;
    const auto headSize = static_cast<std::int64_t>(source->head.size());
    if (source->position < headSize) {
        const std::int64_t left = headSize - source->position;
        // With a head of 4, position 2 and a Count of 65536, 2 bytes come from memory and the file
        // is asked for the other 65534.
        done = left < Count ? static_cast<std::uint32_t>(left) : Count;
        std::memcpy(out, source->head.data() + source->position, done);
        source->position += done;
    }
    platform::ErrorCode result = platform::ErrorSuccess;
    // A request the head can fill leaves the file alone, so a pipe is not made to wait for bytes
    // nobody asked for.
    if (done < Count) {
        std::uint32_t read = 0;
        result = platform::ReadFile(source->file, out + done, Count - done, &read);
        // Bytes from both parts count, also when the file's read fails; position moves along with
        // them so that later seeks start from the right place.
        done += read;
        source->position += read;
    }
    *BytesRead = done;
    return result;
}

}  // namespace

ConversionOutcome ConvertToSink(const FilterElemType& element, const std::string& sourceName,
                                TextSink& sink, SinkCalls calls) {
    platform::File* source = nullptr;
    if (platform::OpenForReading(sourceName, &source) != platform::ErrorSuccess) {
        return ConversionOutcome::OpenFailed;
    }
    // The empty head leaves the plain file callbacks in use.
    const ConversionOutcome outcome = ConvertToSink(element, source, {}, sink, calls);
    platform::CloseFile(source);
    return outcome;
}

ConversionOutcome ConvertToSink(const FilterElemType& element, platform::File* source,
                                std::string_view head, TextSink& sink, SinkCalls calls,
                                const StreamOpening& opening) {
    lexivo::FilteredStream record;
    PrepareStream(&record, source);
    // Declared outside the branch below because the record may point at it until
    // CloseFilteredStream has returned.
    HeadFirst headFirst{source, head};
    if (!head.empty()) {
        record.HostSource = &headFirst;
        record.GetSourceSize = HeadFirstSize;
        record.SeekSource = HeadFirstSeek;
        record.ReadSource = HeadFirstRead;
    }
    const lexivo::ResultCode created = opening.createAs != nullptr
                                           ? opening.createAs(&record, opening.form)
                                           : element.CreateFilteredStream(&record);
    // A stream that was refused is not closed: CloseFilteredStream is paired only with a creation
    // that succeeded.
    if (created != lexivo::ResultOk) {
        return ConversionOutcome::CreateFailed;
    }
    PumpOutcome outcome;
    if (calls == SinkCalls::BehindInBlocks) {
        // Kept within this branch, so output is gone before the filter's stream is closed and
        // before the caller gets its sink back.
        WriteBehind output([&sink](const std::uint8_t* bytes, std::uint32_t count) {
            return sink.Take(bytes, count);
        });
        outcome = Pump(element, &record, output);
    } else {
        auto outputArea = std::make_unique<std::uint8_t[]>(lexivo::StreamBlockSize);
        outcome = Pump(element, &record, sink, outputArea.get());
    }
    // Comes before the outcome is looked at, so the filter can free its state after a failed read
    // or write as well.
    element.CloseFilteredStream(&record);
    switch (outcome) {
    case PumpOutcome::ReadFailed:
        return ConversionOutcome::ReadFailed;
    case PumpOutcome::WriteFailed:
        return ConversionOutcome::WriteFailed;
    case PumpOutcome::Finished:
        break;
    }
    return ConversionOutcome::Finished;
}

namespace {

// Closes the files of a run however it ends.
struct OpenFiles {
    // Null means not open. Code that closes a file early has to set its pointer back to null, or
    // the destructor would close it a second time.
    platform::File* source = nullptr;
    platform::File* destination = nullptr;
    ~OpenFiles() {
        if (destination != nullptr) platform::CloseFile(destination);
        if (source != nullptr) platform::CloseFile(source);
    }
};

}  // namespace

int RunPeeler(const std::vector<std::string>& args, const std::string& programPath,
              Console& console, LibrarySystem& libraries) {
    // The filter folder is found from the program's own folder only: one
    // resolved against the current folder would load any library planted
    // where the user stands. Without the program's path nothing is done.
    if (!platform::IsAbsolutePath(programPath)) {
        const std::string name = ProgramNameOf(programPath);
        Line(console, ProgramPathMissing);
        // An empty path gives an empty name, so "peeler" fills its place in the usage text.
        console.Write(UsageText(name.empty() ? "peeler" : name, FilterFolderOf(programPath)));
        return 1;
    }
    const std::string programName = ProgramNameOf(programPath);
    const std::string filterFolder = FilterFolderOf(programPath);
    // The catalogue shuts down when it goes out of scope, on every path.
    Filters catalogue(libraries, filterFolder);
    const std::string usage = UsageText(programName, filterFolder);
    // Writes the message and the usage text and gives the exit code for the caller to return; open
    // files are closed afterwards by OpenFiles.
    auto fail = [&](std::string_view message) {
        Line(console, message);
        console.Write(usage);
        return 1;
    };

    if (args.size() < 2) {
        console.Write(usage);
        console.Write(LineEnd);
        console.Write(EnterPrompt);
        // The prompt has no line end, so it is flushed before the wait for Enter.
        console.Flush();
        console.ReadLine();
        return 1;
    }
    const std::string& sourceName = args[0];
    const std::string& destinationName = args[1];

    lexivo::FilteredStream record;

    // The folder already ends in its separator, so the pattern is simply appended.
    catalogue.ScanFilters(filterFolder + "*.DLL");
    FilterElemType* element = catalogue.FindFilterElem(sourceName);

    // Declared after catalogue and so destroyed before it: on an early return the files are closed
    // first and the filters shut down after them.
    OpenFiles files;
    PrepareStream(&record, nullptr);
    if (platform::OpenForReading(sourceName, &files.source) != platform::ErrorSuccess) {
        files.source = nullptr;
        return fail("Error opening file \"" + sourceName + "\"");
    }
    record.HostSource = files.source;

    // The destination may not be the filter library chosen for the source:
    // creating it would empty the library while it runs. It is refused before
    // the filter sets up any state, so nothing is left unfreed.
    if (IsLibraryOf(*element, destinationName)) {
        return fail("Error writing file " + destinationName);
    }

    if (element->CreateFilteredStream(&record) != lexivo::ResultOk) {
        // Gives the element back, so that its library does not stay loaded after a refused stream.
        catalogue.ReleaseFilterElem(element);
        platform::CloseFile(files.source);
        files.source = nullptr;
        return fail("Error creating filtered stream");
    }

    // Creating a destination that is the source itself would empty the
    // source before it is read.
    if (platform::IsSameFile(files.source, destinationName) ||
        platform::CreateForWriting(destinationName, &files.destination) != platform::ErrorSuccess) {
        files.destination = nullptr;
        return fail("Error writing file " + destinationName);
    }

    // Text produced before a failed read has been written by then and stays in the destination.
    switch (Pump(*element, &record, files.destination)) {
    case PumpOutcome::ReadFailed:
        return fail("Error reading file " + sourceName);
    case PumpOutcome::WriteFailed:
        return fail("Error writing file " + destinationName);
    case PumpOutcome::Finished:
        break;
    }

    // Closed while the source is still open, since the record's callbacks lead to that file.
    element->CloseFilteredStream(&record);
    platform::CloseFile(files.destination);
    files.destination = nullptr;
    platform::CloseFile(files.source);
    files.source = nullptr;

    // A library path means a filter did the work; an empty one means the bytes were copied
    // unchanged, and the user is told where to find filters.
    if (!element->LibraryPath.empty()) {
        Line(console, "File \"" + sourceName + "\" has been successfully converted to \"" +
                          destinationName + "\"");
        Line(console, "The following filter was used: \"" + element->LibraryPath + "\"");
    } else {
        Line(console, "File \"" + sourceName + "\" has been copied to \"" + destinationName +
                          "\" as " + FileExtension(sourceName) + "-files are not supported");
        Line(console, "by any of the filters from folder \"" + filterFolder + "\"");
        Line(console, "");
        Line(console,
             "To obtain the required filter, visit Morvane Technologies, Inc. Home Page at:");
        Line(console, PEELER_HOME_PAGE);
    }
    return 0;
}

}  // namespace peeler
