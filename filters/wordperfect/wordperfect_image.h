// A tiny builder of WordPerfect byte images: the file header with the
// signature, the document-area offset and the data limit, then codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexivo::wordperfect::testing {

class WpdImage {
  public:
    // A 32-byte header whose document area starts right after it and whose
    // data limit is the final size of the image.
    WpdImage();

    WpdImage& DocumentStart(std::uint32_t offset);
    WpdImage& DataLimit(std::uint32_t limit);  // fixed instead of the image size
    WpdImage& Signature(const std::uint8_t (&bytes)[4]);

    WpdImage& Bytes(std::string_view bytes);  // raw bytes, taken as codes
    WpdImage& Code(std::uint8_t code);
    // A variable-length function (0xD0-0xEF): code, subgroup, 16-bit length
    // counted from the code, and Length - 4 bytes of body filled with Fill.
    WpdImage& Function(std::uint8_t code, std::uint16_t length, std::uint8_t fill = 'X');
    // An extended character: 0xF0, number, set, 0xF0.
    WpdImage& Extended(std::uint8_t number, std::uint8_t set);
    // A fixed-length function 0xF1-0xFE spanning Length bytes, body Fill.
    WpdImage& Fixed(std::uint8_t code, std::size_t length, std::uint8_t fill = 'X');
    // Fill bytes up to the file offset given.
    WpdImage& PadTo(std::size_t offset, std::uint8_t fill = 'X');

    std::size_t Size() const { return Data.size(); }
    std::vector<std::uint8_t> Build() const;

  private:
    std::vector<std::uint8_t> Data;
    bool FixedLimit = false;
};

// The total length of the fixed-length functions 0xF1-0xFE, code included.
std::size_t FixedLength(std::uint8_t code);

// The byte written for an extended character of the Cyrillic set: the Russian
// letter with that number (capital even, small odd) in code page 1251, or a
// space from 66 on.
std::uint8_t CyrillicLetter(std::uint8_t number);

// A document of about Size bytes, mostly text with line breaks, functions
// (with LongFunctions, now and then one long enough to cross windows) and
// extended characters, as the generator with this seed makes it; *Expected
// gets its text.
std::vector<std::uint8_t> GenerateDocument(std::uint32_t Seed, std::size_t Size,
                                           std::string* Expected, bool LongFunctions = true);

}  // namespace lexivo::wordperfect::testing
