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
};

#if defined(__SSE2__)
struct Sse2Chunks {
    static std::uint64_t Stops(const unsigned char* p, std::uint32_t* known) {
        *known = Chunk;
        return Stops16(p) | Stops16(p + 16) << 16 | Stops16(p + 32) << 32 | Stops16(p + 48) << 48;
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
bool Wrap(BufferedInput& input, DisplayLine& line, std::uint32_t n, std::uint64_t lineStart,
          const ColumnShifts& shifts) {
    std::uint32_t k = n;
    while (k > 1 && line.text[k - 1] != ' ') --k;
    if (k > 1) {
        // The space is in column k; the characters after it are read again.
        line.length = k - 1;
        input.Seek(lineStart + k + static_cast<std::int64_t>(shifts.Before(k)));
    } else {
        line.length = n;
    }
    return false;
}

// Runs of plain bytes go to the line whole, found a chunk at a time; the
// bytes that stop them are taken one by one through the byte-class table.
// The space where a long line is cut is looked for once, when it is full.
template <typename Chunks>
bool ReadBodyLineInRuns(BufferedInput& input, DisplayLine& line) {
    line.length = 0;
    if (input.Status() != BufferedInput::StatusOk) return true;
    char* const text = line.text;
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
            if (count - i >= Chunk && n + Chunk <= sizeof line.text) {
                // What lies past the run is written over later.
                std::memcpy(text + n, bytes + i, Chunk);
            } else {
                std::memcpy(text + n, bytes + i, run);
            }
            n += run;
            i += run;
            if (n == DisplayWidth) {
                input.Advance(i);
                return Wrap(input, line, n, lineStart, shifts);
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
                return Wrap(input, line, n, lineStart, shifts);
            }
            input.Advance(i);
            line.length = n;
            return kind == TextEnd;  // at a CR the text goes on
        }
        input.Advance(i);
    }
    line.length = n;
    return true;
}

}  // namespace

bool ReadBodyLine(BufferedInput& input, DisplayLine& line) {
    return ReadBodyLineInRuns<FastChunks>(input, line);
}

namespace body_line {

bool Portable(BufferedInput& input, DisplayLine& line) {
    return ReadBodyLineInRuns<PortableChunks>(input, line);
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

void PrintBodyLines(BufferedInput& input, LineWriter& out) {
    DisplayLine line;
    while (!ReadBodyLine(input, line)) {
        // The whole line buffer is copied in one fixed-size move where the
        // block has room for it, then only its characters and CR LF are kept.
        if (char* at = out.Room(sizeof line.text + 2)) {
            std::memcpy(at, line.text, sizeof line.text);
            at[line.length] = '\r';
            at[line.length + 1] = '\n';
            out.Commit(line.length + 2);
        } else {
            out.Line(line.View());
        }
    }
    if (line.length != 0) out.Line(line.View());
}

}  // namespace fidonet
