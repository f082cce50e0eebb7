#include "viewer/recoder.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "viewer/charsets.h"

namespace viewer {
namespace {

constexpr char Replacement8[3] = {'\xEF', '\xBF', '\xBD'};  // U+FFFD in UTF-8
constexpr std::size_t Chunk = 4096;  // input bytes decoded per check of the room
constexpr std::size_t MaxTableBytes = 4;
constexpr std::size_t Slack = 16;  // room CopyPlain may write beyond what it keeps
static_assert(Chunk * MaxTableBytes + Slack <= Recoder::Reserve, "one chunk fits the reserve");
const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

#ifdef __SSE2__
// The CRs of a group of 16 bytes turned into LFs, and in *stops the CRs that
// cannot be: one followed by an LF (the pair becomes one LF) and one in the
// last place, whose follower lies outside the group.
inline __m128i LoneCrsToLf(__m128i v, unsigned* stops) {
    const __m128i crs = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    const unsigned crBits = static_cast<unsigned>(_mm_movemask_epi8(crs));
    const unsigned lfBits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    *stops = crBits & ((lfBits >> 1) | 0x8000u);
    return _mm_xor_si128(v, _mm_and_si128(crs, _mm_set1_epi8('\r' ^ '\n')));
}
#endif

// Copies bytes below 0x80 from p to o, lone CRs made LFs, 16 at a time, up
// to the first byte from 0x80 up or CR that ends a group or comes before an
// LF, or until fewer than 16 bytes are left. Whole groups are stored, so o
// needs 16 bytes of room beyond what it keeps.
inline void CopyPlain(const unsigned char*& p, const unsigned char* stop, char*& o) {
#ifdef __SSE2__
    while (stop - p >= 16) {
        unsigned stops;
        const __m128i v = LoneCrsToLf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), &stops);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(v)) | stops;
        if (bad != 0) {
            const int k = __builtin_ctz(bad);
            p += k;
            o += k;
            return;
        }
        p += 16;
        o += 16;
    }
#else
    (void)p;
    (void)stop;
    (void)o;
#endif
}

// The length of the well-formed UTF-8 sequence that starts at p with a byte
// from 0x80 up (the rules of RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF); 0 when it is malformed; the negated length of
// its bytes when it is the valid start of a sequence cut off by end.
inline int Utf8Sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    int length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i >= end) return -i;
        const unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return length;
}

bool IsUtf8Name(std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    std::string folded;
    for (char c : name) folded.push_back(lower(c));
    return folded == "utf-8" || folded == "utf8";
}

}  // namespace

struct Recoder::Decoder {
    enum class Kind { Table, Utf8, MultiByte };

    std::string name;
    iconv_t cd = NoConversion;
    Kind kind = Kind::MultiByte;
    bool asciiKept = false;  // bytes 0-127 decode to themselves
    std::uint8_t length[256] = {};
    char bytes[256][MaxTableBytes] = {};

    ~Decoder() {
        if (cd != NoConversion) iconv_close(cd);
    }

    // Asks iconv for each byte alone; a set in which every byte is a whole
    // character (or an invalid one) is decoded by table.
    void BuildTable() {
        bool singleByte = true;
        for (int b = 0; b < 256 && singleByte; ++b) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char in = static_cast<char>(b);
            char out[16];
            char* inPtr = &in;
            char* outPtr = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            if (r == static_cast<std::size_t>(-1)) {
                if (errno != EILSEQ) singleByte = false;  // the start of a longer sequence
                std::memcpy(bytes[b], Replacement8, 3);
                length[b] = 3;
                continue;
            }
            iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
            const std::size_t n = static_cast<std::size_t>(outPtr - out);
            if (n == 0 || n > MaxTableBytes) {
                singleByte = false;
                continue;
            }
            std::memcpy(bytes[b], out, n);
            length[b] = static_cast<std::uint8_t>(n);
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (!singleByte) return;
        kind = Kind::Table;
        asciiKept = true;
        for (int b = 0; b < 128; ++b) {
            asciiKept = asciiKept && length[b] == 1 && bytes[b][0] == static_cast<char>(b);
        }
    }
};

Recoder::Recoder(ByteSink& sink) : sink(sink), output(new char[Capacity]) {}

