// The window scanner of the 128- and 256-bit widths (see ScanRuns in
// rtf_scan.h): one code over the masks of a window, which each width makes
// with vectors of its own (masksAt).
#pragma once

#include "filters/rtf/rtf_scan.h"

namespace lexivo::rtf {
namespace {

struct WindowMasks {
    Window stops;       // line breaks, backslashes, braces
    Window nonLetters;  // bytes that are not ASCII letters
    Window nonDigits;   // bytes that are neither digits nor minus signs
    Window spaces;
    // Where the token after a backslash ends, with its letters, parameter
    // and the space that delimits it: the bytes that are neither letters nor
    // parameter bytes nor spaces, and the bytes after spaces. The first one
    // from a word's letters on is where the next token starts, as long as no
    // letter follows its parameter; it is found with one shift and one
    // count, so that the next token waits on little.
    Window ends;
};

inline void setEnds(WindowMasks& m) {
    m.ends = (m.nonLetters & m.nonDigits & ~m.spaces) | (m.spaces << 1);
}

// No stop in the rest of the window, its last n bytes: all of it is text,
// stored a window's worth at a time (a fixed number of chunks).
LEXIVO_RTF_INLINE void takeWindowText(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                      std::int32_t end, std::uint8_t* out, std::uint32_t& produced,
                                      std::uint32_t room, std::int32_t n) {
    if (!s->discarding) {
        for (std::int32_t k = 0; k < windowBytes; k += 16) {
            store16(out + produced + k, load16(in + i + k));
        }
        produced += static_cast<std::uint32_t>(n);
    }
    i += n;
    if constexpr (sizeof(Window) == 4) {
        // On the 32-bit build, whose windows are half as wide, the rest of
        // the run is looked for sixteen bytes at a time with no other
        // masks, so that the next window starts at its end: that costs less
        // there than whole windows do.
        while (end - i >= runsInputMargin && room - produced >= runsRoomMargin) {
            const Chunk v = load16(in + i);
            const std::uint32_t bits = stopBits(v);
            const std::uint32_t k = bits == 0 ? 16 : lowestBit(bits);
            if (!s->discarding) {
                store16(out + produced, v);
                produced += k;
            }
            i += static_cast<std::int32_t>(k);
            if (bits != 0) {
                break;
            }
        }
    }
}

// A run of `run` text bytes that ends in the window. Runs are mostly short:
// two chunks are stored whatever the length, and a longer run takes the
// rest of a window's worth, a fixed number of chunks.
LEXIVO_RTF_INLINE void takeRun(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                               std::uint8_t* out, std::uint32_t& produced, std::uint32_t run) {
    if (!s->discarding) {
        store16(out + produced, load16(in + i));
        store16(out + produced + 16, load16(in + i + 16));
        if (run > 32) {
            for (std::int32_t k = 32; k < windowBytes; k += 16) {
                store16(out + produced + k, load16(in + i + k));
            }
        }
        produced += run;
    }
    i += static_cast<std::int32_t>(run);
}

// The "}" at i, and the ones right after it: groups mostly close in runs,
// and a line break of the source often follows. Both are settled as long
// as the closed groups leave the plain byte mode (a group opened during an
// escape gives the escape back when it closes) and the window lasts.
LEXIVO_RTF_INLINE void closeGroups(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                   std::int32_t base) {
    popGroup(s);
    ++i;
    while (in[i] == '}' && i - base < windowBytes && s->byteMode == BytesPlain) {
        popGroup(s);
        ++i;
    }
    if (textClass[in[i]] == TextLineBreak && i - base < windowBytes && s->byteMode == BytesPlain) {
        ++i;
    }
}

// The control symbol whose backslash is at i, with the two digits of an
// escape when they are in view (an escape is never begun while
// discarding). There is room for the bytes: one is stored whether or not
// there is one, and counted only when there is.
LEXIVO_RTF_INLINE void takeSymbol(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                  std::uint8_t* out, std::uint32_t& produced) {
    const std::int8_t row = symbolRows.row[in[i + 1]];
    const int emitted = actOnWord(s, row < 0 ? nullptr : &controlWords[row]);
    out[produced] = static_cast<std::uint8_t>(emitted);
    produced += emitted != noByte ? 1u : 0u;
    i += 2;
    if (s->byteMode == BytesHex && s->hexDigitsLeft == 2 && textClass[in[i]] == TextOrdinary &&
        textClass[in[i + 1]] == TextOrdinary) {
        const std::uint32_t value = hexDigitValue(in[i]) * 16u + hexDigitValue(in[i + 1]);
        out[produced++] = static_cast<std::uint8_t>(value & 0xFF);
        s->hexValue = 0;
        s->byteMode = BytesPlain;
        i += 2;
    }
}

// The control word of `length` letters at name, its parameter the `digits`
// bytes after them: looked up and acted on. Returns its row, or null.
LEXIVO_RTF_INLINE const ControlWord* takeWord(RtfStreamState* s, const std::uint8_t* name,
                                              std::uint32_t length, std::uint32_t digits,
                                              std::uint8_t* out, std::uint32_t& produced) {
    const ControlWord* row =
        length <= shortWordLetters ? findShortWord(name, length) : findLongWord(name, length);
    if (row == nullptr) {
        // An unknown word, the common case: all it does is end a pending
        // "\*", as actOnWord would.
        s->discarding |= s->starPending;
        s->starPending = 0;
        return row;
    }
    if (row->kind == Special && row->value == BinaryRun) {
        s->parameter = parameterOf(name + length, digits);
    }
    // As for a symbol, the byte is stored whether or not there is one.
    const int emitted = actOnWord(s, row);
    out[produced] = static_cast<std::uint8_t>(emitted);
    produced += emitted != noByte ? 1u : 0u;
    return row;
}

// Where the window loop goes on after a step of it.
enum class RunStep {
    Text,         // at text, up to the stop that ends it
    Open,         // at a "{"
    Control,      // at the backslash of a control word or symbol
    NextWindow,   // at a window that starts at i
    Leave,        // out of the scanner, the text state to take i
    LeaveToWord,  // out of the scanner, the word state to take i
};

// The "{" at i. A group mostly opens with a control word: taken next,
// where the branch that tells it has a site of its own.
LEXIVO_RTF_INLINE RunStep takeOpen(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                   std::int32_t base) {
    pushGroup(s);
    ++i;
    return in[i] == '\\' && i - base < windowBytes - 1 ? RunStep::Control : RunStep::Text;
}

// The "}" at i and those that follow (closeGroups); the next group often
// opens right after.
LEXIVO_RTF_INLINE RunStep takeClose(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                    std::int32_t base) {
    closeGroups(s, in, i, base);
    if (in[i] == '{' && i - base < windowBytes && s->byteMode == BytesPlain) {
        return RunStep::Open;
    }
    return s->byteMode != BytesPlain ? RunStep::NextWindow : RunStep::Text;
}

// The text from i, which is in the window, to the window's next stop, and
// what the stop starts.
LEXIVO_RTF_INLINE RunStep takeText(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                   std::int32_t base, std::int32_t end, const WindowMasks& m,
                                   std::uint8_t* out, std::uint32_t& produced, std::uint32_t room) {
    const std::uint32_t offset = static_cast<std::uint32_t>(i - base);
    const Window ahead = m.stops >> offset;
    if (ahead == 0) {
        takeWindowText(s, in, i, end, out, produced, room,
                       windowBytes - static_cast<std::int32_t>(offset));
        return RunStep::NextWindow;
    }
    takeRun(s, in, i, out, produced, lowestWindowBit(ahead));
    const std::uint8_t c = in[i];
    if (c == '{') {
        return RunStep::Open;
    }
    if (c == '}') {
        return takeClose(s, in, i, base);
    }
    if (c != '\\') {
        ++i;  // a line break of the source
        return RunStep::Text;
    }
    return RunStep::Control;
}

// The control word whose `length` letters start nameAt bytes into the
// window, its parameter and delimiter in view (ends: the window's ends mask
// from nameAt on). A space after the word is consumed; a backslash starts
// the next word in the text state as well, and any other byte is text: the
// next token starts where the ends mask says, unless a letter follows the
// parameter, which is text of its own.
LEXIVO_RTF_INLINE RunStep takeControlWord(RtfStreamState* s, const std::uint8_t* in,
                                          std::int32_t& i, std::int32_t base, const WindowMasks& m,
                                          std::uint32_t nameAt, std::uint32_t length, Window ends,
                                          std::uint8_t* out, std::uint32_t& produced) {
    const std::uint32_t digitsAt = nameAt + length;
    const std::uint32_t digits = lowestWindowBit(m.nonDigits >> digitsAt);
    if (digits >= tokenLimit) {
        return RunStep::Leave;
    }
    const std::uint32_t delimiter = digitsAt + digits;
    const ControlWord* row = takeWord(s, in + base + nameAt, length, digits, out, produced);
    i = base + static_cast<std::int32_t>(nameAt + lowestWindowBit(ends));
    if (((m.nonLetters >> delimiter) & 1) == 0) {
        i = base + static_cast<std::int32_t>(delimiter);
    }
    if (row != nullptr && s->byteMode != BytesPlain) {
        // A binary run begins; a backslash as its delimiter begins a new
        // word, before the run's data.
        if (in[base + delimiter] != '\\') {
            return RunStep::NextWindow;
        }
        i = base + static_cast<std::int32_t>(delimiter) + 1;
        beginWord(s);
        return RunStep::LeaveToWord;
    }
    // Words mostly come in runs: the next one is taken next, where the
    // branch that tells it has a site of its own.
    return in[i] == '\\' ? RunStep::Control : RunStep::Text;
}

// The control word or symbol whose backslash is at i, when its letters
// and parameter end in the window and number fewer than tokenLimit each.
LEXIVO_RTF_INLINE RunStep takeControl(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                      std::int32_t base, const WindowMasks& m, std::uint8_t* out,
                                      std::uint32_t& produced) {
    const std::uint32_t nameAt = static_cast<std::uint32_t>(i - base) + 1;
    if (nameAt >= windowBytes) {
        return RunStep::NextWindow;  // a backslash at the window's end
    }
    const Window ends = m.ends >> nameAt;
    if (ends == 0) {
        // The token runs to the window's end: taken again from a window at
        // the backslash, unless this is one.
        return i == base ? RunStep::Leave : RunStep::NextWindow;
    }
    const std::uint32_t length = lowestWindowBit(m.nonLetters >> nameAt);
    if (length == 0) {
        takeSymbol(s, in, i, out, produced);
        return s->byteMode != BytesPlain ? RunStep::NextWindow : RunStep::Text;
    }
    if (length >= tokenLimit) {
        return RunStep::Leave;
    }
    return takeControlWord(s, in, i, base, m, nameAt, length, ends, out, produced);
}

// The tokens of the window that starts at i, up to where the scanner is to
// go on after them.
template <WindowMasks (*masksAt)(const std::uint8_t*)>
LEXIVO_RTF_INLINE RunStep takeWindow(RtfStreamState* s, const std::uint8_t* in, std::int32_t& i,
                                     std::int32_t end, std::uint8_t* out, std::uint32_t& produced,
                                     std::uint32_t room) {
    const std::int32_t base = i;
    const WindowMasks m = masksAt(in + base);
    while (i - base < windowBytes) {
        RunStep step = takeText(s, in, i, base, end, m, out, produced, room);
        if (step == RunStep::Open) {
            step = takeOpen(s, in, i, base);
        }
        while (step == RunStep::Control) {
            step = takeControl(s, in, i, base, m, out, produced);
        }
        if (step != RunStep::Text) {
            return step;
        }
    }
    return RunStep::NextWindow;
}

// The text state a window at a time (see ScanRuns): runs of text go to the
// output 16 bytes at a time, and a control word or symbol with its
// parameter and delimiter in view is settled at once, straight from the
// input. The byte mode is plain at the top of each window: the tokens that
// leave it (a closing brace, an escape, a binary run) leave the window.
template <WindowMasks (*masksAt)(const std::uint8_t*)>
LEXIVO_RTF_INLINE bool scanRunsWith(RtfStreamState* s, const std::uint8_t* in, std::int32_t& at,
                                    std::int32_t last, std::uint8_t* out, std::uint32_t& producedAt,
                                    std::uint32_t room) {
    const std::int32_t end = last + 1;
    std::int32_t i = at;
    std::uint32_t produced = producedAt;
    RunStep step = RunStep::NextWindow;
    while (step == RunStep::NextWindow && end - i >= runsInputMargin &&
           room - produced >= runsRoomMargin && s->byteMode == BytesPlain) {
        step = takeWindow<masksAt>(s, in, i, end, out, produced, room);
    }
    at = i;
    producedAt = produced;
    return step == RunStep::LeaveToWord;
}

}  // namespace
}  // namespace lexivo::rtf
