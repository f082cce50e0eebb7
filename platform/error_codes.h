// The results of the platform layer: Windows system error numbers on every
// side (0 for success), so that callers see one set of codes. The POSIX side
// translates errno into them.
#pragma once

#include <cstdint>

namespace platform {

// A Windows system error number; 0 means success.
using ErrorCode = std::uint32_t;

inline constexpr ErrorCode ErrorSuccess = 0;
inline constexpr ErrorCode ErrorFileNotFound = 2;
inline constexpr ErrorCode ErrorPathNotFound = 3;
inline constexpr ErrorCode ErrorTooManyOpenFiles = 4;
inline constexpr ErrorCode ErrorAccessDenied = 5;
inline constexpr ErrorCode ErrorInvalidHandle = 6;
inline constexpr ErrorCode ErrorNotEnoughMemory = 8;
inline constexpr ErrorCode ErrorWriteProtect = 19;
inline constexpr ErrorCode ErrorGenFailure = 31;
inline constexpr ErrorCode ErrorSharingViolation = 32;
inline constexpr ErrorCode ErrorHandleEof = 38;
inline constexpr ErrorCode ErrorNotSupported = 50;
inline constexpr ErrorCode ErrorFileExists = 80;
inline constexpr ErrorCode ErrorInvalidParameter = 87;
inline constexpr ErrorCode ErrorBrokenPipe = 109;
inline constexpr ErrorCode ErrorDiskFull = 112;
inline constexpr ErrorCode ErrorNegativeSeek = 131;
inline constexpr ErrorCode ErrorDirNotEmpty = 145;
inline constexpr ErrorCode ErrorBusy = 170;
inline constexpr ErrorCode ErrorAlreadyExists = 183;
inline constexpr ErrorCode ErrorFilenameExcedRange = 206;
inline constexpr ErrorCode ErrorFileTooLarge = 223;
inline constexpr ErrorCode ErrorDirectory = 267;
inline constexpr ErrorCode ErrorIoDevice = 1117;

}  // namespace platform
