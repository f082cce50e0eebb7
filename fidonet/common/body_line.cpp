#include "fidonet/common/body_line.h"

#include <array>
#include <cstring>

#include "fidonet/common/body_line_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fidonet {
namespace {

// What each input byte does to a display line.
enum ByteClass : unsigned char {
    Plain,    // one column, copied as it is (the space too, which is also a
              // place where a long line may be cut)
    TextEnd,  // NUL (also what a failed read yields): the text ends
    LineEnd,  // CR: the line ends, the CR is consumed
    Dropped,  // LF carries no meaning
    Kludge,   // 0x01, shown as "^A" in two columns
};

constexpr std::array<ByteClass, 256> MakeByteClasses() {
    std::array<ByteClass, 256> table{};
    for (auto& entry : table) entry = Plain;
    table[0x00] = TextEnd;
    table[0x0D] = LineEnd;
    table[0x0A] = Dropped;
    table[0x01] = Kludge;
    return table;
}

constexpr std::array<ByteClass, 256> byteClasses = MakeByteClasses();

// The vector path takes every byte below 14 as a possible stop and lets the
// table decide; that holds while no byte from 14 up stops a run.
constexpr std::uint32_t FirstNeverStop = 14;

constexpr bool StopsLieBelow(std::uint32_t limit) {
    for (std::uint32_t c = limit; c < 256; ++c) {
        if (byteClasses[c] != Plain) return false;
    }
    return true;
}
static_assert(StopsLieBelow(FirstNeverStop), "the vector path looks at bytes below 14 only");

// Bytes looked at together when a run is searched for its end.
constexpr std::uint32_t Chunk = 64;

// The bytes a line buffer holds, and what is looked at in one go when a line
// may lie whole in the buffered input: the 78 columns of a full line and two
// bytes more.
constexpr std::uint32_t LineLook = DisplayWidth + 2;

// One bit per byte of the LineLook bytes at a place: bytes 0-63 in low,
// bytes 64-79 in high.
struct LineBits {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

// Bit k set when byte k of the count (at most 64) bytes at p stops a run.
// The chunk paths below may set the bits of more bytes, never fewer; the
// table has the last word.
inline std::uint64_t StopsOf(const unsigned char* p, std::uint32_t count) {
    std::uint64_t stops = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        stops |= static_cast<std::uint64_t>(byteClasses[p[k]] != Plain) << k;
    }
    return stops;
}

// The same for a whole chunk, one path per kind of processor: bits for the
// first *known bytes at p.
struct PortableChunks {
    // Up to the first stop byte only, so that no byte is looked at twice.
    static std::uint64_t Stops(const unsigned char* p, std::uint32_t* known) {
        for (std::uint32_t k = 0; k < Chunk; ++k) {
            if (byteClasses[p[k]] != Plain) {
                *known = k + 1;
                return std::uint64_t{1} << k;
            }
        }
        *known = Chunk;
        return 0;
    }
    // The stop bytes and the spaces among the LineLook bytes at p.
    static void Look(const unsigned char* p, LineBits* stops, LineBits* spaces) {
        for (std::uint32_t k = 0; k < LineLook; ++k) {
            std::uint64_t& stop = k < 64 ? stops->low : stops->high;
            std::uint64_t& space = k < 64 ? spaces->low : spaces->high;
            stop |= static_cast<std::uint64_t>(byteClasses[p[k]] != Plain) << (k % 64);
            space |= static_cast<std::uint64_t>(p[k] == ' ') << (k % 64);
        }
    }
};

#if defined(__SSE2__)
struct Sse2Chunks {
    static std::uint64_t Stops(const unsigned char* p, std::uint32_t* known) {
        *known = Chunk;
        return Stops16(p) | Stops16(p + 16) << 16 | Stops16(p + 32) << 32 | Stops16(p + 48) << 48;
    }
    static void Look(const unsigned char* p, LineBits* stops, LineBits* spaces) {
        stops->low =
            Stops16(p) | Stops16(p + 16) << 16 | Stops16(p + 32) << 32 | Stops16(p + 48) << 48;
        stops->high = Stops16(p + 64);
        spaces->low =
            Spaces16(p) | Spaces16(p + 16) << 16 | Spaces16(p + 32) << 32 | Spaces16(p + 48) << 48;
        spaces->high = Spaces16(p + 64);
    }
    static std::uint64_t Spaces16(const unsigned char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    }
    // The bytes below 14: those that the unsigned minimum with 13 leaves alone.
    static std::uint64_t Stops16(const unsigned char* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i low = _mm_min_epu8(v, _mm_set1_epi8(FirstNeverStop - 1));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v)));
    }
};
using FastChunks = Sse2Chunks;
#else
using FastChunks = PortableChunks;
#endif

