// notedump: prints a FidoNet stored message (*.MSG, FTS-0001 layout: a
// 190-byte header and a NUL-terminated text) as lines of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/common/body_line.h"
#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"

namespace fidonet {

// The first 190 bytes of a stored message. Numbers are unsigned 16-bit
// little-endian values; text fields hold a NUL-terminated string that may
// fill the whole field.
struct StoredMessageHeader {
    static constexpr std::uint32_t Size = 190;

    char FromName[36];
    char ToName[36];
    char Subject[72];
    char DateTime[20];
    std::uint16_t TimesRead;
    std::uint16_t DestNode;
    std::uint16_t OrigNode;
    std::uint16_t Cost;
    std::uint16_t OrigNet;
    std::uint16_t DestNet;
    unsigned char Unused[8];
    std::uint16_t ReplyTo;
    std::uint16_t Attribute;
    std::uint16_t NextReply;

    // Decodes the stored bytes.
    static StoredMessageHeader Parse(const unsigned char (&bytes)[Size]);
};

// True when the first count bytes of a *.MSG file (its first
// StoredMessageHeader::Size bytes, or all of a shorter file) show that it is
// recognisably no stored message but another program's file: a compound
// file, or a header one of whose four text fields holds no NUL within its
// size. A file shorter than the header is judged by the signature alone.
bool IsForeignStoredMessage(const unsigned char* head, std::size_t count);

// The names of the attribute bits that are set, from bit 0 to bit 15; every
// name but the last ("Fupdreq") ends with a space. Empty when none is set.
std::string AttributeNames(std::uint16_t attribute);

// The character set that the stored message at the input's position (the
// start of the file) names for its text in a CHRS kludge, as written; empty
// when it names none. At most limit bytes are read ahead, and the input
// then stands where it stood.
std::string StoredMessageCharset(BufferedInput& input, std::uint64_t limit);

// Reads the header from the start of the input and prints the header block,
// the text and the two separator lines. A file shorter than the header
// prints nothing. columns: how the lines of the text are measured
// (notedump: bytes).
void PrintStoredMessage(BufferedInput& input, LineWriter& out,
                        BodyColumns columns = BodyColumns::Bytes);

// The whole program, given the name of the file to read (empty when the
// command line names none).
void RunNotedump(std::string_view fileName, LineWriter& out);

}  // namespace fidonet