Recoder::~Recoder() = default;

bool Recoder::SetCharset(std::string_view iconvName) {
    for (const auto& known : decoders) {
        if (known->name == iconvName) {
            if (known.get() != decoder) {
                FlushCarry();
                decoder = known.get();
                iconv(decoder->cd, nullptr, nullptr, nullptr, nullptr);
            }
            return true;
        }
    }
    auto fresh = std::make_unique<Decoder>();
    fresh->name = std::string(iconvName);
    fresh->cd = iconv_open("UTF-8", fresh->name.c_str());
    if (fresh->cd == NoConversion) return false;
    if (IsUtf8Name(iconvName)) {
        fresh->kind = Decoder::Kind::Utf8;
    } else {
        fresh->BuildTable();
    }
    FlushCarry();
    decoder = fresh.get();
    decoders.push_back(std::move(fresh));
    return true;
}

void Recoder::Flush() {
    for (std::size_t at = 0; at < used && !failed;) {
        const std::size_t n = used - at < OutputRoom ? used - at : OutputRoom;
        if (!sink.Write(output.get() + at, n)) failed = true;
        at += n;
    }
    used = 0;
}

void Recoder::EnsureRoom(std::size_t bytes) {
    if (Capacity - used >= bytes) return;
    if (used < OutputRoom) {
        Flush();  // only for a request beyond Reserve, which no caller makes
        return;
    }
    // One whole block out; what lies beyond it moves to the front. Blocks of
    // whole pages keep the writes of a file on page boundaries.
    if (!failed && !sink.Write(output.get(), OutputRoom)) failed = true;
    used -= OutputRoom;
    std::memmove(output.get(), output.get() + OutputRoom, used);
}

void Recoder::Replacement() {
    EnsureRoom(3);
    std::memcpy(output.get() + used, Replacement8, 3);
    used += 3;
}

std::size_t Recoder::Convert(const unsigned char* in, std::size_t count, bool final) {
    char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    std::size_t inLeft = count;
    while (inLeft > 0) {
        EnsureRoom(64);
        char* outPtr = output.get() + used;
        std::size_t outLeft = Capacity - used;
        const std::size_t r = iconv(decoder->cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = Capacity - outLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            EnsureRoom(Reserve);
        } else if (errno == EINVAL && !final) {
            return inLeft;
        } else {
            // EILSEQ, a sequence that the end cuts off, or anything else
            // iconv refuses: its first byte becomes U+FFFD, and iconv goes on
            // from the next.
            Replacement();
            ++inPtr;
            --inLeft;
        }
    }
    return 0;
}

void Recoder::FlushCarry() {
    if (carried > 0 && decoder != nullptr) {
        if (decoder->kind == Decoder::Kind::Utf8) {
            for (std::size_t i = 0; i < carried; ++i) Replacement();
        } else {
            Convert(carry, carried, true);
        }
    }
    carried = 0;
}

const unsigned char* Recoder::FinishCarry(const unsigned char* p, const unsigned char* end) {
    if (decoder->kind == Decoder::Kind::Utf8) return FinishUtf8Carry(p, end);
    while (carried > 0 && p < end) {
        const unsigned char b = *p;
        // No listed set uses a CR inside a character.
        if (b == '\r' || carried == sizeof carry) {
            FlushCarry();
            break;
        }
        carry[carried++] = b;
        ++p;
        const std::size_t left = Convert(carry, carried, false);
        std::memmove(carry, carry + carried - left, left);
        carried = left;
    }
    return p;
}

// True when the eight bytes at p are all below 0x80 and none is a CR.
inline bool PlainWord(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t cr = word ^ (ones * '\r');
    return ((word | ((cr - ones) & ~cr)) & (ones * 0x80)) == 0;
}

