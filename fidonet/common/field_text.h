// Reading the fixed fields of the FidoNet header records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fidonet {

// The little-endian unsigned 16-bit number at offset.
inline std::uint16_t Word(const unsigned char* bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The string a fixed-width text field holds: up to its first NUL, and never
// past the end of the field.
inline std::string_view FieldText(const char* field, std::size_t width) {
    const void* nul = std::memchr(field, 0, width);
    return std::string_view(field, nul ? static_cast<const char*>(nul) - field : width);
}

template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

}  // namespace fidonet
