#include "viewer/recoder.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "viewer/charsets.h"
#include "viewer/memory.h"
#include "viewer/recoder_wide.h"

namespace viewer {
namespace {

constexpr char Replacement8[3] = {'\xEF', '\xBF', '\xBD'};  // U+FFFD in UTF-8
constexpr std::size_t Chunk = 4096;  // input bytes decoded per check of the room
constexpr std::size_t MaxTableBytes = 4;
constexpr std::size_t Slack = 32;  // room the copies may write beyond what they keep
static_assert(Chunk * MaxTableBytes + Slack <= Recoder::Reserve, "one chunk fits the reserve");
// What iconv writes per call before it is screened for controls; screened,
// it grows at most twofold.
constexpr std::size_t Scratch = 1024;
static_assert(2 * Scratch + Slack <= Recoder::Reserve, "screened scratch fits the reserve");
const iconv_t NoConversion = reinterpret_cast<iconv_t>(-1);

// A C0 control other than TAB and LF, or DEL: shown in caret notation.
inline bool IsShownControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
}

// Writes the caret form of such a control: ESC as ^[, DEL as ^?.
inline char* PutCaret(char* o, unsigned char c) {
    o[0] = '^';
    o[1] = static_cast<char>(c ^ 0x40);
    return o + 2;
}

// True when the two bytes at p are the UTF-8 form of a C1 control
// (U+0080-U+009F), which becomes U+FFFD.
inline bool IsC1(const unsigned char* p) { return p[0] == 0xC2 && p[1] < 0xA0; }

// iconv_open into UTF-8; where memory runs out, the new handler is called
// and the open tried again, as operator new does.
iconv_t OpenConversion(const char* from) {
    while (true) {
        const iconv_t cd = iconv_open("UTF-8", from);
        if (cd != NoConversion || !FailedForMemory(errno)) return cd;
        MemoryRanOut();
    }
}

#ifdef __SSE2__
// The bytes of a group that are C0 controls other than TAB and LF, or DEL,
// as a mask; bytes from 0x80 up are among them too. (Adding 1 takes DEL to
// 0x80 and 0x00-0x1F to 0x01-0x20, all below 0x21 as signed bytes.)
inline unsigned ControlsOrHigh(__m128i v) {
    const __m128i low = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x21));
    const __m128i kept = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(kept, low)));
}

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

// When the byte at k of the group stored at o is such a stopping CR, stored
// as an LF, steps past it and returns true: the LF of a CR LF pair is
// skipped, a CR in the last place is left to begin the next group.
inline bool SkipPair(unsigned stops, int k, const unsigned char*& p, char*& o) {
    if (((stops >> k) & 1u) == 0) return false;
    if (k == 15) {
        p += 15;
        o += 15;
    } else {
        p += k + 2;
        o += k + 1;
    }
    return true;
}
#endif

// Copies bytes below 0x80 from p to o, lone CRs and CR LF pairs made LFs, 16
// at a time, up to the first byte from 0x80 up or control (see
// IsShownControl), or until fewer than 16 bytes are left (where a CR that
// ends the bytes may stop it too: its follower is unknown).
// Whole groups are stored, so o needs 16 bytes of room beyond what it keeps.
inline void CopyPlain(const unsigned char*& from, const unsigned char* stop, char*& to) {
#ifdef __SSE2__
    const unsigned char* p = from;  // in registers, as in CopyPlainUtf8
    char* o = to;
    while (stop - p >= 16) {
        unsigned stops;
        const __m128i v = LoneCrsToLf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), &stops);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const unsigned bad = ControlsOrHigh(v) | stops;
        if (bad != 0) {
            const int k = __builtin_ctz(bad);
            if (SkipPair(stops, k, p, o)) continue;
            p += k;
            o += k;
            break;
        }
        p += 16;
        o += 16;
    }
    from = p;
    to = o;
