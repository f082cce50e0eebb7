// The RTF window scanner that settles whole windows from AVX-512 bit masks
// and packs their kept bytes with byte compression, compiled with AVX-512
// (F, BW, VL, VBMI, VBMI2), BMI and POPCNT: chosen when the library is
// loaded on processors that have them.
#include "filters/rtf/rtf_scan.h"

#if defined(__AVX512VBMI2__)
#include "filters/rtf/rtf_packed_window.h"

namespace lexivo::rtf {

namespace {

// The row named by the `length` letters at p, or -1 (as findControlWord
// gives for them, the word cut to 29 letters: no name has sixteen). Reads
// up to sixteen bytes at p.
inline int rowOfLetters(const std::uint8_t* p, std::uint32_t length) {
    if (length <= shortWordLetters) {
        std::uint64_t letters;
        std::memcpy(&letters, p, sizeof letters);
        letters &= letterMasks.keep[length];
        const std::uint32_t slot = shortWordSlot(letters);
        // Without a branch: whether a word is known is hard to foretell.
        const int found = shortWords.name[slot] == letters;
        return ((shortWords.row[slot] + 1) & -found) - 1;
    }
    if (length < tokenLimit) {
        const ControlWord* row = findLongWord(p, length);
        return row == nullptr ? -1 : static_cast<int>(row - controlWords);
    }
    return -1;
}

inline const ControlWord* rowAt(int row) { return row < 0 ? nullptr : &controlWords[row]; }

// What the group stack lets a window do with its braces at once: whether
// it is made of pool nodes alone, with no group lost (then a brace only
// moves poolUsed), and the highest of those nodes that saved another
// state than the current discarding and the plain byte mode (-1 for none):
// the "}" that closes it changes the state.
struct PackedGroups {
    bool inPool;
    std::int32_t floor;
};
inline PackedGroups packedGroupsOf(const RtfStreamState* s) {
    PackedGroups g{false, -1};
    const std::int32_t depth = static_cast<std::int32_t>(s->poolUsed);
    g.inPool =
        s->lostGroups == 0 && s->groupTop == (depth > 0 ? &s->groupPool[depth - 1] : nullptr);
    if (g.inPool) {
        for (std::int32_t level = depth - 1; level >= 0; --level) {
            const GroupNode& node = s->groupPool[level];
            if (node.savedDiscarding != s->discarding || node.savedByteMode != BytesPlain) {
                g.floor = level;
                break;
            }
        }
    }
    return g;
}

template <typename Mask>
inline Mask lowBits(unsigned n, unsigned width) {
    return n >= width ? ~Mask(0) : (Mask(1) << n) - 1;
}

// The masks scanPackedWith makes of a window, and where it cuts it.
template <typename Win>
struct PackedTokens {
    using Mask = typename Win::Mask;
    typename Win::Bytes v;
    Mask open, close, space, letter, param, stops, starts;
    Mask words, symbols, braces, text, candidates;
    unsigned cut;
};

// The looked-up words at the backslashes of w, in order: a word that emits
// puts its byte in place of its backslash (marked in emits); a known word
// of any other kind changes the state and is settled on its own. Returns
// the offset of the first such word, or the window's width when none.
template <typename Win>
inline __attribute__((always_inline)) unsigned packWords(const std::uint8_t* p,
                                                         typename Win::Mask w,
                                                         typename Win::Mask letter,
                                                         typename Win::Mask& emits,
                                                         typename Win::Bytes& packed) {
    using Mask = typename Win::Mask;
    for (; w != 0; w &= w - 1) {
        const unsigned k = Win::lowest(w);
        const std::uint32_t length = Win::lowest(static_cast<Mask>(~letter >> (k + 1)));
        const int row = rowOfLetters(p + k + 1, length) + 1;
        const std::uint8_t action = packedRows.action[row];
        if (action == PackedSettle) return k;
        const Mask bit = static_cast<Mask>(action) << k;
        emits |= bit;
        packed = Win::put(packed, bit, packedRows.byte[row]);
    }
    return Win::width;
}

// The same for the control symbols at the backslashes of y. An escape whose
// two digits are ordinary bytes before the cut is taken whole: it emits its
// byte, its digits are marked in hexDigits, and the byte mode stays plain;
// any other escape is settled on its own.
template <typename Win>
inline __attribute__((always_inline)) unsigned packSymbols(
    const RtfStreamState* s, const std::uint8_t* p, typename Win::Mask y, typename Win::Mask stops,
    unsigned cut, typename Win::Mask& emits, typename Win::Bytes& packed,
    typename Win::Mask& hexDigits) {
    using Mask = typename Win::Mask;
    for (; y != 0; y &= y - 1) {
        const unsigned k = Win::lowest(y);
        const int row = symbolRows.row[p[k + 1]] + 1;
        std::uint8_t action = packedRows.action[row];
        std::uint8_t byte = packedRows.byte[row];
        if (p[k + 1] == '\'') {
            action = PackedSettle;
            if (s->hexDigitsLeft == 2 && k + 3 < cut && ((stops >> (k + 2)) & 3) == 0) {
                action = PackedEmit;
                byte = static_cast<std::uint8_t>(
                    (hexDigitValue(p[k + 2]) * 16u + hexDigitValue(p[k + 3])) & 0xFF);
                hexDigits |= Mask(3) << (k + 2);
            }
        }
        if (action == PackedSettle) return k;
        const Mask bit = static_cast<Mask>(action) << k;
        emits |= bit;
        packed = Win::put(packed, bit, byte);
    }
    return Win::width;
}

// Pool nodes from level `from` up to `to`, written as pushGroup writes them
// with `discarding` saved.
LEXIVO_RTF_INLINE void writePoolNodes(RtfStreamState* s, std::int32_t from, std::int32_t to,
                                      std::uint32_t discarding) {
    for (std::int32_t level = from; level < to; ++level) {
        GroupNode& node = s->groupPool[level];
        node.next = level > 0 ? &s->groupPool[level - 1] : nullptr;
        node.savedDiscarding = discarding;
        node.savedByteMode = BytesPlain;
    }
}

// The group stack made of the pool's first `depth` nodes.
LEXIVO_RTF_INLINE void setPoolDepth(RtfStreamState* s, std::int32_t depth) {
    s->poolUsed = static_cast<std::uint32_t>(depth);
    s->groupTop = depth > 0 ? &s->groupPool[depth - 1] : nullptr;
}

// Where the words and symbols of a stretch stop it: at the first that
// changes the state. While not discarding, those before the stop that emit
// put their byte in packed (marked in emits, escapes' digits in hexDigits).
template <typename Win>
LEXIVO_RTF_INLINE unsigned stretchTokensStop(const RtfStreamState* s, const std::uint8_t* p,
                                             const PackedTokens<Win>& t, typename Win::Mask stretch,
                                             typename Win::Mask& emits, typename Win::Bytes& packed,
                                             typename Win::Mask& hexDigits) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    unsigned stop = t.cut;
    if (s->discarding) {
        // Discarding: starPending is clear (it is set only while not
        // discarding, and a word that starts discarding clears it), and of
        // the words only "\bin" does anything.
        const Mask bins = t.words & stretch & (Win::equal(t.v, 'b') >> 1) &
                          (Win::equal(t.v, 'i') >> 2) & (Win::equal(t.v, 'n') >> 3) &
                          (~t.letter >> 4);
        return bins != 0 ? Win::lowest(bins) : stop;
    }
    if (s->starPending) {
        // The next word or symbol ends the pending "\*".
        const Mask next = t.starts & stretch;
        if (next != 0) {
            stop = Win::lowest(next);
        }
    }
    const unsigned word =
        packWords<Win>(p, t.candidates & stretch & lowBits<Mask>(stop, W), t.letter, emits, packed);
    if (word != W) stop = word;
    const unsigned symbol = packSymbols<Win>(s, p, t.symbols & stretch & lowBits<Mask>(stop, W),
                                             t.stops, t.cut, emits, packed, hexDigits);
    if (symbol != W) stop = symbol;
    return stop;
}

// The braces of a stretch before its stop, settled at once where the group
// stack allows; returns the stop, moved to the first brace that is to be
// settled on its own.
template <typename Win>
LEXIVO_RTF_INLINE unsigned settleBraces(RtfStreamState* s, const PackedGroups& groups,
                                        typename Win::Mask braces, typename Win::Mask open,
                                        typename Win::Mask close, unsigned stop) {
    using Mask = typename Win::Mask;
    const std::int32_t depthBefore = static_cast<std::int32_t>(s->poolUsed);
    const std::int32_t opens = static_cast<std::int32_t>(Win::count(braces & open));
    const std::int32_t closes = static_cast<std::int32_t>(Win::count(braces & close));
    if (!groups.inPool) {
        return Win::lowest(braces);
    }
    if (depthBefore - closes > groups.floor &&
        depthBefore + opens <= static_cast<std::int32_t>(groupPoolSize)) {
        // However the braces come, none of them closes the floor's node or
        // needs a node past the pool. The nodes left open from the lowest
        // level reached up are as pushGroup writes them; so are those below
        // it, down to the floor, which are written again with the values
        // they hold.
        const std::int32_t depth = depthBefore + opens - closes;
        writePoolNodes(s, depthBefore - closes, depth, s->discarding);
        noteLowestOf<Win>(s, depthBefore, braces, close, closes);
        setPoolDepth(s, depth);
        return stop;
    }
    // Every node opened here saves the current state, and every node closed
    // here saved it too, down to the floor.
    std::int32_t depth = depthBefore;
    std::int32_t bottom = depth;
    for (Mask b = braces; b != 0; b &= b - 1) {
        const unsigned k = Win::lowest(b);
        const std::int32_t then = depth + 1 - 2 * static_cast<std::int32_t>((close >> k) & 1);
        if (then == groups.floor || then > static_cast<std::int32_t>(groupPoolSize)) {
            stop = k;
            break;
        }
        depth = then;
        bottom = then < bottom ? then : bottom;
    }
    writePoolNodes(s, bottom, depth, s->discarding);
    noteLowest(s, bottom);
    if (depth != depthBefore) {
        setPoolDepth(s, depth);
    }
    return stop;
}

// The token or brace at `stop` on its own, with the state block's own
// operations; a byte it emits goes into packed and keep. Returns where the
// next stretch starts, or, with leave set, where the window ends for the
// byte loop to go on (a binary run, an escape whose digits are not in the
// window, a "}" that gives an escape back).
template <typename Win>
LEXIVO_RTF_INLINE unsigned settleOne(RtfStreamState* s, const std::uint8_t* p,
                                     const PackedTokens<Win>& t, unsigned stop,
                                     typename Win::Bytes& packed, typename Win::Mask& keep,
                                     bool& leave) {
    using Mask = typename Win::Mask;
    const Mask bit = Mask(1) << stop;
    if ((t.braces & bit) != 0) {
        if ((t.open & bit) != 0) {
            pushGroup(s);
        } else {
            popGroup(s);
        }
        leave = s->byteMode != BytesPlain;  // a group opened during an escape gives it back
        return stop + 1;
    }
    int emitted;
    unsigned from;
    if ((t.words & bit) != 0) {
        const std::uint32_t length = Win::lowest(static_cast<Mask>(~t.letter >> (stop + 1)));
        const ControlWord* found = rowAt(rowOfLetters(p + stop + 1, length));
        if (found != nullptr && found->kind == Special && found->value == BinaryRun) {
            leave = true;  // the byte loop reads the parameter and the run
            return stop;
        }
        const unsigned digitsAt = stop + 1 + length;
        const unsigned delimiter = digitsAt + Win::lowest(static_cast<Mask>(~t.param >> digitsAt));
        emitted = actOnWord(s, found);
        from = delimiter + static_cast<unsigned>((t.space >> delimiter) & 1);
    } else {
        emitted = actOnWord(s, rowAt(symbolRows.row[p[stop + 1]]));
        from = stop + 2;
        if (s->byteMode == BytesHex) {
            if (s->hexDigitsLeft != 2 || stop + 3 >= t.cut || ((t.stops >> (stop + 2)) & 3) != 0) {
                leave = true;  // the byte loop takes the digits
                return from;
            }
            emitted = static_cast<int>(
                (hexDigitValue(p[stop + 2]) * 16u + hexDigitValue(p[stop + 3])) & 0xFF);
            s->byteMode = BytesPlain;
            from = stop + 4;
        }
    }
    if (emitted != noByte) {
        packed = Win::put(packed, bit, static_cast<std::uint8_t>(emitted));
        keep |= bit;
    }
    return from;
}

// One window of scanPackedWith settled in stretches (see there), from the
// masks it made: the kept bytes packed at o; returns how many. next is set
// to where the next window starts, and leave when scanInput is to take the
// byte there. Out of line: the common window does without it.
template <typename Win>
__attribute__((noinline)) std::uint32_t settleStretches(RtfStreamState* s, const std::uint8_t* p,
                                                        const PackedTokens<Win>& t, std::uint8_t* o,
                                                        unsigned& next, bool& leave) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    const Mask below = lowBits<Mask>(t.cut, W);
    PackedGroups groups = packedGroupsOf(s);
    next = t.cut;
    leave = false;
    typename Win::Bytes packed = t.v;
    Mask keep = 0;
    Mask hexDigits = 0;  // the digits of escapes taken whole
    unsigned from = 0;
    while (from < t.cut) {
        const Mask stretch = below & ~lowBits<Mask>(from, W);
        Mask emits = 0;
        // The token or brace that ends the stretch.
        unsigned stop = stretchTokensStop<Win>(s, p, t, stretch, emits, packed, hexDigits);
        const Mask braces = t.braces & stretch & lowBits<Mask>(stop, W);
        if (braces != 0) {
            stop = settleBraces<Win>(s, groups, braces, t.open, t.close, stop);
        }
        if (!s->discarding) {
            keep |= ((t.text & ~hexDigits) | emits) & stretch & lowBits<Mask>(stop, W);
        }
        // Escapes after the stop are looked at again by the next stretch.
        hexDigits &= lowBits<Mask>(stop, W);
        if (stop >= t.cut) {
            break;
        }
        from = settleOne<Win>(s, p, t, stop, packed, keep, leave);
        groups = packedGroupsOf(s);
        if (leave) {
            next = from;
            break;
        }
    }
    Win::pack(o, packed, keep);
    return Win::count(keep);
}