void Recoder::TakeTable(const unsigned char* p, const unsigned char* end) {
    const Decoder& d = *decoder;
    while (p < end) {
        const std::size_t n = static_cast<std::size_t>(end - p) < Chunk ? end - p : Chunk;
        EnsureRoom(n * MaxTableBytes + Slack);
        const unsigned char* stop = p + n;
        char* o = output.get() + used;
        while (p < stop) {
            if (d.asciiKept) {
                CopyPlain(p, stop, o);
                if (p >= stop) break;
            }
            // Byte by byte through the table, until plain ASCII comes back for
            // long enough to be worth the groups again (text in a non-Latin
            // alphabet stays here).
            do {
                const unsigned char b = *p++;
                if (b == '\r') {
                    *o++ = '\n';
                    if (p < end) {
                        if (*p == '\n') ++p;
                    } else {
                        skipLineFeed = true;
                    }
                } else {
                    // Every table entry has room for four bytes.
                    std::memcpy(o, d.bytes[b], MaxTableBytes);
                    o += d.length[b];
                }
            } while (p < stop && (!d.asciiKept || stop - p < 8 || !PlainWord(p)));
        }
        used = static_cast<std::size_t>(o - output.get());
    }
}

// Copies bytes that need no attention from p to o, 16 at a time: ASCII
// (lone CRs made LFs) and well-formed sequences of two bytes (lead C2-DF) or
// three (lead E1-EC or EE-EF, whose second byte may be any tail), which make
// most of the letters and punctuation of European text. A sequence may cross
// from one group into the next; its tails are checked there. Stops before
// the first byte that needs more (a CR before an LF or at a group's end,
// another lead, a stray tail, a sequence cut short) or when fewer than 16
// bytes are left. Whole groups are stored, so o needs 16 bytes of room
// beyond what it keeps.
inline void CopyPlainUtf8(const unsigned char*& p, const unsigned char* stop, char*& o) {
#ifdef __SSE2__
    // Compared as signed bytes: 0x80 is -128, 0xC2 is -62, 0xE0 is -32.
    const __m128i tailEnd = _mm_set1_epi8(-64);     // tails 0x80-0xBF are below 0xC0
    const __m128i lead2Start = _mm_set1_epi8(-63);  // above 0xC1
    const __m128i lead3Start = _mm_set1_epi8(-32);  // above 0xE0
    const __m128i lead3End = _mm_set1_epi8(-16);    // below 0xF0
    const __m128i surrogates = _mm_set1_epi8(-19);  // 0xED
    unsigned carried = 0;  // the tails the last group's crossing sequence wants here
    int crossed = 0;       // how many of its bytes lie in the last group
    while (stop - p >= 16) {
        unsigned stops;
        const __m128i v = LoneCrsToLf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), &stops);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
        const unsigned tails = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, tailEnd)));
        const unsigned leads2 = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(v, lead2Start), _mm_cmplt_epi8(v, lead3Start))));
        const unsigned leads3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(
            _mm_cmpeq_epi8(v, surrogates),
            _mm_and_si128(_mm_cmpgt_epi8(v, lead3Start), _mm_cmplt_epi8(v, lead3End)))));
        // Bits 0-15: where this group's leads want tails; 16-17: in the next.
        const unsigned expected = (leads2 << 1) | (leads3 << 1) | (leads3 << 2);
        const unsigned missing = expected & ~tails & 0xFFFFu;
        unsigned bad = stops;
        bad |= high & ~(leads2 | leads3 | tails);  // other leads
        bad |= tails & ~(expected | carried);      // stray tails
        bad |= (leads2 & (missing >> 1)) | (leads3 & ((missing >> 1) | (missing >> 2)));
        if (carried & ~tails) {
            // The last group's crossing sequence is cut short: back to its lead.
            p -= crossed;
            o -= crossed;
            return;
        }
        if (bad != 0) {
            // Everything before the first such byte, or before a sequence
            // that would cross into the next group, is whole characters.
            const unsigned crossing = (leads2 & 0x8000u) | (leads3 & 0xC000u);
            const int k = __builtin_ctz(bad | crossing);
            if (k == 0) return;
            p += k;
            o += k;
            carried = 0;
            crossed = 0;
            continue;
        }
        carried = expected >> 16;
        crossed = ((leads2 | leads3) & 0x8000u) ? 1 : (leads3 & 0x4000u) ? 2 : 0;
        p += 16;
        o += 16;
    }
    // The tails of a crossing sequence are left to the caller with its lead.
    p -= crossed;
    o -= crossed;
#else
    (void)p;
    (void)stop;
    (void)o;
#endif
}

