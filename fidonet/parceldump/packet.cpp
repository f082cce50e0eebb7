#include "fidonet/parceldump/packet.h"

#include <cstring>
#include <string>

#include "fidonet/common/command_line.h"
#include "fidonet/common/compound_file.h"
#include "fidonet/common/field_text.h"
#include "fidonet/common/look_ahead.h"
#include "fidonet/parceldump/packet_pipeline.h"

namespace fidonet {

// Each field is decoded from its own offset, since the layout has gaps: bytes 38 to 49 and 54 to
// 57 are not decoded. The password is copied raw and may lack a NUL.
PacketHeader PacketHeader::Parse(const unsigned char (&bytes)[Size]) {
    PacketHeader h;
    h.OrigNode = Word(bytes, 0);
    h.DestNode = Word(bytes, 2);
    h.Year = Word(bytes, 4);
    h.Month = Word(bytes, 6);
    h.Day = Word(bytes, 8);
    h.Hour = Word(bytes, 10);
    h.Minute = Word(bytes, 12);
    h.Second = Word(bytes, 14);
    h.Baud = Word(bytes, 16);
    h.PacketType = Word(bytes, 18);
    h.OrigNet = Word(bytes, 20);
    h.DestNet = Word(bytes, 22);
    h.ProductCode = bytes[24];
    h.SerialNumber = bytes[25];
    std::memcpy(h.Password, bytes + 26, sizeof h.Password);
    h.OrigZone = Word(bytes, 34);
    h.DestZone = Word(bytes, 36);
    h.OrigPoint = Word(bytes, 50);
    h.DestPoint = Word(bytes, 52);
    return h;
}

bool IsForeignPacket(const unsigned char* head, std::size_t count) {
    if (StartsAsCompoundFile(head, count)) return true;
    if (count < PacketHeader::Size) return false;
    unsigned char bytes[PacketHeader::Size];
    std::memcpy(bytes, head, sizeof bytes);
    return PacketHeader::Parse(bytes).PacketType != 2;
}

PackedMessageHeader PackedMessageHeader::Parse(const unsigned char (&bytes)[Size]) {
    PackedMessageHeader h;
    h.MessageType = Word(bytes, 0);
    h.OrigNode = Word(bytes, 2);
    h.DestNode = Word(bytes, 4);
    h.OrigNet = Word(bytes, 6);
    h.DestNet = Word(bytes, 8);
    h.Attribute = Word(bytes, 10);
    h.Cost = Word(bytes, 12);
    return h;
}

void ReadField(BufferedInput& input, FieldValue& field, std::uint32_t limit) {
    // The text array holds DisplayWidth characters, so a larger limit would let the copy run past
    // it.
    if (limit > DisplayWidth) limit = DisplayWidth;
    std::uint32_t n = 0;
    // The buffered bytes are searched for the NUL a window at a time; a
    // failed read (an empty window) ends the field as a NUL would.
    for (;;) {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;
        const void* nul = std::memchr(bytes, 0, count);
        const std::uint32_t length =
            nul != nullptr
                ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - bytes)
                : count;
        // n never exceeds limit, so the subtraction cannot wrap. Once the field is full, kept is 0
        // and the loop only skips. For 100 characters in windows of 60 bytes and limit 78, the
        // first pass keeps 60 and the second 18 of the remaining 40.
        const std::uint32_t kept = length < limit - n ? length : limit - n;
        std::memcpy(field.text + n, bytes, kept);
        n += kept;
        if (nul != nullptr) {
            input.Advance(length + 1);  // the NUL is consumed
            break;
        }
        input.Advance(count);
    }
    field.length = n;
}

namespace {

// The first line of a message text, its limit counted in bytes or in UTF-8
// characters (where a continuation byte after its lead counts for nothing).
template <BodyColumns Columns, typename Line>
FirstLineEnd ReadFirstLineIn(BufferedInput& input, Line& line, std::uint32_t limit) {
    if (limit > DisplayWidth) limit = DisplayWidth;
    std::uint32_t n = 0;     // columns
    std::uint32_t used = 0;  // bytes
    std::uint32_t pending = 0;
    FirstLineEnd end;
    for (;;) {
        const unsigned char c = input.ReadByte();
        if (c == 0) {
            end = FirstLineEnd::TextEnded;
            break;
        }
        if (c == '\r') {
            end = FirstLineEnd::LineEnded;
            break;
        }
        if (pending != 0 && IsUtf8Continuation(c)) {
            --pending;
        } else if (n == limit) {
            // Full: this byte begins the next text line, so it goes back.
            input.Seek(input.Position() - 1);
            end = FirstLineEnd::Cut;
            break;
        } else {
            ++n;
            if (Columns == BodyColumns::Utf8Characters) pending = Utf8ContinuationsAfter(c);
        }
        line.text[used++] = static_cast<char>(c);
    }
    line.length = used;
    return end;
}

}  // namespace

FirstLineEnd ReadFirstLine(BufferedInput& input, FieldValue& line, std::uint32_t limit) {
    return ReadFirstLineIn<BodyColumns::Bytes>(input, line, limit);
}