// The backslashes that start a token: all of them but in a run of
// backslashes, where each start takes the byte after it.
template <typename Win>
LEXIVO_RTF_INLINE typename Win::Mask tokenStarts(typename Win::Mask backslash) {
    using Mask = typename Win::Mask;
    Mask starts = backslash;
    if ((backslash & (backslash << 1)) != 0) {
        starts = 0;
        for (Mask rest = backslash; rest != 0;) {
            const unsigned k = Win::lowest(rest);
            starts |= Mask(1) << k;
            rest &= ~(Mask(3) << k);
        }
    }
    return starts;
}

// Where the window is cut: before its last token when that may run past
// the window, a word whose letters or parameter reach its end or a symbol
// in its last three bytes; else the window's width.
template <typename Win>
LEXIVO_RTF_INLINE unsigned windowCut(typename Win::Mask starts, typename Win::Mask wordStarts,
                                     typename Win::Mask paramEnds) {
    unsigned cut = Win::width;
    if (starts != 0) {
        const unsigned final = Win::highest(starts);
        // (A word's parameter ends after its backslash, which may be where
        // the word before it ends.)
        const bool whole = ((wordStarts >> final) & 1) != 0 ? (paramEnds >> (final + 1)) != 0
                                                            : final + 3 < Win::width;
        if (!whole) {
            cut = final;
        }
    }
    return cut;
}

