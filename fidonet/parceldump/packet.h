// parceldump: prints a FidoNet mail packet of type 2 (*.PKT, FTS-0001 layout
// with the points of the type 2+ extension) as lines of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fidonet/common/body_line.h"
#include "fidonet/common/buffered_input.h"
#include "fidonet/common/line_writer.h"

namespace fidonet {

// The first 58 bytes of a packet; numbers are unsigned 16-bit little-endian.
struct PacketHeader {
    static constexpr std::uint32_t Size = 58;

    std::uint16_t OrigNode;
    std::uint16_t DestNode;
    std::uint16_t Year;
    std::uint16_t Month;
    std::uint16_t Day;
    std::uint16_t Hour;
    std::uint16_t Minute;
    std::uint16_t Second;
    std::uint16_t Baud;
    std::uint16_t PacketType;
    std::uint16_t OrigNet;
    std::uint16_t DestNet;
    unsigned char ProductCode;
    unsigned char SerialNumber;
    char Password[8];  // padded with NUL bytes, not always terminated
    std::uint16_t OrigZone;
    std::uint16_t DestZone;
    std::uint16_t OrigPoint;  // offset 50
    std::uint16_t DestPoint;  // offset 52

    static PacketHeader Parse(const unsigned char (&bytes)[Size]);
};

// True when the first count bytes of a *.PKT file (its first
// PacketHeader::Size bytes, or all of a shorter file) show that it is
// recognisably no packet of type 2 but another program's file: a compound
// file, or a header whose packet type is not 2. A file shorter than the
// header is judged by the signature alone.
bool IsForeignPacket(const unsigned char* head, std::size_t count);

// The fixed part at the start of every packed message.
struct PackedMessageHeader {
    static constexpr std::uint32_t Size = 14;

    std::uint16_t MessageType;
    std::uint16_t OrigNode;
    std::uint16_t DestNode;
    std::uint16_t OrigNet;
    std::uint16_t DestNet;
    std::uint16_t Attribute;
    std::uint16_t Cost;

    static PackedMessageHeader Parse(const unsigned char (&bytes)[Size]);
};

// A string value of a packed message: at most 78 characters.
struct FieldValue {
    char text[DisplayWidth];
    std::uint32_t length = 0;

    std::string_view View() const { return std::string_view(text, length); }
};

// Reads one NUL-terminated string; the NUL is consumed and not kept. A value
// keeps its first limit (at most 78) characters; the rest of an over-long
// string is skipped up to its NUL, so the next string starts where it is
// stored. A failed read ends the string (and an input that failed before
// gives an empty one).
void ReadField(BufferedInput& input, FieldValue& field, std::uint32_t limit = DisplayWidth);

// How the first line of a message text ended.
enum class FirstLineEnd {
    TextEnded,  // at the NUL of the text or at a failed read
    LineEnded,  // at a CR, which is consumed (an LF after it stays)
    Cut,        // limit characters came without either; the next byte stays
                // in the input as the start of the next text line
};

// Reads the first line of a message text like ReadField, except that a CR
// also ends it. Every other byte is kept unchanged, LF and 0x01 included.
FirstLineEnd ReadFirstLine(BufferedInput& input, FieldValue& line,
                           std::uint32_t limit = DisplayWidth);

// ReadFirstLine with the limit counted in UTF-8 characters (a lead byte and
// the continuation bytes it announces are one), into a line of room enough.
FirstLineEnd ReadFirstLineInCharacters(BufferedInput& input, CharacterLine& line,
                                       std::uint32_t limit = DisplayWidth);

// Reads the packet header from the start of the input and prints its four
// lines; a file shorter than the header prints nothing.
void PrintPacketHeader(BufferedInput& input, LineWriter& out);

// Reads one packed message from the input's position and prints its block.
// Prints nothing when fewer than 14 bytes remain (as at the zero word that
// ends a packet); the input's status is then non-zero. columns: how the
// lines of the text are measured (parceldump: bytes).
void PrintPackedMessage(BufferedInput& input, LineWriter& out,
                        BodyColumns columns = BodyColumns::Bytes);

// The character set that the packed message at the input's position names
// for its text in a CHRS kludge, as written; empty when it names none. At
// most limit bytes are read ahead, and the input then stands where it stood.
std::string PackedMessageCharset(BufferedInput& input, std::uint64_t limit);

// Called before each packed message is read, with the input standing at the
// message's first byte (or at the closing zero word).
using PackedMessageHook = std::function<void(BufferedInput& input)>;

// Prints the packet that starts at the input's position: the header lines,
// the separator (also when the header could not be read), then one block per
// packed message for as long as the input has not failed. columns, when
// given, is read after beforeMessage for each message, so that the hook may
// choose how that message's lines are measured; null: in bytes.
void PrintPacket(BufferedInput& input, LineWriter& out,
                 const PackedMessageHook& beforeMessage = nullptr,
                 const BodyColumns* columns = nullptr);

// The whole program, given the name of the file to read (empty when the
// command line names none).
void RunParceldump(std::string_view fileName, LineWriter& out);

}  // namespace fidonet