#else
    (void)from;
    (void)stop;
    (void)to;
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
        for (int b = 0; b < 256; ++b) {
            const auto* entry = reinterpret_cast<const unsigned char*>(bytes[b]);
            if (length[b] == 1 && IsShownControl(entry[0])) {
                length[b] = static_cast<std::uint8_t>(PutCaret(bytes[b], entry[0]) - bytes[b]);
            } else if (length[b] == 2 && IsC1(entry)) {
                std::memcpy(bytes[b], Replacement8, 3);
                length[b] = 3;
            }
        }
        // The groups of CopyPlain stop at the controls, which go through the
        // table, and at CR, which never does.
        asciiKept = true;
        for (int b = 0; b < 128; ++b) {
            if (IsShownControl(static_cast<unsigned char>(b)) || b == '\r') continue;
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
    fresh->cd = OpenConversion(fresh->name.c_str());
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

void Recoder::DropLeadingMark() {
    if (started) return;
    started = true;
    if (used >= 3 && std::memcmp(output.get(), "\xEF\xBB\xBF", 3) == 0) {
        used -= 3;
        std::memmove(output.get(), output.get() + 3, used);
    }
}

void Recoder::Flush() {
    DropLeadingMark();
    for (std::size_t at = 0; at < used && !failed;) {
        const std::size_t n = used - at < OutputRoom ? used - at : OutputRoom;
        if (!sink.Write(output.get() + at, n)) failed = true;
        at += n;
    }
    used = 0;
}

void Recoder::EnsureRoom(std::size_t bytes) {
    if (Capacity - used >= bytes) return;
    DropLeadingMark();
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

void Recoder::PutScreened(const char* text, std::size_t count) {
    EnsureRoom(2 * count + Slack);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + count;
    char* o = output.get() + used;
    while (p < end) {
#ifdef __SSE2__
        // Groups of 16 bytes with no control and no C2 lead go as they are.
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const unsigned attention =
                (ControlsOrHigh(v) & ~static_cast<unsigned>(_mm_movemask_epi8(v))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-62))));
            if (attention != 0) {
                const int k = __builtin_ctz(attention);
                p += k;
                o += k;
                break;
            }
            p += 16;
            o += 16;
        }
        if (p >= end) break;
#endif
        const unsigned char c = *p;
        if (IsShownControl(c)) {
            o = PutCaret(o, c);
            ++p;
        } else if (c == 0xC2 && end - p >= 2 && IsC1(p)) {
            std::memcpy(o, Replacement8, 3);
            o += 3;
            p += 2;
        } else {
            *o++ = static_cast<char>(c);
            ++p;
        }
    }
    used = static_cast<std::size_t>(o - output.get());
}

std::size_t Recoder::Convert(const unsigned char* in, std::size_t count, bool final) {
    char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    std::size_t inLeft = count;
    while (inLeft > 0) {
        char scratch[Scratch];
        char* outPtr = scratch;
        std::size_t outLeft = sizeof scratch;
        const std::size_t r = iconv(decoder->cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        PutScreened(scratch, static_cast<std::size_t>(outPtr - scratch));
        if (r != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        if (error == EINVAL && !final) return inLeft;
        // EILSEQ, a sequence that the end cuts off, or anything else iconv
        // refuses: its first byte becomes U+FFFD, and iconv goes on from the
        // next.
        Replacement();
        ++inPtr;
        --inLeft;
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

#ifdef __SSE2__
// What CopyPlainUtf8 learns of a group (lone CRs already LFs).
struct Utf8Group {
    unsigned tails;     // the bytes 0x80-0xBF
    unsigned expected;  // where the leads want tails; bits 16-17 in the next group
    unsigned crossing;  // leads whose sequences run into the next group
    unsigned bad;       // bytes the groups do not take (see CopyPlainUtf8)
};

inline Utf8Group ScanUtf8(__m128i v, unsigned stops, unsigned carried) {
    // Compared as signed bytes: 0x80 is -128, 0xC2 is -62, 0xE0 is -32.
    const __m128i tailEnd = _mm_set1_epi8(-64);     // tails 0x80-0xBF are below 0xC0
    const __m128i lead2Start = _mm_set1_epi8(-63);  // above 0xC1
    const __m128i lead3Start = _mm_set1_epi8(-32);  // above 0xE0
    const __m128i lead3End = _mm_set1_epi8(-16);    // below 0xF0
    const __m128i surrogates = _mm_set1_epi8(-19);  // 0xED
    const __m128i c2Lead = _mm_set1_epi8(-62);      // 0xC2
    const __m128i c1TailEnd = _mm_set1_epi8(-96);   // tails 0x80-0x9F are below 0xA0
    Utf8Group g;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    g.tails = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, tailEnd)));
    const unsigned leads2 = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, lead2Start), _mm_cmplt_epi8(v, lead3Start))));
    const unsigned leads3 = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(
        _mm_cmpeq_epi8(v, surrogates),
        _mm_and_si128(_mm_cmpgt_epi8(v, lead3Start), _mm_cmplt_epi8(v, lead3End)))));
    g.expected = (leads2 << 1) | (leads3 << 1) | (leads3 << 2);
    g.crossing = (leads2 & 0x8000u) | (leads3 & 0xC000u);
    const unsigned missing = g.expected & ~g.tails & 0xFFFFu;
    unsigned bad = stops;
    bad |= high & ~(leads2 | leads3 | g.tails);  // other leads
    bad |= g.tails & ~(g.expected | carried);    // stray tails
    bad |= (leads2 & (missing >> 1)) | (leads3 & ((missing >> 1) | (missing >> 2)));
    bad |= ControlsOrHigh(v) & ~high;  // C0 controls and DEL
    // C2 before a tail below A0: a C1 control. One at the group's end
    // waits for the next group, where it comes first.
    const unsigned c2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c2Lead)));
    const unsigned lowTails =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, c1TailEnd)));
    g.bad = bad | (c2 & ((lowTails >> 1) | 0x8000u));
    return g;
}
#endif

