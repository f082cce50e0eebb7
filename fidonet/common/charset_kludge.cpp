/*
 * Scans message text fed in blocks for the first kludge line that names a character set. Feed
 * moves a small state machine over the bytes and collects each kludge line, which FinishKludge
 * then tests at its CR or at the closing NUL. All progress lives in the members, so a line may be
 * split between blocks.
 */
#include "fidonet/common/charset_kludge.h"

#include <cstring>

namespace fidonet {
namespace {

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

void CharsetKludge::FinishKludge() {
    std::string_view line(kludge, kludgeLength);
    std::string_view rest;
    auto startsWith = [&](std::string_view prefix) {
        if (line.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            // Only the line is lowered, so the prefixes passed in must be lower case.
            if (Lower(static_cast<unsigned char>(line[i])) != static_cast<unsigned char>(prefix[i]))
                return false;
        }
        rest = line.substr(prefix.size());
        return true;
    };
    if (!startsWith("chrs:") && !startsWith("charset:")) {
        state = State::LineStart;
        return;
    }
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
    // The first CHRS line settles it, whatever set it names.
    nameStart = static_cast<std::size_t>(rest.data() - kludge);
    // For "CHRS: CP866 2" the name starts at 6 and has length 5; with nothing after the colon it
    // is empty, yet the search still ends.
    nameLength = end;
    state = State::Done;
}

bool CharsetKludge::Feed(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count && state != State::Done) {
        const unsigned char c = bytes[i];
        if (c == 0) {
            // The text ends; a kludge line cut by its NUL still counts.
            if (state == State::Kludge) FinishKludge();
            // Overrides the LineStart that FinishKludge sets for other kludges.
            state = State::Done;
            break;
        }
        switch (state) {
        case State::LineStart:
            if (c == 0x01) {
                kludgeLength = 0;
                state = State::Kludge;
            } else if (c != '\n' && c != '\r') {
                state = State::InLine;
            }
            ++i;
            break;
        case State::Kludge:
            if (c == '\r') {
                FinishKludge();
            } else if (c != '\n' && kludgeLength < KludgeRoom) {
                kludge[kludgeLength++] = static_cast<char>(c);
            }
            ++i;
            break;
        case State::InLine: {
            // Straight to the CR that ends the line, or to the NUL.
            const unsigned char* cr =
                static_cast<const unsigned char*>(std::memchr(bytes + i, '\r', count - i));
            const std::size_t stop = cr ? static_cast<std::size_t>(cr - bytes) : count;
            // Looks only before the CR, since a NUL after it must not hide a kludge line in
            // between.
            if (std::memchr(bytes + i, 0, stop - i) != nullptr) {
                state = State::Done;
                break;
            }
            i = stop;
            if (cr) {
                state = State::LineStart;
                ++i;
            }
            break;
        }
        case State::Done:
            break;
        }
    }
    return state == State::Done;
}

}  // namespace fidonet
