#include "fidonet/notedump/stored_message.h"

#include <array>
#include <cstring>

#include "fidonet/common/body_line.h"
#include "fidonet/common/command_line.h"
#include "fidonet/common/compound_file.h"
#include "fidonet/common/field_text.h"
#include "fidonet/common/look_ahead.h"

namespace fidonet {
namespace {

// The index is the bit number in the attribute word. The names carry their own trailing space,
// except the last, so AttributeNames can join them as they are: 0x0003 gives "Private Crash ".
constexpr std::array<std::string_view, 16> attributeNames = {
    "Private ", "Crash ", "Read ",   "Sent ", "File ",  "Transit ", "Orphan ", "Kill ",
    "Local ",   "Hold ",  "Unused ", "Freq ", "Rrreq ", "Isrr ",    "Areq ",   "Fupdreq"};

}  // namespace

StoredMessageHeader StoredMessageHeader::Parse(const unsigned char (&bytes)[Size]) {
    StoredMessageHeader h;
    std::memcpy(h.FromName, bytes + 0, sizeof h.FromName);
    std::memcpy(h.ToName, bytes + 36, sizeof h.ToName);
    std::memcpy(h.Subject, bytes + 72, sizeof h.Subject);
    std::memcpy(h.DateTime, bytes + 144, sizeof h.DateTime);
    // Word puts each number together from its two bytes, so the result does not depend on the byte
    // order of the machine.
    h.TimesRead = Word(bytes, 164);
    h.DestNode = Word(bytes, 166);
    h.OrigNode = Word(bytes, 168);
    h.Cost = Word(bytes, 170);
    // The nets stand in the opposite order to the nodes: origin first here, destination first at
    // 166.
    h.OrigNet = Word(bytes, 172);
    h.DestNet = Word(bytes, 174);
    std::memcpy(h.Unused, bytes + 176, sizeof h.Unused);
    h.ReplyTo = Word(bytes, 184);
    h.Attribute = Word(bytes, 186);
    h.NextReply = Word(bytes, 188);
    return h;
}

bool IsForeignStoredMessage(const unsigned char* head, std::size_t count) {
    if (StartsAsCompoundFile(head, count)) return true;
    if (count < StoredMessageHeader::Size) return false;
    unsigned char bytes[StoredMessageHeader::Size];
    std::memcpy(bytes, head, sizeof bytes);
    const StoredMessageHeader h = StoredMessageHeader::Parse(bytes);
    auto terminated = [](const auto& field) {
        return std::memchr(field, 0, sizeof field) != nullptr;
    };
    return !terminated(h.FromName) || !terminated(h.ToName) || !terminated(h.Subject) ||
           !terminated(h.DateTime);
}

std::string AttributeNames(std::uint16_t attribute) {
    std::string names;
    for (unsigned bit = 0; bit < attributeNames.size(); ++bit)
        if (attribute & (1u << bit)) names += attributeNames[bit];
    return names;
}

std::string StoredMessageCharset(BufferedInput& input, std::uint64_t limit) {
    LookAhead ahead(input, limit);
    if (!ahead.Skip(StoredMessageHeader::Size)) return {};
    return ahead.TextCharset();
}

void PrintStoredMessage(BufferedInput& input, LineWriter& out, BodyColumns columns) {
    unsigned char bytes[StoredMessageHeader::Size];
    input.Read(bytes, sizeof bytes);
    if (input.Status() != BufferedInput::StatusOk) return;
    const StoredMessageHeader h = StoredMessageHeader::Parse(bytes);

    out.Append("Date:     ");
    out.Line(FieldText(h.DateTime));
    out.Append("From:     ");
    out.Append(FieldText(h.FromName));
    out.Append(", ");
    out.AppendNumber(h.OrigNet);
    out.Append('/');
    out.AppendNumber(h.OrigNode);
    out.EndLine();
    out.Append("To:       ");
    out.Append(FieldText(h.ToName));
    out.Append(", ");
    out.AppendNumber(h.DestNet);
    out.Append('/');
    out.AppendNumber(h.DestNode);
    out.EndLine();
    out.Append("Subj:     ");
    out.Line(FieldText(h.Subject));
    out.Line(AttributeNames(h.Attribute));
    out.Line(SeparatorLine);
    PrintBodyLines(input, out, columns);
    out.Line(SeparatorLine);
}

void RunNotedump(std::string_view fileName, LineWriter& out) {
    auto input = OpenNamedInput(fileName, "notedump MsgName > TxtName", out);
    // OpenNamedInput has already printed the usage or the error line.
    if (!input) return;
    PrintStoredMessage(*input, out);
    input->Close();
}

}  // namespace fidonet