// Copies bytes that need no attention from p to o, 16 at a time: ASCII
// other than controls (lone CRs and CR LF pairs made LFs) and well-formed
// sequences of two bytes (lead C2-DF) or three (lead E1-EC or EE-EF, whose
// second byte may be any tail), which make most of the letters and
// punctuation of European text. A group of printable ASCII goes as it is. A
// sequence may cross from one group into the next; its tails are checked
// there. Stops before the first byte that needs more (another lead, a stray
// tail, a sequence cut short, a control of C0 or C1) or when fewer than 16
// bytes are left. Whole groups are stored, so o needs 16 bytes of room
// beyond what it keeps.
inline void CopyPlainUtf8(const unsigned char*& from, const unsigned char* stop, char*& to) {
#ifdef __SSE2__
    // Kept in registers: the stores through o could alias the callers' pointers.
    const unsigned char* p = from;
    char* o = to;
    unsigned carried = 0;  // the tails the last group's crossing sequence wants here
    int crossed = 0;       // how many of its bytes lie in the last group
    while (stop - p >= 16) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (stop - p >= 32) {
            // Two groups of printable ASCII, TABs and LFs only go as they
            // are, unless the last group's crossing sequence wanted tails
            // here. (Two at once: in text with a letter beyond ASCII every
            // few words, the test seldom succeeds, and seldom mispredicts.)
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            if ((ControlsOrHigh(raw) | ControlsOrHigh(next)) == 0) {
                if (carried != 0) break;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), raw);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), next);
                p += 32;
                o += 32;
                continue;
            }
        }
        unsigned stops;
        const __m128i v = LoneCrsToLf(raw, &stops);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const Utf8Group g = ScanUtf8(v, stops, carried);
        if (carried & ~g.tails) {
            break;  // the last group's crossing sequence is cut short: back to its lead
        }
        carried = 0;
        crossed = 0;
        if (g.bad != 0) {
            // Everything before the first such byte, or before a sequence
            // that would cross into the next group, is whole characters.
            const int k = __builtin_ctz(g.bad | g.crossing);
            if (SkipPair(stops, k, p, o)) continue;
            if (k == 0) break;
            p += k;
            o += k;
            continue;
        }
        carried = g.expected >> 16;
        // A lead in the last place, or a three-byte lead before it.
        crossed = static_cast<int>((g.crossing >> 15) + ((g.crossing >> 13) & 2u));
        p += 16;
        o += 16;
    }
    // The tails of a crossing sequence are left to the caller with its lead.
    from = p - crossed;
    to = o - crossed;
#else
    (void)from;
    (void)stop;
    (void)to;
#endif
}

void Recoder::TakeUtf8(const unsigned char* p, const unsigned char* end) {
    while (p < end && !failed) {
        const std::size_t n = static_cast<std::size_t>(end - p) < Chunk ? end - p : Chunk;
        // A control's caret form takes two bytes for one.
        EnsureRoom(2 * n + Slack);
        const unsigned char* stop = p + n;
        char* o = output.get() + used;
        bool malformed = false;
        const bool wide = WideCopyInUse();
        while (p < stop) {
            if (wide) CopyPlainUtf8Wide(p, stop, o);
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
                if (IsShownControl(c)) {
                    o = PutCaret(o, c);
                } else {
                    *o++ = static_cast<char>(c);
                }
                ++p;
            } else {
                const int length = Utf8Sequence(p, end);
                if (length <= 0) {
                    malformed = true;
                    break;
                }
                if (length == 2 && IsC1(p)) {
                    std::memcpy(o, Replacement8, 3);
                    o += 3;
                } else {
                    for (int i = 0; i < length; ++i) o[i] = static_cast<char>(p[i]);
                    o += length;
                }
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
            if (length == 2 && IsC1(carry)) {
                Replacement();
            } else {
                EnsureRoom(4);
                std::memcpy(output.get() + used, carry, carried);
                used += carried;
            }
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
        // A set with shift states, or one that holds a character back to see
        // whether the next combines with it, may owe output.
        char scratch[64];
        char* outPtr = scratch;
        std::size_t outLeft = sizeof scratch;
        iconv(decoder->cd, nullptr, nullptr, &outPtr, &outLeft);
        PutScreened(scratch, static_cast<std::size_t>(outPtr - scratch));
    }
    skipLineFeed = false;
    Flush();
    return !failed;
}

}  // namespace viewer