// The words (their backslashes) that pass the sieve, of the window v whose
// words' letters are wordLetters: the byte of each word's letters, the k-th
// of them taken from k places on where the word has k letters.
template <typename Win>
LEXIVO_RTF_INLINE typename Win::Mask sieveCandidates(typename Win::Bytes v,
                                                     typename Win::Mask words,
                                                     typename Win::Mask wordLetters) {
    using Mask = typename Win::Mask;
    Mask reach = wordLetters;
    typename Win::Bytes h = Win::ahead(Win::lookup(v, wordSieve.letter[0]), 1, reach >> 1);
    for (unsigned k = 2; k <= sieveLetters; ++k) {
        reach &= wordLetters >> (k - 1);
        h = Win::bitwiseXor(h, Win::ahead(Win::lookup(v, wordSieve.letter[k - 1]), k, reach >> 1));
    }
    return words & Win::common(Win::lookup(h, wordSieve.present),
                               Win::lookup(Win::shiftRight4(h), wordSieve.bit));
}

// The masks of the window at p (see scanPackedWith), cut before a token
// that runs past its end; a cut of 0 is a token longer than a window.
template <typename Win>
LEXIVO_RTF_INLINE PackedTokens<Win> packedTokensAt(const std::uint8_t* p) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    const typename Win::Bytes v = Win::load(p);
    const Mask backslash = Win::equal(v, '\\');
    const Mask open = Win::equal(v, '{');
    const Mask close = Win::equal(v, '}');
    const Mask lineBreak = Win::equal(v, 10) | Win::equal(v, 13);
    const Mask space = Win::equal(v, ' ');
    const Mask letter = Win::within(Win::folded(v), 'a', 25);
    const Mask param = Win::within(v, '0', 9) | Win::equal(v, '-');
    const Mask stops = backslash | open | close | lineBreak;

    const Mask starts = tokenStarts<Win>(backslash);
    const Mask wordStarts = starts & (letter >> 1);
    const Mask letterEnds = (letter + (wordStarts << 1)) & ~letter;
    const Mask paramEnds = (param + letterEnds) & ~param;
    const unsigned cut = windowCut<Win>(starts, wordStarts, paramEnds);
    const Mask below = lowBits<Mask>(cut, W);
    const Mask words = wordStarts & below;
    const Mask symbols = starts & ~wordStarts & below;
    const Mask symbolBytes = symbols << 1;
    // The bytes of the tokens below the cut: each word from its backslash
    // to its parameter's end, and the space after that.
    const Mask taken = (paramEnds - words) | (paramEnds & space) | symbols | symbolBytes;
    const Mask braces = (open | close) & ~symbolBytes & below;
    const Mask text = ~(taken | open | close | lineBreak) & below;
    Mask candidates = 0;
    if (words != 0) {
        candidates = sieveCandidates<Win>(v, words, letterEnds - (wordStarts << 1));
    }
    return PackedTokens<Win>{v,      open,  close,   space,  letter, param,      stops,
                             starts, words, symbols, braces, text,   candidates, cut};
}