// Where the count of input bytes read for a line parts from its count of
// columns: at each column where an LF was dropped or a 0x01 expanded, the
// input bytes read less the columns filled, from the start of the line on.
// Columns only grow, so one entry per column is enough.
struct ColumnShifts {
    struct Entry {
        std::uint32_t column;  // columns filled before the byte
        std::int32_t shift;    // input bytes less columns after it
    };
    Entry entries[DisplayWidth + 1];
    std::uint32_t count = 0;
    std::int32_t shift = 0;

    void Add(std::uint32_t column, std::int32_t change) {
        shift += change;
        if (count != 0 && entries[count - 1].column == column) {
            entries[count - 1].shift = shift;
        } else {
            entries[count++] = {column, shift};
        }
    }
    // The shift in force when the byte of this column (counted from 1) was read.
    std::int32_t Before(std::uint32_t column) const {
        for (std::uint32_t k = count; k > 0; --k) {
            if (entries[k - 1].column < column) return entries[k - 1].shift;
        }
        return 0;
    }
};

// A full line (n columns, 78 or 79): cut at its last space from column 2 on,
// the input moved back to the byte after that space; no space, the line
// stays whole and the input where it is.
bool Wrap(BufferedInput& input, const char* text, std::uint32_t* length, std::uint32_t n,
          std::uint64_t lineStart, const ColumnShifts& shifts) {
    std::uint32_t k = n;
    while (k > 1 && text[k - 1] != ' ') --k;
    if (k > 1) {
        // The space is in column k; the characters after it are read again.
        *length = k - 1;
        input.Seek(lineStart + k + static_cast<std::int64_t>(shifts.Before(k)));
    } else {
        *length = n;
    }
    return false;
}

// The first of the bytes below the limit (at most 64 + 64) whose bit is set
// and that the table takes as a stop; limit when there is none.
inline std::uint32_t FirstStop(const unsigned char* p, const LineBits& stops, std::uint32_t limit) {
    for (std::uint64_t bits = stops.low; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<std::uint32_t>(__builtin_ctzll(bits));
        if (k >= limit) return limit;
        if (byteClasses[p[k]] != Plain) return k;
    }
    for (std::uint64_t bits = stops.high; bits != 0; bits &= bits - 1) {
        const auto k = 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
        if (k >= limit) return limit;
        if (byteClasses[p[k]] != Plain) return k;
    }
    return limit;
}

// A kludge line, one that starts with a 0x01, when its end comes before the
// 0x01 and the 76 bytes after it fill the width: "^A" and the bytes after the
// 0x01 unchanged (LineLook bytes are written to text). false, with neither
// text nor the input touched, when another stop byte comes first or the line
// is longer.
inline bool KludgeLineAtOnce(BufferedInput& input, const unsigned char* bytes, LineBits stops,
                             char* text, std::uint32_t* length, bool* ended) {
    // The 0x01 takes two columns, so a line with its end at byte 76 or
    // before ends in column 77 at most.
    constexpr std::uint32_t Ends = DisplayWidth - 1;
    stops.low &= ~std::uint64_t{1};
    const std::uint32_t end = FirstStop(bytes, stops, Ends);
    if (end == Ends) return false;
    const ByteClass kind = byteClasses[bytes[end]];
    if (kind != LineEnd && kind != TextEnd) return false;
    text[0] = '^';
    text[1] = 'A';
    std::memcpy(text + 2, bytes + 1, LineLook - 2);
    input.Advance(end + 1);  // the CR or NUL is consumed
    *length = end + 1;
    *ended = kind == TextEnd;
    return true;
}

// A line that lies whole among the LineLook bytes at bytes, the input's
// window, and holds neither an LF nor a 0x01, taken in one look: the bytes
// are copied unchanged to text (all LineLook of them, the line's first), and
// the input moves past the line as the byte loop moves. false, with neither
// text nor the input touched, for a line of any other kind.
template <typename Chunks>
bool LineAtOnce(BufferedInput& input, const unsigned char* bytes, char* text, std::uint32_t* length,
                bool* ended) {
    LineBits stops, spaces;
    Chunks::Look(bytes, &stops, &spaces);
    const std::uint32_t stop = FirstStop(bytes, stops, DisplayWidth);
    if (stop < DisplayWidth) {
        const ByteClass kind = byteClasses[bytes[stop]];
        if (kind == Kludge && stop == 0)
            return KludgeLineAtOnce(input, bytes, stops, text, length, ended);
        if (kind != LineEnd && kind != TextEnd) return false;
        std::memcpy(text, bytes, LineLook);
        input.Advance(stop + 1);  // the CR or NUL is consumed
        *length = stop;
        *ended = kind == TextEnd;
        return true;
    }
    // 78 plain bytes: a full line, cut at its last space from column 2 on
    // (bytes 1 to 77), the input left at the byte after that space; with no
    // such space the line stays whole.
    std::memcpy(text, bytes, LineLook);
    const std::uint64_t low = spaces.low & ~std::uint64_t{1};
    const std::uint64_t high = spaces.high & ((std::uint64_t{1} << (DisplayWidth - 64)) - 1);
    std::uint32_t cut = DisplayWidth;
    if (high != 0) {
        cut = 64 + 63 - static_cast<std::uint32_t>(__builtin_clzll(high));
        input.Advance(cut + 1);
    } else if (low != 0) {
        cut = 63 - static_cast<std::uint32_t>(__builtin_clzll(low));
        input.Advance(cut + 1);
    } else {
        input.Advance(DisplayWidth);
    }
    *length = cut;
    *ended = false;
    return true;
}

