/*
 * Assembles WordPerfect files in memory, byte by byte, and random documents paired with the text a
 * decoder must give for them. The building calls append to or patch one growing byte vector and
 * return the builder, so they chain. Build comes last: it copies the vector and, unless a limit
 * was fixed, stores the final size in the header. GenerateDocument drives the same builder and
 * extends the expected text next to each piece it appends, so the two must change together.
 */
#include "filters/wordperfect/wordperfect_image.h"

#include <random>

namespace lexivo::wordperfect::testing {

namespace {
// Stores value low byte first, so 32 becomes 20 00 00 00. All four bytes must already exist in
// data.
void Put32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
}  // namespace

WpdImage::WpdImage() : Data(32, 0) {
    Data[0] = 0xFF;
    Data[1] = 'W';
    Data[2] = 'P';
    Data[3] = 'C';
    Put32(Data, 4, 32);
}

WpdImage& WpdImage::DocumentStart(std::uint32_t offset) {
    Put32(Data, 4, offset);
    return *this;
}

WpdImage& WpdImage::DataLimit(std::uint32_t limit) {
    Put32(Data, 20, limit);
    // Remembered apart from the value, because 0 is a valid limit and Build must leave it alone.
    FixedLimit = true;
    return *this;
}

WpdImage& WpdImage::Signature(const std::uint8_t (&bytes)[4]) {
    for (int i = 0; i < 4; ++i) {
        Data[i] = bytes[i];
    }
    return *this;
}

WpdImage& WpdImage::Bytes(std::string_view bytes) {
    Data.insert(Data.end(), bytes.begin(), bytes.end());
    return *this;
}

WpdImage& WpdImage::Code(std::uint8_t code) {
    Data.push_back(code);
    return *this;
}

WpdImage& WpdImage::Function(std::uint8_t code, std::uint16_t length, std::uint8_t fill) {
    Data.push_back(code);
    Data.push_back(0x01);  // subgroup
    // Low byte first: a length of 1000 is stored as E8 03 and followed by 996 fill bytes.
    Data.push_back(static_cast<std::uint8_t>(length));
    Data.push_back(static_cast<std::uint8_t>(length >> 8));
    for (int i = 4; i < length; ++i) {
        Data.push_back(fill);
    }
    return *this;
}

WpdImage& WpdImage::Extended(std::uint8_t number, std::uint8_t set) {
    Data.insert(Data.end(), {0xF0, number, set, 0xF0});
    return *this;
}

// The length includes the code byte, so it must be at least 1; the unsigned subtraction would wrap
// at 0.
WpdImage& WpdImage::Fixed(std::uint8_t code, std::size_t length, std::uint8_t fill) {
    Data.push_back(code);
    Data.insert(Data.end(), length - 1, fill);
    return *this;
}

WpdImage& WpdImage::PadTo(std::size_t offset, std::uint8_t fill) {
    if (Data.size() < offset) {
        Data.resize(offset, fill);
    }
    return *this;
}

std::vector<std::uint8_t> WpdImage::Build() const {
    std::vector<std::uint8_t> out = Data;
    if (!FixedLimit) {
        Put32(out, 20, static_cast<std::uint32_t>(out.size()));
    }
    return out;
}

// Halving the number picks the letter and an odd one adds 0x20: 33 gives entry 16, 0xCF, then
// 0xEF. Only 0xA8 has its small letter elsewhere, at 0xB8.
std::uint8_t CyrillicLetter(std::uint8_t number) {
    // The Russian capitals in alphabetical order, in Windows code page 1251.
    static constexpr std::uint8_t capitals[33] = {
        0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xA8, 0xC6, 0xC7, 0xC8, 0xC9,
        0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4,
        0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
    if (number >= 66) {
        return 0x20;
    }
    const std::uint8_t capital = capitals[number / 2];
    if (number % 2 == 0) {
        return capital;
    }
    return capital == 0xA8 ? 0xB8 : static_cast<std::uint8_t>(capital + 0x20);
}

// Takes 0xF1 to 0xFE only, since the code indexes the table directly.
std::size_t FixedLength(std::uint8_t code) {
    static constexpr std::uint8_t lengths[] = {5, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 8, 8};
    return lengths[code - 0xF1];
}

std::vector<std::uint8_t> GenerateDocument(std::uint32_t Seed, std::size_t Size,
                                           std::string* Expected, bool LongFunctions) {
    // The document depends on the order of the draws, so adding or moving one changes what every
    // seed produces.
    std::mt19937 random(Seed);
    auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    WpdImage image;
    std::string expected;
    static const std::string_view words[] = {"de", "brief", "van",  "Lexivo", "tekst", "een",
                                             "42", "(a+b)", "zin.", "over",   "het",   "woord"};
    static const std::string_view bigWords[] = {"een", "woord", "tekst"};
    // Size is tested before each piece, so the last piece can carry the document past it.
    while (image.Size() < Size) {
        const std::uint32_t pick = below(100);
        if (pick < 70) {
            const std::string_view word = words[below(std::size(words))];
            image.Bytes(word);
            expected += word;
            image.Code(0x80);  // space
            expected += ' ';
        } else if (pick < 78) {
            image.Code(static_cast<std::uint8_t>(0xB4 + below(0xCF - 0xB4 + 1)));
            expected += '\r';
        } else if (pick < 84) {
            // A formatting function; now and then one that spans windows.
            const std::uint8_t code = static_cast<std::uint8_t>(0xD0 + below(0x20));
            std::uint16_t length = static_cast<std::uint16_t>(4 + below(40));
            if (LongFunctions && below(200) == 0) {
                // At most 20000 + 45534 = 65534, which still fits the 16-bit length.
                length = static_cast<std::uint16_t>(20000 + below(45535));
            }
            image.Function(code, length, static_cast<std::uint8_t>('A' + below(26)));
            if (code == 0xD0) {
                expected += '\r';
            }
        } else if (pick < 90) {
            const std::uint8_t number = static_cast<std::uint8_t>(below(80));
            const bool cyrillic = below(2) == 0;
            // Sets 1 to 9 must write nothing, so only the Cyrillic branch extends the expected
            // text.
            image.Extended(number, cyrillic ? 10 : static_cast<std::uint8_t>(1 + below(9)));
            if (cyrillic) {
                expected += static_cast<char>(CyrillicLetter(number));
            }
        } else if (pick < 95) {
            const std::uint8_t code = static_cast<std::uint8_t>(0xF1 + below(14));
            image.Fixed(code, FixedLength(code), static_cast<std::uint8_t>('a' + below(26)));
        } else if (pick < 98) {
            image.Code(static_cast<std::uint8_t>(0x82 + below(4)));  // hyphens
            expected += '-';
        } else {
            // No space follows, so this word runs straight into the next piece.
            const std::string_view word = bigWords[below(std::size(bigWords))];
            image.Bytes(word);
            expected += word;
        }
    }
    if (Expected != nullptr) {
        *Expected = expected;
    }
    return image.Build();
}

}  // namespace lexivo::wordperfect::testing