// The common window, taken whole when nothing in it changes the state (not
// discarding, no pending "\*", a group stack of pool nodes): only its words
// that pass the sieve are looked up; those that emit, and the symbols that
// do, put their byte in place of their backslash, and the kept bytes go to
// o. Returns false, with nothing changed, when something in it does change
// the state.
template <typename Win>
LEXIVO_RTF_INLINE bool takeCommonWindow(RtfStreamState* s, const std::uint8_t* p,
                                        const PackedTokens<Win>& t, const PackedGroups& groups,
                                        std::uint8_t* o, std::uint32_t& produced) {
    using Mask = typename Win::Mask;
    constexpr unsigned W = Win::width;
    typename Win::Bytes packed = t.v;
    Mask emits = 0;
    Mask hexDigits = 0;
    const bool plain =
        packWords<Win>(p, t.candidates, t.letter, emits, packed) == W &&
        packSymbols<Win>(s, p, t.symbols, t.stops, t.cut, emits, packed, hexDigits) == W;
    const std::int32_t depthBefore = static_cast<std::int32_t>(s->poolUsed);
    const std::int32_t opens = static_cast<std::int32_t>(Win::count(t.braces & t.open));
    const std::int32_t closes = static_cast<std::int32_t>(Win::count(t.braces & t.close));
    if (!plain || depthBefore - closes <= groups.floor ||
        depthBefore + opens > static_cast<std::int32_t>(groupPoolSize)) {
        return false;
    }
    // As in settleBraces: the nodes from the lowest level the braces may
    // reach up to the depth they leave are written as pushGroup writes
    // them, or again with the values they hold.
    const std::int32_t depth = depthBefore + opens - closes;
    writePoolNodes(s, depthBefore - closes, depth, 0);
    noteLowestOf<Win>(s, depthBefore, t.braces, t.close, closes);
    setPoolDepth(s, depth);
    const Mask keep = (t.text & ~hexDigits) | emits;
    Win::pack(o, packed, keep);
    produced += Win::count(keep);
    return true;
}

