#include "filters/rtf/rtf_parser.h"

#include <cstdlib>
#include <cstring>

namespace lexivo::rtf {

namespace {

// Sixteen bytes at a time, written with the compiler's generic vectors: they
// become SIMD compares where the target has them and plain byte operations
// elsewhere.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words2 = std::uint64_t __attribute__((vector_size(16)));
constexpr bool littleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Index of the first element of a compare result that is set, 16 if none.
template <typename Mask>
inline std::uint32_t firstSet(const Mask& mask) {
    const auto words = reinterpret_cast<Words2>(mask);
    if ((words[0] | words[1]) == 0) {
        return 16;
    }
    if constexpr (littleEndian) {
        // The lowest set bit of the first nonzero word lies in the first hit.
        return words[0] != 0 ? static_cast<std::uint32_t>(__builtin_ctzll(words[0])) / 8
                             : 8 + static_cast<std::uint32_t>(__builtin_ctzll(words[1])) / 8;
    } else {
        std::uint32_t k = 0;
        while (mask[k] == 0) {
            ++k;
        }
        return k;
    }
}

// Number of ordinary text bytes (no line break, backslash or brace) at the
// start of the 16 bytes at p.
inline std::uint32_t ordinaryPrefix(const std::uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof(v));
    return firstSet((v == 10) | (v == 13) | (v == 92) | (v == 123) | (v == 125));
}

// Number of ASCII letters at the start of the 16 bytes at p.
inline std::uint32_t letterPrefix(const std::uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof(v));
    const Bytes16 folded = v | 32;
    return firstSet((folded < 'a') | (folded > 'z'));
}

void* defaultAllocate(std::size_t size) { return std::malloc(size); }
void defaultRelease(void* block) { std::free(block); }

MemoryHooks hooks = {defaultAllocate, defaultRelease};

constexpr std::uint32_t maxTokenLength = wordCapacity - 1;
constexpr std::uint32_t maxDigits = digitCapacity - 1;
constexpr int noByte = -1;

// Value of a hexadecimal-escape digit. Any byte is taken: bytes up to "9"
// and from 128 on count from "0", the rest from "a" (case folded), and the
// escape keeps the low 8 bits of whatever the two digits add up to.
inline std::uint32_t hexDigitValue(std::uint8_t c) {
    if (c <= '9' || c >= 128) {
        return static_cast<std::uint32_t>(c) - 48u;
    }
    return static_cast<std::uint32_t>(c | 32) - 87u;
}

// The decimal value of the collected digits, held to the signed 32-bit range.
std::int32_t parameterValue(const RtfStreamState* s) {
    std::uint64_t value = 0;  // 19 digits always fit
    for (const char* p = s->digitBuffer; *p != 0; ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (s->negative) {
        return value >= 0x80000000ull ? INT32_MIN : -static_cast<std::int32_t>(value);
    }
    return value > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(value);
}

void doSpecial(RtfStreamState* s, std::uint32_t action) {
    switch (action) {
    case BinaryRun:
        if (s->parameter >= 1) {
            s->byteMode = BytesBinary;
            s->binaryLeft = s->parameter;
        }
        break;
    case HexByte:
        if (!s->discarding) {
            s->byteMode = BytesHex;
        }
        break;
    case IgnorableDestination:
        if (!s->discarding) {
            s->starPending = 1;
        }
        break;
    default:
        break;
    }
}

// Acts on the word in wordBuffer; returns the byte to emit, or noByte.
int lookupWord(RtfStreamState* s) {
    // The presence table turns most unknown words away before any search.
    const ControlWord* row = findControlWord(s->wordBuffer);
    if (row == nullptr) {
        if (s->starPending) {
            s->discarding = 1;
        }
        s->starPending = 0;
        return noByte;
    }
    s->starPending = 0;
    switch (row->kind) {
    case EmitChar:
        // A character produced inside a binary run counts as one byte of it.
        if (s->byteMode == BytesBinary) {
            s->binaryLeft -= 1;
            if (s->binaryLeft <= 0) {
                s->byteMode = BytesPlain;
            }
        }
        return s->discarding ? noByte : static_cast<int>(row->value & 0xFF);
    case SkipGroup:
        s->discarding = 1;
        return noByte;
    case Special:
        doSpecial(s, row->value);
        return noByte;
    default:
        return noByte;
    }
}

void pushGroup(RtfStreamState* s) {
    GroupNode* node = s->spareNode;
    if (node != nullptr) {
        s->spareNode = nullptr;
    } else {
        node = static_cast<GroupNode*>(hooks.allocate(sizeof(GroupNode)));
    }
    if (node == nullptr) {
        s->lostGroups += 1;
        return;
    }
    node->next = s->groupTop;
    node->savedDiscarding = s->discarding;
    node->savedByteMode = s->byteMode;
    s->groupTop = node;
    s->byteMode = BytesPlain;
}

void popGroup(RtfStreamState* s) {
    GroupNode* node = s->groupTop;
    if (node == nullptr) {
        return;
    }
    if (s->lostGroups > 0) {
        s->lostGroups -= 1;
        return;
    }
    s->discarding = node->savedDiscarding;
    s->byteMode = node->savedByteMode;
    s->groupTop = node->next;
    if (s->spareNode == nullptr) {
        s->spareNode = node;
    } else {
        hooks.release(node);
    }
}

}  // namespace