void Recoder::TakeUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end && !failed) {
        const std::size_t n = static_cast<std::size_t>(end - p) < Chunk ? end - p : Chunk;
        EnsureRoom(n + Slack);
        const unsigned char* stop = p + n;
        char* o = output.get() + used;
        bool malformed = false;
        while (p < stop) {
            CopyPlainUtf8(p, stop, o);
            if (p >= stop) break;
            // One character that the groups left; a sequence may run past stop.
            const unsigned char c = *p;
            if (c == '\r') {
                *o++ = '\n';
                ++p;
                if (p < end) {
                    if (*p == '\n') ++p;
                } else {
                    skipLineFeed = true;
                }
            } else if (c < 0x80) {
                *o++ = static_cast<char>(c);
                ++p;
            } else {
                const int length = Utf8Sequence(p, end);
                if (length <= 0) {
                    malformed = true;
                    break;
                }
                for (int i = 0; i < length; ++i) o[i] = static_cast<char>(p[i]);
                o += length;
                p += length;
            }
        }
        used = static_cast<std::size_t>(o - output.get());
        if (!malformed) continue;
        // Here *p is from 0x80 up and starts no complete sequence.
        if (Utf8Sequence(p, end) < 0) {
            // A valid start cut off by the block's end waits for the next block.
            carried = static_cast<std::size_t>(end - p);
            std::memcpy(carry, p, carried);
            return;
        }
        Replacement();  // a byte that is no part of a character
        ++p;
    }
}

const unsigned char* Recoder::FinishUtf8Carry(const unsigned char* p, const unsigned char* end) {
    while (carried > 0 && p < end) {
        const unsigned char b = *p;
        if (b < 0x80 || b > 0xBF) {
            // Not a continuation byte: the held bytes are no character, and b
            // starts afresh.
            FlushCarry();
            break;
        }
        carry[carried++] = b;
        ++p;
        const int length = Utf8Sequence(carry, carry + carried);
        if (length > 0) {
            EnsureRoom(4);
            std::memcpy(output.get() + used, carry, carried);
            used += carried;
            carried = 0;
        } else if (length == 0) {
            FlushCarry();
        }
    }
    return p;
}

void Recoder::TakeMultiByte(const unsigned char* p, const unsigned char* end) {
    while (p < end && !failed) {
        // Up to the next CR, which no listed set uses inside a character.
        const unsigned char* cr = static_cast<const unsigned char*>(
            std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        const unsigned char* stop = cr ? cr : end;
        const std::size_t left = Convert(p, static_cast<std::size_t>(stop - p), cr != nullptr);
        if (left > 0) {
            if (left <= sizeof carry) {
                std::memcpy(carry, stop - left, left);
                carried = left;
            } else {
                Convert(stop - left, left, true);
            }
        }
        p = stop;
        if (cr) {
            EnsureRoom(1);
            output[used++] = '\n';
            ++p;
            if (p < end) {
                if (*p == '\n') ++p;
            } else {
                skipLineFeed = true;
            }
        }
    }
}

bool Recoder::Take(const unsigned char* bytes, std::size_t count) {
    if (failed) return false;
    if (decoder == nullptr && !SetCharset(DocumentDefaultCharset)) return false;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + count;
    if (p < end && skipLineFeed) {
        skipLineFeed = false;
        if (*p == '\n') ++p;
    }
    if (carried > 0) p = FinishCarry(p, end);
    if (p >= end) return !failed;
    switch (decoder->kind) {
    case Decoder::Kind::Table:
        TakeTable(p, end);
        break;
    case Decoder::Kind::Utf8:
        TakeUtf8(p, end);
        break;
    case Decoder::Kind::MultiByte:
        TakeMultiByte(p, end);
        break;
    }
    return !failed;
}

bool Recoder::Finish() {
    FlushCarry();
    if (decoder != nullptr) {
        // A set with shift states may owe the bytes that end its last state.
        EnsureRoom(64);
        char* outPtr = output.get() + used;
        std::size_t outLeft = Capacity - used;
        iconv(decoder->cd, nullptr, nullptr, &outPtr, &outLeft);
        used = Capacity - outLeft;
    }
    skipLineFeed = false;
    Flush();
    return !failed;
}

}  // namespace viewer
