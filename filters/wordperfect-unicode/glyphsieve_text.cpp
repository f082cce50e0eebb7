// glyphsieve-text FILE: the WordPerfect Unicode reading of one file, written
// to standard output with line feeds for line ends, for comparisons with
// other readers and for measuring time and memory (a development tool; it
// reads the file through the same three callbacks a host gives).
#include <cstdio>
#include <cstring>
#include <string>

#include "filters/api/filter_api.h"

namespace {

// main stores the open file in HostSource, and each callback gets the same record back.
std::FILE* FileOf(lexivo::FilteredStream* Stream) {
    return static_cast<std::FILE*>(Stream->HostSource);
}

// Measures by going to the end and then returns to where the file stood. HostStream seeks only
// when its own record of the position differs, so a moved file would be read from the wrong place.
lexivo::ResultCode LEXIVO_CALL SourceSize(lexivo::FilteredStream* Stream, std::uint32_t* SizeLow,
                                          std::uint32_t* SizeHigh) {
    std::FILE* file = FileOf(Stream);
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    *SizeLow = static_cast<std::uint32_t>(size);
    *SizeHigh = 0;
    // ftell gives -1 on failure; the size stored above then counts for nothing, as the caller sees
    // the error first.
    return size < 0 ? 1 : 0;
}

lexivo::ResultCode LEXIVO_CALL Seek(lexivo::FilteredStream* Stream, std::int32_t* PosLow,
                                    std::uint32_t* PosHigh, std::uint32_t Origin) {
    *PosHigh = 0;
    const int whence = Origin == 0 ? SEEK_SET : Origin == 1 ? SEEK_CUR : SEEK_END;
    return std::fseek(FileOf(Stream), *PosLow, whence) == 0 ? 0 : 131;
}

lexivo::ResultCode LEXIVO_CALL Read(lexivo::FilteredStream* Stream, void* Buffer,
                                    std::uint32_t Count, std::uint32_t* BytesRead) {
    *BytesRead = static_cast<std::uint32_t>(std::fread(Buffer, 1, Count, FileOf(Stream)));
    // A short count at the end of the file is a success; only ferror tells a real failure from the
    // end.
    return std::ferror(FileOf(Stream)) ? 30 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: glyphsieve-text FILE\n", stderr);
        return 2;
    }
    // Binary mode, as translated line ends would change both bytes and offsets.
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    lexivo::FilteredStream record;
    std::memset(&record, 0, sizeof record);
    record.HostSource = file;
    record.GetSourceSize = SourceSize;
    record.SeekSource = Seek;
    record.ReadSource = Read;
    const lexivo::ResultCode created = CreateFilteredStreamAs(&record, lexivo::TextFormUtf8);
    // A failed create keeps no conversion, so only the file is closed.
    if (created != 0) {
        std::fprintf(stderr, "%s: not read (%u)\n", argv[1], created);
        std::fclose(file);
        return 1;
    }
    static char area[lexivo::StreamBlockSize];
    std::uint32_t produced = 0;
    while (ReadFilteredStream(&record, area, sizeof area, &produced) == 0 && produced > 0) {
        // In UTF-8 a CR byte is never part of a longer character, so it can be replaced bytewise
        // even where a block splits one.
        for (std::uint32_t i = 0; i < produced; ++i) {
            if (area[i] == '\r') area[i] = '\n';
        }
        std::fwrite(area, 1, produced, stdout);
    }
    CloseFilteredStream(&record);
    std::fclose(file);
    return 0;
}
