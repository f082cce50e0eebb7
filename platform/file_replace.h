// Files written whole beside the name they are meant for, then given that
// name in one step: whoever opens the name finds the old file or the new one,
// never a part of one, and a write that fails (a full disk) leaves the old
// file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_codes.h"

namespace platform {

// Writes bytes to a new file in the folder of path, named path followed by a
// dot and characters that make the name unused, with the permission bits
// mode (POSIX; Windows has none). Every write, the flush to the disk and the
// close are checked; *temporary gets the name. On failure no file is left.
ErrorCode WriteBeside(const std::string& path, std::string_view bytes, std::uint32_t mode,
                      std::string* temporary);

// Gives the file from the name to, in place of a file of that name, in one
// step, and makes the change reach the disk.
ErrorCode RenameFile(const std::string& from, const std::string& to);

ErrorCode RemoveFile(const std::string& path);

}  // namespace platform
