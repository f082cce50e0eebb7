// What the two sides of the platform layer share inside it: the side-neutral
// rules live once in platform_common.cpp, and the few side-specific pieces
// they build on are declared here. Not for use outside platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace platform {

// The attribute rule of a folder search, as DOS and Windows apply it: normal
// files always match; hidden, system and folder entries only when
// attributeMask allows them.
bool SearchAdmits(std::uint32_t attributes, std::uint32_t attributeMask);

// Standard output, set to pass bytes through unchanged (each side).
std::FILE* StandardOutput();

// Writes bytes to standard output's descriptor in as few system calls as it
// takes, past the stream's buffer, which the caller has flushed (each side).
void WriteStandardOutputDirectly(std::string_view bytes);

}  // namespace platform