// The text state in the plain byte mode a window at a time, for processors
// with AVX-512 byte compression (checked at run time). The window's byte
// classes give, as bit masks, what the byte loop would make of each byte:
//
// - every backslash that is not the symbol of the one before it starts a
//   token (a backslash run's odd members are symbols);
// - a token is a word when a letter follows its backslash: the letters,
//   then the digits and minus signs of its parameter (the end of each run
//   found by one addition, whose carry runs through it), then a space that
//   is consumed; otherwise a symbol of two bytes, four for a hexadecimal
//   escape with two ordinary digits when not discarding;
// - braces and line breaks outside tokens, and text: every other byte.
//
// The window is then settled in stretches of one state each (at once, when
// nothing in it changes the state: the common window). While not
// discarding, a stretch keeps its text, and the words and symbols that
// emit put their byte in place of their backslash; unknown words do
// nothing, and only the words that pass the word sieve are looked up;
// braces only move the depth in the pool, and the nodes left open are
// written as pushGroup would have written them, since every one of them
// saves the same state. While discarding, a stretch keeps nothing: only
// its braces count (no word or symbol changes the state then but "\bin",
// which the byte loop takes, and "\*" sets no pending star). A stretch
// ends at the first token or brace that changes the state: "\*", a word
// after it, a word that starts discarding, a "}" that closes a group whose
// node saved another state, a brace the pool cannot take; that one is
// settled on its own, with the state block's own operations, and
// the next stretch starts after it. The kept bytes of the whole window go
// out through one compression.
//
// A token that runs past the window's end starts the next window. The
// window ends early, with i at a byte the text state is to take, where
// the byte loop must go on: a binary run, an escape that does not end in
// the window, a "}" that gives an escape back; scanInput takes it there.
template <typename Win>
bool scanPackedWith(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                    std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room) {
    constexpr unsigned W = Win::width;
    constexpr std::int32_t span = static_cast<std::int32_t>(W);
    const std::int32_t end = last + 1;
    std::int32_t i = at;
    std::uint32_t produced = producedAt;
    PackedGroups groups = packedGroupsOf(s);
    // A window reads twice its width (a word's letters are read sixteen
    // bytes at a time) and writes its width of output, of which it counts
    // at most as many bytes as it has taken.
    while (end - i >= 2 * span && room - produced >= W && s->byteMode == BytesPlain) {
        const std::uint8_t* const p = in + i;
        const PackedTokens<Win> tokens = packedTokensAt<Win>(p);
        if (tokens.cut == 0) {
            break;  // a token longer than a window: the byte loop's
        }
        if (!s->discarding && !s->starPending && groups.inPool &&
            takeCommonWindow<Win>(s, p, tokens, groups, out + produced, produced)) {
            i += static_cast<std::int32_t>(tokens.cut);
            continue;
        }
        unsigned next;
        bool leave;
        produced += settleStretches<Win>(s, p, tokens, out + produced, next, leave);
        groups = packedGroupsOf(s);
        i += static_cast<std::int32_t>(next);
        if (leave) {
            break;
        }
    }
    at = i;
    producedAt = produced;
    return false;
}

}  // namespace

bool scanRuns512(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at, std::int32_t last,
                 std::uint8_t* out, std::uint32_t& producedAt, std::uint32_t room) {
    return scanPackedWith<PackedWindow>(s, in, at, last, out, producedAt, room);
}

}  // namespace lexivo::rtf
#endif