// Runs of plain bytes go to the line whole, found a chunk at a time; the
// bytes that stop them are taken one by one through the byte-class table.
// The space where a long line is cut is looked for once, when it is full.
// text: room for LineLook bytes, which may all be written.
template <typename Chunks>
bool ReadBodyLineInRuns(BufferedInput& input, char* text, std::uint32_t* length) {
    *length = 0;
    if (input.Status() != BufferedInput::StatusOk) return true;
    {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        bool ended = false;
        if (count >= LineLook && LineAtOnce<Chunks>(input, bytes, text, length, &ended))
            return ended;
    }
    const std::uint64_t lineStart = input.Position();
    std::uint32_t n = 0;
    ColumnShifts shifts;
    for (;;) {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;  // a failed read: the end of the text
        std::uint32_t i = 0;
        // The stop bytes among the next `known` bytes from i, one bit each.
        std::uint64_t stops = 0;
        std::uint32_t known = 0;
        while (i < count) {
            if (known == 0) {
                if (count - i >= Chunk) {
                    stops = Chunks::Stops(bytes + i, &known);
                } else {
                    known = count - i;
                    stops = StopsOf(bytes + i, known);
                }
            }
            std::uint32_t stop = known;
            while (stops != 0) {
                stop = static_cast<std::uint32_t>(__builtin_ctzll(stops));
                if (byteClasses[bytes[i + stop]] != Plain) break;
                stops &= stops - 1;  // a plain byte below 14 (a tab, say) belongs to the run
                stop = known;
            }
            const std::uint32_t room = DisplayWidth - n;
            const std::uint32_t run = stop < room ? stop : room;
            if (count - i >= Chunk && n + Chunk <= LineLook) {
                // What lies past the run is written over later.
                std::memcpy(text + n, bytes + i, Chunk);
            } else {
                std::memcpy(text + n, bytes + i, run);
            }
            n += run;
            i += run;
            if (n == DisplayWidth) {
                input.Advance(i);
                return Wrap(input, text, length, n, lineStart, shifts);
            }
            if (stop == known) {  // no stop byte among the known ones
                known = 0;
                continue;
            }
            // The stop byte and the run before it leave the known bytes.
            stops = stop + 1 < 64 ? stops >> (stop + 1) : 0;
            known -= stop + 1;
            const ByteClass kind = byteClasses[bytes[i++]];
            if (kind == Dropped) {
                shifts.Add(n, 1);
                continue;
            }
            if (kind == Kludge) {
                shifts.Add(n, -1);
                text[n++] = '^';
                text[n++] = 'A';
                if (n < DisplayWidth) continue;
                input.Advance(i);
                return Wrap(input, text, length, n, lineStart, shifts);
            }
            input.Advance(i);
            *length = n;
            return kind == TextEnd;  // at a CR the text goes on
        }
        input.Advance(i);
    }
    *length = n;
    return true;
}

static_assert(sizeof DisplayLine::text == LineLook, "a line buffer holds what one look copies");

}  // namespace

bool ReadBodyLine(BufferedInput& input, DisplayLine& line) {
    return ReadBodyLineInRuns<FastChunks>(input, line.text, &line.length);
}

