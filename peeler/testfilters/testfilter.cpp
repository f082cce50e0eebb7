// One test plug-in, built once per variant (TESTFILTER_VARIANT):
//   1 tf_upper       "UPC", "upx": upper-cases ASCII letters of the source
//   2 tf_blanks      " htm ", " ": the same converter, lists with blanks
//   3 tf_emptylist   an empty list
//   4 tf_leadingdot  ".DOT"
//   5 tf_dupa        "DUP" (the same converter)
//   6 tf_dupb        "DUP" (the same converter)
//   7 tf_three       "TRI", but no CloseFilteredStream export
//   8 tf_refuse      "BAD": CreateFilteredStream fails with 13
//   9 tf_midfail     "MID": the first block converts, the next call fails
//  10 tf_overflow    "OVF": claims one byte more than the room it was given
//  11 tf_record      "REC": appends a line to loaded.log in the current
//                    folder whenever it is loaded
//  12 tf_unicode     "UNI", "PRF": the upper-casing converter, and also
//                    CreateFilteredStreamAs, whose UTF-8 form is the source
//                    unchanged, handed back at most 3 bytes a call so that
//                    characters are split between calls
//  13 tf_unionly     "UNO": only the UTF-8 reading of tf_unicode, without
//                    CreateFilteredStream
//  14 tf_prefix      "PRF": the upper-casing converter
//  15 tf_plain       "RTF", "MSG", "X_1-+": the upper-casing converter,
//                    without the UTF-8 reading (for the viewer's guess of
//                    a set, a plug-in in place of a built-in type, and an
//                    extension of every character mc's patterns allow)
#include <cstdio>

#include "filters/api/filter_api.h"

#ifndef TESTFILTER_VARIANT
#error "TESTFILTER_VARIANT must be defined"
#endif

namespace {

constexpr int Variant = TESTFILTER_VARIANT;

// Extension lists: strings ended by an empty one (the literal adds the last zero).
constexpr const char* Lists[] = {
    "\0",    "UPC\0upx\0", " htm \0 \0", "\0",    ".DOT\0", "DUP\0",
    "DUP\0", "TRI\0",      "BAD\0",      "MID\0", "OVF\0",  "REC\0",
    "UNI\0PRF\0", "UNO\0", "PRF\0", "RTF\0MSG\0X_1-+\0",
};

struct State {
    int calls = 0;
    bool utf8 = false;
};

// What a call of the UTF-8 form hands back at most.
constexpr std::uint32_t Utf8Piece = 3;
State state;  // one conversion at a time

struct LoadRecorder {
    LoadRecorder() {
        if (Variant != 11) return;
        if (std::FILE* log = std::fopen("loaded.log", "ab")) {
            std::fputs("loaded\n", log);
            std::fclose(log);
        }
    }
};
LoadRecorder recorder;

}  // namespace

extern "C" {

LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() { return Lists[Variant]; }

#if TESTFILTER_VARIANT != 13
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CreateFilteredStream(lexivo::FilteredStream* Stream) {
    Stream->FilterState = nullptr;
    if (Variant == 8) return lexivo::ErrorInvalidData;
    state = State{};
    Stream->FilterState = &state;
    return lexivo::ResultOk;
}
#endif

#if TESTFILTER_VARIANT == 12 || TESTFILTER_VARIANT == 13
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CreateFilteredStreamAs(lexivo::FilteredStream* Stream,
                                                                    std::uint32_t Form) {
    Stream->FilterState = nullptr;
    if (Form != lexivo::TextFormUtf8 && (Form != lexivo::TextFormCodePage || Variant == 13))
        return lexivo::ErrorInvalidParameter;
    state = State{};
    state.utf8 = Form == lexivo::TextFormUtf8;
    Stream->FilterState = &state;
    return lexivo::ResultOk;
}
#endif

LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL ReadFilteredStream(lexivo::FilteredStream* Stream,
                                                                void* Output, std::uint32_t Count,
                                                                std::uint32_t* Produced) {
    *Produced = 0;
    if (Stream->FilterState == nullptr) return lexivo::ErrorInvalidParameter;
    auto* self = static_cast<State*>(Stream->FilterState);
    ++self->calls;
    if (Variant == 9 && self->calls > 1) return 31;
    if (Variant == 10) {
        *Produced = Count + 1;
        return lexivo::ResultOk;
    }
    std::uint32_t read = 0;
    if (self->utf8 && Count > Utf8Piece) Count = Utf8Piece;
    lexivo::ResultCode result = Stream->ReadSource(Stream, Output, Count, &read);
    if (result != lexivo::ResultOk) return result;
    if (self->utf8) {
        *Produced = read;
        return lexivo::ResultOk;
    }
    auto* bytes = static_cast<unsigned char*>(Output);
    for (std::uint32_t i = 0; i < read; ++i) {
        if (bytes[i] >= 'a' && bytes[i] <= 'z')
            bytes[i] = static_cast<unsigned char>(bytes[i] - 32);
    }
    *Produced = read;
    return lexivo::ResultOk;
}

#if TESTFILTER_VARIANT != 7
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CloseFilteredStream(lexivo::FilteredStream* Stream) {
    if (Stream->FilterState == nullptr) return lexivo::ErrorInvalidParameter;
    Stream->FilterState = nullptr;
    return lexivo::ResultOk;
}
#endif

}  // extern "C"
