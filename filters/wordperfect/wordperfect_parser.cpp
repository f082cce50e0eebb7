#include "filters/wordperfect/wordperfect_parser.h"

#include <cstring>
#include <limits>

#include "filters/kit/block_pump.h"
#include "filters/wordperfect/wordperfect_tables.h"

namespace lexivo::wordperfect {
namespace {

constexpr std::uint8_t Signature[4] = {0xFF, 0x57, 0x50, 0x43};  // 0xFF "WPC"
constexpr int DocumentStartOffset = 4;
constexpr int DataLimitOffset = 20;

constexpr std::int64_t MaxOffset = std::numeric_limits<std::int32_t>::max();

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

ResultCode Fail(WpdReaderState* State, ResultCode result) {
    State->Failure = result;
    return result;
}

// Decodes codes between codes (phase 0) from Position on, while the window
// has bytes and the room has space; returns the new produced count. Runs of
// plain codes are bounded once by the window and the room left, and the
// functions and extended characters that lie whole inside the window are
// passed over here too. This gives exactly what the one-byte-per-step phases
// give: a step that writes nothing leaves the room as it was, so the room
// test before each of a code's steps has the same answer as before its
// first, except after the carriage return of 0xD0. Whatever straddles the
// end of the window is left to the phases.
std::uint32_t DecodeCodes(WpdReaderState* State, std::uint8_t* out, std::uint32_t produced,
                          std::uint32_t Room) {
    const std::uint8_t* const buffer = State->Buffer;
    const std::int32_t count = State->Count;
    std::int32_t position = State->Position;
    while (position < count && produced < Room) {
        const std::uint32_t roomLeft = Room - produced;
        const auto windowLeft = static_cast<std::uint32_t>(count - position);
        const std::uint8_t* p = buffer + position;
        const std::uint8_t* const end = p + (roomLeft < windowLeft ? roomLeft : windowLeft);
        std::uint8_t* o = out + produced;
        // Unrolled by four; each code's entry is tested on its own, as the
        // next code's entry can be loaded before this one's test is done.
        while (end - p >= 4) {
            unsigned e = RunTable[p[0]];
            if (e >= RunOther) {
                break;
            }
            *o = static_cast<std::uint8_t>(e);
            o += 1 - (e >> 8);
            e = RunTable[p[1]];
            if (e >= RunOther) {
                p += 1;
                break;
            }
            *o = static_cast<std::uint8_t>(e);
            o += 1 - (e >> 8);
            e = RunTable[p[2]];
            if (e >= RunOther) {
                p += 2;
                break;
            }
            *o = static_cast<std::uint8_t>(e);
            o += 1 - (e >> 8);
            e = RunTable[p[3]];
            if (e >= RunOther) {
                p += 3;
                break;
            }
            *o = static_cast<std::uint8_t>(e);
            o += 1 - (e >> 8);
            p += 4;
        }
        while (p != end) {
            const unsigned e = RunTable[*p];
            if (e >= RunOther) {
                break;
            }
            *o = static_cast<std::uint8_t>(e);
            o += 1 - (e >> 8);
            ++p;
        }
        produced = static_cast<std::uint32_t>(o - out);
        position = static_cast<std::int32_t>(p - buffer);
        if (p == end) {
            break;
        }

        // A code of several bytes, or one that starts a phase.
        const CodeAction action = CodeTable[*p];
        out[produced] = action.Output;
        produced += action.Writes;
        position += action.Advance;
        if (action.NextPhase == PhaseLengthLow) {
            // Past the code and the subgroup byte: the 16-bit length next.
            if (produced < Room && position + 1 < count) {
                const std::int32_t length = buffer[position] | buffer[position + 1] << 8;
                if (length >= 4) {
                    State->FunctionLength = length;
                    position += length - 2;  // from the code byte, two bytes back
                    continue;
                }
            }
        } else if (action.NextPhase == PhaseCharNumber) {
            // Past 0xF0: the number and the set, then the closing byte.
            if (position + 1 < count) {
                State->CharNumber = buffer[position];
                if (buffer[position + 1] == CyrillicSet) {
                    out[produced++] = CyrillicTable[State->CharNumber];
                }
                position += 3;
                continue;
            }
        } else {
            continue;
        }
        State->Phase = action.NextPhase;
        break;
    }
    State->Position = position;
    return produced;
}

}  // namespace

ResultCode OpenWpdReader(FilteredStream* Stream, WpdReaderState* State) {
    if (State == nullptr) {
        return ErrorOutOfMemory;
    }
    Stream->FilterState = State;

    std::uint32_t read = 0;
    const ResultCode result = kit::readBlock(Stream, State->Buffer, &read);
    if (result != ResultOk) {
        return Fail(State, result);
    }
    if (read > static_cast<std::uint32_t>(WindowSize) ||
        read < static_cast<std::uint32_t>(MinimumHeaderSize) ||
        std::memcmp(State->Buffer, Signature, sizeof Signature) != 0) {
        return Fail(State, ErrorInvalidData);
    }

    const std::uint32_t documentStart = ReadLittleEndian32(State->Buffer + DocumentStartOffset);
    const std::uint32_t dataLimit = ReadLittleEndian32(State->Buffer + DataLimitOffset);
    if (documentStart > MaxOffset) {
        return Fail(State, ErrorInvalidData);
    }
    State->BufferStart = 0;
    State->Count = static_cast<std::int32_t>(read);
    State->DocumentStart = static_cast<std::int32_t>(documentStart);
    // A limit past the signed range allows no window after the first; a file
    // that fits in the first window never meets it.
    State->DataLimit = dataLimit > MaxOffset ? -1 : static_cast<std::int32_t>(dataLimit);
    State->Position = State->DocumentStart;
    State->Phase = PhaseCode;
    State->FunctionLength = 0;
    State->CharNumber = 0;
    State->Failure = ResultOk;
    return ResultOk;
}

ResultCode RefillBuffer(FilteredStream* Stream, WpdReaderState* State) {
    // The next window starts at the file offset of Position; it must stay an
    // offset the host can address.
    const std::int64_t nextStart = static_cast<std::int64_t>(State->BufferStart) + State->Position;
    if (nextStart > MaxOffset) {
        return ErrorInvalidData;
    }
    State->BufferStart += State->Count;
    if (State->Position > State->Count) {
        const std::int32_t skip = State->Position - State->Count;
        std::int32_t distance = skip;
        std::uint32_t high = 0;
        const ResultCode result = Stream->SeekSource(Stream, &distance, &high, SeekFromCurrent);
        if (result != ResultOk) {
            return result;
        }
        State->BufferStart += skip;
    }

    std::uint32_t read = 0;
    const ResultCode result = kit::readBlock(Stream, State->Buffer, &read);
    if (result != ResultOk) {
        return result;
    }
    if (read > static_cast<std::uint32_t>(WindowSize)) {
        return ErrorInvalidData;
    }
    State->Count = static_cast<std::int32_t>(read);
    State->Position = 0;
    if (State->Count == 0) {
        return EndOfInput;
    }
    // WordPerfect 6.0 leaves the limit at 0: no bound at all.
    if (State->DataLimit != 0 &&
        static_cast<std::int64_t>(State->BufferStart) + State->Count > State->DataLimit) {
        return ErrorInvalidData;
    }
    return ResultOk;
}

ResultCode DecodeText(FilteredStream* Stream, WpdReaderState* State, void* Output,
                      std::uint32_t Room, std::uint32_t* Produced) {
    if (State->Failure != ResultOk) {
        return State->Failure;
    }

    auto* out = static_cast<std::uint8_t*>(Output);
    std::uint32_t produced = 0;
    ResultCode result = ResultOk;
    while (produced < Room) {
        if (State->Position >= State->Count) {
            const ResultCode refill = RefillBuffer(Stream, State);
            if (refill == EndOfInput) {
                break;
            }
            if (refill != ResultOk) {
                result = Fail(State, refill);
                break;
            }
        }

        const std::uint8_t b = State->Buffer[State->Position];
        switch (State->Phase) {
        case PhaseCode:
            produced = DecodeCodes(State, out, produced, Room);
            break;
        case PhaseLengthLow:
            State->FunctionLength = b;
            State->Position += 1;
            State->Phase = PhaseLengthHigh;
            break;
        case PhaseLengthHigh: {
            // The length counts from the code byte, which lies three bytes
            // back. Below 4 the position would not move past the length
            // field, and a length of 0 would decode the function for ever.
            const std::int32_t length = State->FunctionLength + b * 256;
            if (length < 4) {
                result = Fail(State, ErrorInvalidData);
                *Produced = produced;
                return result;
            }
            State->FunctionLength = length;
            State->Position += length - 3;
            State->Phase = PhaseCode;
            break;
        }
        case PhaseCharNumber:
            State->CharNumber = b;
            State->Position += 1;
            State->Phase = PhaseCharSet;
            break;
        default:  // PhaseCharSet
            if (b == CyrillicSet) {
                out[produced++] = CyrillicTable[State->CharNumber];
            }
            State->Position += 2;  // the set and the closing byte
            State->Phase = PhaseCode;
            break;
        }
    }
    *Produced = produced;
    return result;
}

}  // namespace lexivo::wordperfect