FirstLineEnd ReadFirstLineInCharacters(BufferedInput& input, CharacterLine& line,
                                       std::uint32_t limit) {
    return ReadFirstLineIn<BodyColumns::Utf8Characters>(input, line, limit);
}

namespace {

// zone:net/node.point and the line end.
void AppendAddress(LineWriter& out, std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                   std::uint16_t point) {
    out.AppendNumber(zone);
    out.Append(':');
    out.AppendNumber(net);
    out.Append('/');
    out.AppendNumber(node);
    out.Append('.');
    out.AppendNumber(point);
    out.EndLine();
}

}  // namespace

void PrintPacketHeader(BufferedInput& input, LineWriter& out) {
    unsigned char bytes[PacketHeader::Size];
    input.Read(bytes, sizeof bytes);
    // The status is tested before parsing because a short read leaves part of the array unset.
    if (input.Status() != BufferedInput::StatusOk) return;
    const PacketHeader h = PacketHeader::Parse(bytes);

    out.Append("Date:     ");
    out.AppendNumber(h.Month);
    out.Append('.');
    out.AppendTwoColumns(h.Day);
    out.Append('.');
    // The year is printed as years since 1900, not cut to two digits: 1996 gives 96 and 2001 gives
    // 101.
    out.AppendNumber(static_cast<std::uint16_t>(h.Year - 1900));
    out.Append(' ');
    out.AppendTwoColumns(h.Hour);
    out.Append(':');
    out.AppendTwoColumns(h.Minute);
    out.Append(':');
    out.AppendTwoColumns(h.Second);
    out.EndLine();

    out.Append("From:     ");
    AppendAddress(out, h.OrigZone, h.OrigNet, h.OrigNode, h.OrigPoint);
    out.Append("To:       ");
    AppendAddress(out, h.DestZone, h.DestNet, h.DestNode, h.DestPoint);

    out.Append("Password: ");
    out.Line(FieldText(h.Password));
}

void PrintPackedMessage(BufferedInput& input, LineWriter& out, BodyColumns columns) {
    unsigned char fixed[PackedMessageHeader::Size];
    input.Read(fixed, sizeof fixed);
    if (input.Status() != BufferedInput::StatusOk) return;

    FieldValue date, to, from, subject, firstBytes;
    ReadField(input, date);
    ReadField(input, to);
    ReadField(input, from);
    ReadField(input, subject);
    CharacterLine firstCharacters;
    std::string_view first;
    FirstLineEnd end;
    if (columns == BodyColumns::Bytes) {
        end = ReadFirstLine(input, firstBytes);
        first = firstBytes.View();
    } else {
        end = ReadFirstLineInCharacters(input, firstCharacters);
        first = firstCharacters.View();
    }

    const bool echomail = first.find("AREA:") != std::string_view::npos;
    out.Line(echomail ? first : std::string_view("Netmail"));
    out.Append("Date: ");
    out.Line(date.View());
    out.Append("From: ");
    out.Line(from.View());
    out.Append("To:   ");
    out.Line(to.View());
    out.Append("Subj: ");
    out.Line(subject.View());
    out.Line(SeparatorLine);

    if (!first.empty() && first[0] == '\x01') {
        out.Append("^A");
        out.Line(first.substr(1));
    } else if (!echomail && (end != FirstLineEnd::TextEnded || !first.empty())) {
        // An ordinary first line is the first line of the text.
        out.Line(first);
    }
    if (end != FirstLineEnd::TextEnded) PrintBodyLines(input, out, columns);
    out.Line(SeparatorLine);
}

std::string PackedMessageCharset(BufferedInput& input, std::uint64_t limit) {
    LookAhead ahead(input, limit);
    if (!ahead.Skip(PackedMessageHeader::Size)) return {};
    // The date, to, from and subject strings come before the text.
    for (int field = 0; field < 4; ++field) ahead.SkipString();
    return ahead.TextCharset();
}

void PrintPacket(BufferedInput& input, LineWriter& out, const PackedMessageHook& beforeMessage,
                 const BodyColumns* columns) {
    PrintPacketHeader(input, out);
    out.Line(SeparatorLine);
    while (input.Status() == BufferedInput::StatusOk) {
        if (beforeMessage) beforeMessage(input);
        PrintPackedMessage(input, out, columns != nullptr ? *columns : BodyColumns::Bytes);
    }
}

void RunParceldump(std::string_view fileName, LineWriter& out) {
    auto input = OpenNamedInput(fileName, "parceldump PktName > TxtName", out);
    if (!input) return;
    // A file that can be read again where it was read before is printed in
    // batches on several threads where the machine has them; the lines are
    // the same.
    const PipelineShape shape = BatchShapeForThisMachine();
    ByteSource* const source = input->Source();
    if (shape.workers != 0 && source != nullptr && source->Rereads()) {
        PrintPacketInBatches(*source, out, shape);
    } else {
        PrintPacket(*input, out);
    }
    input->Close();
}

}  // namespace fidonet
