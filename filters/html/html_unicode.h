// tagsieve's UTF-8 reading: what it adds to the scanner. The page's own
// bytes are decoded from the page's character set into UTF-8 before the
// scanner sees them (every set here keeps ASCII where ASCII is, so tags,
// entities and white space scan as before), and character references give
// their characters in UTF-8 where the code-page text gives one byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/api/filter_api.h"
#include "filters/html/html_parser.h"
#include "filters/html/html_unicode_tables.h"

namespace lexivo::html {

// The wide check's entry point (html_decode_256.cpp): from run, where the
// three bytes before p + run end whole well-formed characters, to a
// character boundary at most limit, all of it well-formed, 32 bytes at a
// time; returns run when it can take nothing.
std::size_t scanWellFormed256(const std::uint8_t* p, std::size_t run, std::size_t limit);
using Utf8Run = std::size_t (*)(const std::uint8_t* p, std::size_t run, std::size_t limit);

}  // namespace lexivo::html

namespace lexivo::html::unicode {

// The page's character set as a browser finds it before reading the page:
// a byte-order mark; else the first <meta charset> or <meta http-equiv=
// "Content-Type" content="...; charset=..."> with a known label in the
// first prescanSize bytes, outside comments (a tag that does not end there
// does not count); else UTF-8 when those bytes hold a character above
// U+007F and are well-formed UTF-8, as a browser may find by looking at
// the bytes; else Windows-1252. bomLength is the length of the mark, which
// is not text.
inline constexpr std::size_t prescanSize = 1024;

struct PageCharset {
    Charset charset;
    std::uint8_t bomLength;
};

PageCharset sniffCharset(const std::uint8_t* head, std::size_t size);

// The set a label names (surrounding ASCII white space and ASCII case
// ignored); false when the label is unknown.
bool charsetForLabel(const std::uint8_t* label, std::size_t size, Charset* charset);

// Writes the UTF-8 form of a code point (at most 4 bytes); code points that
// are surrogates or above U+10FFFF give U+FFFD.
std::size_t encodeUtf8(std::uint32_t codePoint, std::uint8_t* out);

// What a numeric character reference stands for: zero, surrogates and
// values above U+10FFFF give U+FFFD; 0x80..0x9F are the characters that
// Windows-1252 has at those bytes, where it has one.
std::uint32_t referencedCodePoint(std::uint32_t value);

// The UTF-8 text of "&name" (name length-prefixed, without the "&"), ended
// by ";" or else by a byte that is not part of it, as the HTML standard
// reads it: "#" and a number (decimal, "x" and hexadecimal, or the code-page
// reading's own forms) gives its character; a named reference of the
// standard gives its characters, with or without its ";"; a name that begins
// with one of the references that may go without ";" gives that and then
// the rest as written; anything else stays as written, "&" and ";"
// included. "nbsp" gives a plain space, as in the code-page text. Returns
// the length written to out (at most longestReferenceText).
std::size_t referenceText(const std::uint8_t* name, bool semicolon, std::uint8_t* out);

// The named reference of exactly this name (without ";"), or null.
const EntityEntry* findEntity(const std::uint8_t* name, std::size_t size);

// A page's bytes decoded into UTF-8 as they come, in blocks of any size.
// An ill-formed sequence gives U+FFFD (one for each maximal part that
// could have begun a character, as the web's decoders do).
struct PageDecoder {
    Charset charset;
    std::uint8_t held;         // bytes of an unfinished character
    std::uint8_t needed;       // UTF-8: continuation bytes still to come
    std::uint8_t lower;        // UTF-8: the range of the next continuation byte
    std::uint8_t upper;
    std::uint8_t oddByte;      // UTF-16: the first byte of a unit
    std::uint16_t surrogate;   // UTF-16: a leading surrogate waiting for its pair
    std::uint32_t codePoint;   // UTF-8: the bits read so far
    std::uint8_t sequence[4];  // UTF-8: the bytes read so far
    // A single-byte set: the UTF-8 form of each byte (its bytes in memory
    // order, up to three) and its length, made when the decoder starts.
    std::uint8_t byteUtf8[256][4];
    std::uint8_t byteLength[256];
};

// The room one step of decoding may need: a lone leading surrogate's U+FFFD
// and the character after it.
inline constexpr std::size_t decodeRoom = 8;

void startDecoder(PageDecoder& decoder, Charset charset);

// Decodes bytes from *in up to end into out, while at least decodeRoom
// bytes of room are left; moves *in past what it used. Returns the length
// written.
std::size_t decode(PageDecoder& decoder, const std::uint8_t** in, const std::uint8_t* end,
                   std::uint8_t* out, std::size_t room);

// Whether this processor lets the UTF-8 decoder check well-formed text 32
// bytes at a time (AVX2); it then does so unless switched off. The tests
// switch it off to check the other path. setWideDecode returns whether it
// was on.
bool wideDecodeSupported();
bool setWideDecode(bool on);

// At the end of the page: U+FFFD for an unfinished character (at most 3
// bytes).
std::size_t finishDecoder(PageDecoder& decoder, std::uint8_t* out);

// The page as the UTF-8 reading takes it in: the host's blocks, read into
// the scanner's input block, of which the first prescanSize bytes are held
// until the character set is known, and the decoder that turns them into
// the UTF-8 text that the scanner reads.
struct PageSource {
    // The decoded text, from textIndex on not yet scanned: in text, or a run
    // of the input block that decodes to itself, read where it stands.
    const std::uint8_t* textAt;
    std::uint8_t text[StreamBlockSize];
    std::uint32_t textIndex;
    std::uint32_t textLength;
    std::uint8_t head[prescanSize];  // the page's first bytes
    std::uint32_t headIndex;         // the next of them to decode
    std::uint32_t headLength;
    // The lists open around the text: one bit per level (the innermost 32),
    // set for a numbered one, and the number of its last item.
    std::uint32_t listDepth;
    std::uint32_t numberedLists;
    std::uint32_t itemNumbers[32];
    bool sniffed;    // the character set is known and the decoder started
    bool ended;      // the host reported the end of the page
    bool finished;   // and the decoder has been finished
    PageDecoder decoder;
};

// Sets up a fresh source.
void startPage(PageSource& page);

// One ReadFilteredStream call of the UTF-8 reading, as the block pump makes
// one of the code-page text: the text an earlier call left comes first, then
// as many blocks are read and decoded as it takes to fill the room or reach
// the end of the page. A failing read is returned at once, with what was
// produced before it counted. The bytes read are added to *bytesRead.
ResultCode readUtf8(FilteredStream* stream, HtmlStreamState& state, OutputArea& out,
                    std::uint64_t* bytesRead);

// Decodes and scans what the state holds (held text, decoded text, the
// page's first bytes, the input block's bytes) until all of it is used or
// the output area is full. At the end of the page (ended set) it also
// finishes the decoder.
void advance(HtmlStreamState& state, OutputArea& out);

// The scanner's end of a reference in the UTF-8 reading, in visible text:
// its text, as much as fits the room, the rest held for the next call.
// Only a ";" belongs to the reference; the scanner reads any other byte that
// ended it as it would have without the reference.
void endReference(HtmlStreamState& state, OutputArea& out, bool semicolon);

// What a tag in visible text gives in the UTF-8 reading, as a browser
// shows it: a block tag a line end, and an item of a numbered list its
// number after it ("1. "); a tag of text within a line (b, i, em, span,
// a, code, ...) nothing; any other tag one space after a byte above 32.
void tagSeparator(HtmlStreamState& state, OutputArea& out);

// Whether a tag's name, in upper case and without its "/", held in a word
// (its first byte lowest, the bytes after it zero), is one of text within
// a line, at which the UTF-8 reading separates nothing.
bool isInlineTagName(std::uint64_t word);

// Writes what a reference left held, as far as the room allows.
void writeHeld(HtmlStreamState& state, OutputArea& out);

}  // namespace lexivo::html::unicode