void initStream(RtfStreamState* s) {
    s->hexDigitsLeft = 2;
    s->lastIndex = -1;
}

// The byte loop. Each of the three scanner states is a loop of its own, and
// a change of state jumps straight into the loop of the new state; the state
// is stored back only when the loop stops, at the end of the block or when
// the output is full. Before any byte is processed there must be room for
// one more output byte, since processing one byte emits at most one.
void scanInput(RtfStreamState* s, std::uint32_t room) {
    std::uint8_t* const out = s->outBuffer;
    std::uint32_t produced = *s->outCount;
    const std::uint8_t* const in = s->inputBlock;
    const std::int32_t last = s->lastIndex;
    std::int32_t i = s->scanIndex;
    std::uint32_t state = s->scanState;
    int emitted = noByte;

    switch (state) {
    case ScanWord:
        goto word;
    case ScanParameter:
        goto parameter;
    default:
        goto text;
    }

text:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        if (s->byteMode == BytesBinary) {
            // The run's bytes are data, whatever they are.
            std::int32_t n = last - i + 1;
            if (n > s->binaryLeft) {
                n = s->binaryLeft;
            }
            if (!s->discarding) {
                if (static_cast<std::uint32_t>(n) > room - produced) {
                    n = static_cast<std::int32_t>(room - produced);
                }
                std::memcpy(out + produced, in + i, static_cast<std::size_t>(n));
                produced += static_cast<std::uint32_t>(n);
            }
            s->binaryLeft -= n;
            if (s->binaryLeft <= 0) {
                s->byteMode = BytesPlain;
            }
            i += n;
            continue;
        }
        const std::uint8_t c = in[i];
        switch (textClass[c]) {
        case TextLineBreak:
            ++i;
            continue;
        case TextBackslash:
            ++i;
            s->negative = 0;
            s->wordBuffer[0] = 0;
            s->tokenLength = 0;
            goto word;
        case TextOpen:
            pushGroup(s);
            ++i;
            continue;
        case TextClose:
            popGroup(s);
            ++i;
            continue;
        default:
            break;
        }
        if (s->byteMode == BytesPlain) {
            // A run of ordinary text: copied, or skipped when discarding.
            // Sixteen bytes are looked at, and copied, at a time; the copy
            // may run past the end of the run, but never past the room.
            if (s->discarding) {
                std::int32_t j = i + 1;
                while (j + 16 <= last + 1) {
                    const std::uint32_t n = ordinaryPrefix(in + j);
                    j += static_cast<std::int32_t>(n);
                    if (n < 16) {
                        goto skipped;
                    }
                }
                while (j <= last && textClass[in[j]] == TextOrdinary) {
                    ++j;
                }
            skipped:
                i = j;
                continue;
            }
            std::int32_t end = last + 1;
            if (static_cast<std::uint32_t>(end - i) > room - produced) {
                end = i + static_cast<std::int32_t>(room - produced);
            }
            std::uint8_t* const base = out + produced - i;  // base + k receives in[k]
            std::int32_t j = i;
            while (j + 16 <= end) {
                std::memcpy(base + j, in + j, 16);
                const std::uint32_t n = ordinaryPrefix(in + j);
                j += static_cast<std::int32_t>(n);
                if (n < 16) {
                    goto copied;
                }
            }
            for (; j < end && textClass[in[j]] == TextOrdinary; ++j) {
                base[j] = in[j];
            }
        copied:
            // c is ordinary, so the run holds at least c: j > i.
            produced += static_cast<std::uint32_t>(j - i);
            i = j;
            continue;
        }
        // A digit of a hexadecimal escape.
        s->hexValue = s->hexValue * 16u + hexDigitValue(c);
        s->hexDigitsLeft -= 1;
        if (s->hexDigitsLeft == 0) {
            if (!s->discarding) {
                out[produced++] = static_cast<std::uint8_t>(s->hexValue & 0xFF);
            }
            s->hexDigitsLeft = 2;
            s->hexValue = 0;
            s->byteMode = BytesPlain;
        }
        ++i;
    }
    state = ScanText;
    goto done;

word:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        const std::uint8_t c = in[i];
        if (isLetter[c]) {
            std::uint32_t length = s->tokenLength;
            char* const name = s->wordBuffer;
            if (length == 0 && i + 16 <= last + 1) {
                // The common case: a whole word of fewer than 16 letters in
                // view. Sixteen bytes are copied; the NUL that ends the word
                // is stored over the first byte after it.
                const std::uint32_t n = letterPrefix(in + i);
                if (n < 16) {
                    std::memcpy(name, in + i, 16);
                    s->tokenLength = n;
                    i += static_cast<std::int32_t>(n);
                    continue;
                }
            }
            do {
                name[length] = static_cast<char>(in[i]);
                if (length < maxTokenLength) {
                    length += 1;
                }
                ++i;
            } while (i <= last && isLetter[in[i]]);
            s->tokenLength = length;
            continue;
        }
        if (s->tokenLength == 0) {
            // A control symbol: the one byte after the backslash.
            s->wordBuffer[0] = static_cast<char>(c);
            s->wordBuffer[1] = 0;
            emitted = lookupWord(s);
            if (emitted != noByte) {
                out[produced++] = static_cast<std::uint8_t>(emitted);
            }
            ++i;
            if (s->byteMode == BytesHex && !s->discarding && s->hexDigitsLeft == 2 &&
                produced < room && i + 1 <= last && textClass[in[i]] == TextOrdinary &&
                textClass[in[i + 1]] == TextOrdinary) {
                // A whole escape in view: its two digits need no trip
                // through the text state.
                const std::uint32_t value = hexDigitValue(in[i]) * 16u + hexDigitValue(in[i + 1]);
                out[produced++] = static_cast<std::uint8_t>((s->hexValue * 256u + value) & 0xFF);
                s->hexValue = 0;
                s->byteMode = BytesPlain;
                i += 2;
            }
            goto text;
        }
        s->wordBuffer[s->tokenLength] = 0;
        if (c == ' ' || c == '\\') {
            s->parameter = 0;
            emitted = lookupWord(s);
            if (emitted != noByte) {
                out[produced++] = static_cast<std::uint8_t>(emitted);
            }
            ++i;
            if (c == ' ') {
                goto text;  // the space is consumed
            }
            s->wordBuffer[0] = 0;  // a new control word begins
            s->tokenLength = 0;
            continue;
        }
        // The byte begins or ends the parameter: scanned again there.
        s->digitBuffer[0] = 0;
        s->tokenLength = 0;
        goto parameter;
    }
    state = ScanWord;
    goto done;

parameter:
    while (i <= last) {
        if (produced >= room) {
            break;
        }
        const std::uint8_t c = in[i];
        if (c == '-') {
            s->negative = 1;
            ++i;
            continue;
        }
        if (isDigit[c]) {
            std::uint32_t length = s->tokenLength;
            char* const digits = s->digitBuffer;
            do {
                digits[length] = static_cast<char>(in[i]);
                if (length < maxDigits) {
                    length += 1;
                }
                ++i;
            } while (i <= last && isDigit[in[i]]);
            s->tokenLength = length;
            continue;
        }
        s->digitBuffer[s->tokenLength] = 0;
        s->parameter = parameterValue(s);
        emitted = lookupWord(s);
        if (emitted != noByte) {
            out[produced++] = static_cast<std::uint8_t>(emitted);
        }
        if (c == '\\') {
            ++i;
            s->negative = 0;
            s->wordBuffer[0] = 0;
            s->tokenLength = 0;
            goto word;
        }
        if (c == ' ') {
            ++i;  // the space is consumed
        }
        goto text;  // any other delimiter is text of its own
    }
    state = ScanParameter;

done:
    s->scanState = state;
    s->scanIndex = i;
    *s->outCount = produced;
}

void releaseGroups(RtfStreamState* s) {
    while (s->groupTop != nullptr) {
        popGroup(s);
    }
    if (s->spareNode != nullptr) {
        hooks.release(s->spareNode);
        s->spareNode = nullptr;
    }
}

MemoryHooks& memoryHooks() { return hooks; }

}  // namespace lexivo::rtf
