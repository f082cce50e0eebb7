// The contract between the conversion host and a text-filter library.
//
// A filter exports four functions by their undecorated names and reads its
// input only through the three callbacks the host places in FilteredStream.
// Host and filters are built apart and meet at run time, so the record
// layout, argument order, result codes and calling convention are fixed.
//
// One optional export extends the contract (README.md beside this file):
// CreateFilteredStreamAs opens a conversion whose text comes in another
// form, UTF-8. A host may ignore it, and a filter may lack it; the four
// exports keep their meaning either way.
//
// The build supplies two macros (see cmake/Lexivo.cmake):
//   LEXIVO_CALL    the Windows API calling convention on 32-bit Windows,
//                  empty elsewhere;
//   LEXIVO_EXPORT  whatever makes a function visible as a library export.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef LEXIVO_CALL
#define LEXIVO_CALL
#endif
#ifndef LEXIVO_EXPORT
#define LEXIVO_EXPORT
#endif

namespace lexivo {

// 0 for success, otherwise a Windows system error number.
using ResultCode = std::uint32_t;

inline constexpr ResultCode ResultOk = 0;
// The data is not valid for this filter (ERROR_INVALID_DATA).
inline constexpr ResultCode ErrorInvalidData = 13;
// Not enough memory for the private state (ERROR_OUTOFMEMORY).
inline constexpr ResultCode ErrorOutOfMemory = 14;
// No conversion is open on this record (ERROR_INVALID_PARAMETER).
inline constexpr ResultCode ErrorInvalidParameter = 87;

// Origins for SeekSource.
inline constexpr std::uint32_t SeekFromStart = 0;
inline constexpr std::uint32_t SeekFromCurrent = 1;
inline constexpr std::uint32_t SeekFromEnd = 2;

// The host asks for this much text per ReadFilteredStream call, and the
// filters read their input in blocks of the same size.
inline constexpr std::uint32_t StreamBlockSize = 65536;

struct FilteredStream;

using GetSourceSizeProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream, std::uint32_t* SizeLow,
                                                   std::uint32_t* SizeHigh);
using SeekSourceProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream, std::int32_t* PosLow,
                                                std::uint32_t* PosHigh, std::uint32_t Origin);
using ReadSourceProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream, void* Buffer,
                                                std::uint32_t Count, std::uint32_t* BytesRead);

using GetFilterExtensionsProc = const char*(LEXIVO_CALL*)();
using CreateFilteredStreamProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream);
using ReadFilteredStreamProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream, void* Output,
                                                        std::uint32_t Count,
                                                        std::uint32_t* Produced);
using CloseFilteredStreamProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream);
using CreateFilteredStreamAsProc = ResultCode(LEXIVO_CALL*)(FilteredStream* Stream,
                                                            std::uint32_t Form);

// Forms of the text for CreateFilteredStreamAs.
// The document's own single-byte code page, as CreateFilteredStream gives it.
inline constexpr std::uint32_t TextFormCodePage = 0;
// UTF-8: every character of the document that the filter can name, in
// Unicode; lines still end with a lone carriage return.
inline constexpr std::uint32_t TextFormUtf8 = 1;

// Owned by the host, zero-filled before each conversion. A filter writes only
// FilterState and passes the record unchanged to every callback.
struct FilteredStream {
    std::uint32_t Reserved;
    void* HostSource;
    void* FilterState;
    GetSourceSizeProc GetSourceSize;
    SeekSourceProc SeekSource;
    ReadSourceProc ReadSource;
    std::uint8_t ReservedTail[260];
};

// On 32-bit images the record is the fixed 284-byte layout; wider builds
// widen the pointer fields, and host and filters of one build agree.
static_assert(sizeof(void*) != 4 || sizeof(FilteredStream) == 284, "record size");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, HostSource) == 4, "HostSource");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, FilterState) == 8, "FilterState");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, GetSourceSize) == 12, "GetSourceSize");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, SeekSource) == 16, "SeekSource");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, ReadSource) == 20, "ReadSource");
static_assert(sizeof(void*) != 4 || offsetof(FilteredStream, ReservedTail) == 24, "ReservedTail");

// Export names, looked up exactly as written.
inline constexpr const char* GetFilterExtensionsName = "GetFilterExtensions";
inline constexpr const char* CreateFilteredStreamName = "CreateFilteredStream";
inline constexpr const char* ReadFilteredStreamName = "ReadFilteredStream";
inline constexpr const char* CloseFilteredStreamName = "CloseFilteredStream";
inline constexpr const char* CreateFilteredStreamAsName = "CreateFilteredStreamAs";

}  // namespace lexivo

// The four exports every filter library defines.
extern "C" {
LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions();
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CreateFilteredStream(lexivo::FilteredStream* Stream);
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL ReadFilteredStream(lexivo::FilteredStream* Stream,
                                                                void* Output, std::uint32_t Count,
                                                                std::uint32_t* Produced);
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CloseFilteredStream(lexivo::FilteredStream* Stream);
// Optional: defined by the filters that offer another form of their text.
LEXIVO_EXPORT lexivo::ResultCode LEXIVO_CALL CreateFilteredStreamAs(lexivo::FilteredStream* Stream,
                                                                    std::uint32_t Form);
}
