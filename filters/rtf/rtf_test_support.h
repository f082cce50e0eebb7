// What the RTF filter's tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filters/rtf/rtf_parser.h"

namespace lexivo::rtf::test {

// Runs check with each window code of the scanner that this processor can
// run: the packed AVX-512 one where it has AVX-512 byte compression, the
// AVX2 one where it has AVX2, and the SSE2 one.
template <typename Check>
void withEachWindowCode(Check check) {
    const bool packedWasOn = setPackedScan(false);
    const bool wideWasOn = setWideScan(false);
    enum Code { Packed, Wide, Narrow };
    for (const Code code : {Packed, Wide, Narrow}) {
        if ((code == Packed && !packedScanSupported()) || (code == Wide && !wideScanSupported())) {
            continue;
        }
        setPackedScan(code == Packed);
        setWideScan(code == Wide);
        SCOPED_TRACE(code == Packed ? "packed AVX-512 windows"
                                    : (code == Wide ? "AVX2 windows" : "SSE2 windows"));
        check();
    }
    setPackedScan(packedWasOn);
    setWideScan(wideWasOn);
}

// A random document of `pieces` pieces, each a random byte (one in four)
// or one of the fragments.
template <std::size_t N>
std::string randomDocumentOf(std::mt19937& rng, std::size_t pieces,
                             const char* const (&fragments)[N]) {
    std::uniform_int_distribution<int> choice(0, 3);
    std::uniform_int_distribution<std::size_t> fragment(0, N - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string doc;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (choice(rng) == 0) {
            doc.push_back(static_cast<char>(byte(rng)));
        } else {
            doc += fragments[fragment(rng)];
        }
    }
    return doc;
}

// Holds text(doc, room, blocks), a conversion of doc with `room` bytes of
// output per call and input blocks of the sizes `blocks` gives in turn, to
// the text of one call with whole blocks: one byte of room, one-byte
// blocks, and odd blocks drawn from rng with one byte of room and with a
// small room.
template <typename Text>
void expectSameTextInAnyPieces(Text text, const std::string& doc, std::mt19937& rng, int round) {
    std::uniform_int_distribution<std::uint32_t> smallBlock(1, 13);
    std::uniform_int_distribution<std::uint32_t> smallRoom(1, 9);
    const std::string whole = text(doc, lexivo::StreamBlockSize, std::vector<std::uint32_t>{});
    EXPECT_EQ(text(doc, 1, std::vector<std::uint32_t>{}), whole)
        << "one byte of room, doc " << round;
    EXPECT_EQ(text(doc, lexivo::StreamBlockSize, std::vector<std::uint32_t>{1}), whole)
        << "one-byte blocks, doc " << round;
    std::vector<std::uint32_t> blocks;
    for (int k = 0; k < 40; ++k) {
        blocks.push_back(smallBlock(rng));
    }
    EXPECT_EQ(text(doc, 1, blocks), whole) << "odd blocks, one byte of room, doc " << round;
    EXPECT_EQ(text(doc, smallRoom(rng), blocks), whole) << "odd blocks and room, doc " << round;
}

}  // namespace lexivo::rtf::test
