// The mark of a file that another program wrote under a FidoNet extension:
// a compound file (the container of Outlook's *.MSG and of the older Office
// documents) starts with eight fixed bytes.
#pragma once

#include <cstddef>
#include <cstring>

namespace fidonet {

inline constexpr unsigned char CompoundFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                           0xA1, 0xB1, 0x1A, 0xE1};

// True when the first count bytes of a file begin with that signature.
inline bool StartsAsCompoundFile(const unsigned char* head, std::size_t count) {
    return count >= sizeof CompoundFileSignature &&
           std::memcmp(head, CompoundFileSignature, sizeof CompoundFileSignature) == 0;
}

}  // namespace fidonet