namespace body_line {

bool Portable(BufferedInput& input, DisplayLine& line) {
    return ReadBodyLineInRuns<PortableChunks>(input, line.text, &line.length);
}

bool ByteAtATime(BufferedInput& input, DisplayLine& line) {
    line.length = 0;
    if (input.Status() != BufferedInput::StatusOk) return true;
    char* const text = line.text;
    std::uint32_t n = 0;
    // The highest column from 2 on that holds a space, and the offset of the
    // input byte after that space.
    std::uint32_t cutColumn = 0;
    std::uint64_t resumeOffset = 0;
    for (;;) {
        // The bytes are taken straight from the input's buffer, one at a time.
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;  // a failed read: the end of the text
        const std::uint64_t base = input.Position();
        std::uint32_t i = 0;
        while (i < count) {
            const unsigned char c = bytes[i++];
            const ByteClass kind = byteClasses[c];
            if (kind == Plain) {
                text[n++] = static_cast<char>(c);
                // Kept without a branch: spaces come too irregularly to predict.
                const bool cut = (c == ' ') & (n >= 2);
                cutColumn = cut ? n : cutColumn;
                resumeOffset = cut ? base + i : resumeOffset;
            } else if (kind == Dropped) {
                continue;
            } else if (kind == Kludge) {
                text[n++] = '^';
                text[n++] = 'A';
            } else {
                input.Advance(i);
                line.length = n;
                return kind == TextEnd;  // at a CR the text goes on
            }
            if (n < DisplayWidth) continue;
            input.Advance(i);
            if (cutColumn != 0) {
                // The space and what follows it leave the line; the characters after
                // the space are read again as the start of the next line.
                line.length = cutColumn - 1;
                input.Seek(resumeOffset);
            } else {
                line.length = n;
            }
            return false;
        }
        input.Advance(i);
    }
    line.length = n;
    return true;
}

}  // namespace body_line

bool ReadBodyLineInCharacters(BufferedInput& input, CharacterLine& line) {
    line.length = 0;
    if (input.Status() != BufferedInput::StatusOk) return true;
    char* const text = line.text;
    std::uint32_t n = 0;     // columns
    std::uint32_t used = 0;  // bytes of text
    // Continuation bytes that the character being read still announces.
    std::uint32_t pending = 0;
    // The highest column from 2 on that holds a space, the bytes before that
    // space, and the offset of the input byte after it.
    std::uint32_t cutColumn = 0;
    std::uint32_t cutBytes = 0;
    std::uint64_t resumeOffset = 0;
    auto wrap = [&] {
        if (cutColumn != 0) {
            line.length = cutBytes;
            input.Seek(resumeOffset);
        } else {
            line.length = used;
        }
        return false;
    };
    for (;;) {
        std::uint32_t count = 0;
        const unsigned char* bytes = input.Window(&count);
        if (count == 0) break;  // a failed read: the end of the text
        const std::uint64_t base = input.Position();
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char c = bytes[i];
            if (pending != 0 && IsUtf8Continuation(c)) {
                text[used++] = static_cast<char>(c);
                if (--pending == 0 && n >= DisplayWidth) {
                    input.Advance(i + 1);
                    return wrap();
                }
                continue;
            }
            pending = 0;
            // The last column's character is whole: this byte begins the next line.
            if (n >= DisplayWidth) {
                input.Advance(i);
                return wrap();
            }
            const ByteClass kind = byteClasses[c];
            if (kind == Plain) {
                text[used++] = static_cast<char>(c);
                ++n;
                if (c == ' ' && n >= 2) {
                    cutColumn = n;
                    cutBytes = used - 1;
                    resumeOffset = base + i + 1;
                }
                pending = Utf8ContinuationsAfter(c);
            } else if (kind == Dropped) {
                continue;
            } else if (kind == Kludge) {
                text[used++] = '^';
                text[used++] = 'A';
                n += 2;
            } else {
                input.Advance(i + 1);
                line.length = used;
                return kind == TextEnd;  // at a CR the text goes on
            }
            if (n >= DisplayWidth && pending == 0) {
                input.Advance(i + 1);
                return wrap();
            }
        }
        input.Advance(count);
    }
    line.length = used;
    return true;
}

void PrintBodyLines(BufferedInput& input, LineWriter& out, BodyColumns columns) {
    if (columns == BodyColumns::Utf8Characters) {
        CharacterLine line;
        for (;;) {
            const bool ended = ReadBodyLineInCharacters(input, line);
            if (!ended || line.length != 0) out.Line(line.View());
            if (ended) return;
        }
    }
    DisplayLine line;
    for (;;) {
        // Where the block has room for a whole line buffer and CR LF, the line
        // is read straight into it, and only its characters and CR LF are kept.
        if (char* at = out.Room(sizeof line.text + 2)) {
            std::uint32_t length = 0;
            const bool ended = ReadBodyLineInRuns<FastChunks>(input, at, &length);
            if (ended && length == 0) return;
            at[length] = '\r';
            at[length + 1] = '\n';
            out.Commit(length + 2);
            if (ended) return;
        } else {
            const bool ended = ReadBodyLine(input, line);
            // The last line of a text is printed when it holds characters.
            if (!ended || line.length != 0) out.Line(line.View());
            if (ended) return;
        }
    }
}

}  // namespace fidonet
