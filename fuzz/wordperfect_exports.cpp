// Drives the WordPerfect filter's four exports over arbitrary input. The
// first two bytes choose the size of every ReadSource block after the first
// and the room per ReadFilteredStream call; the rest is the document. The
// conversion is run once in whole blocks and once in those sizes, and when
// both succeed they must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/wordperfect/memory_source.h"

using lexivo::wordperfect::testing::Conversion;
using lexivo::wordperfect::testing::ConvertAll;
using lexivo::wordperfect::testing::MemorySource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t block = 1u + data[0];
    const std::uint32_t room = 1u + data[1] * 3u;
    const std::vector<std::uint8_t> document(data + 2, data + size);

    MemorySource whole(document);
    const Conversion reference = ConvertAll(whole);

    MemorySource pieces(document);
    // The first block must hold the header; the later ones may be tiny.
    pieces.ReadSizes = {64, block};
    for (int i = 0; i < 6; ++i) {
        pieces.ReadSizes.push_back(block);
    }
    const Conversion sliced = ConvertAll(pieces, {room, 1, room + 7});

    if (reference.Create == 0 && reference.Read == 0 && sliced.Create == 0 && sliced.Read == 0 &&
        reference.Text != sliced.Text) {
        std::abort();
    }
    // Reading past the end of a finished conversion gives nothing.
    if (reference.Create == 0) {
        MemorySource again(document);
        lexivo::FilteredStream* stream = again.Stream();
        if (CreateFilteredStream(stream) == 0) {
            std::vector<char> area(lexivo::StreamBlockSize);
            std::uint32_t produced = 0;
            lexivo::ResultCode result;
            do {
                result =
                    ReadFilteredStream(stream, area.data(), lexivo::StreamBlockSize, &produced);
            } while (result == 0 && produced != 0);
            if (ReadFilteredStream(stream, area.data(), 16, &produced) != result || produced != 0) {
                std::abort();
            }
        }
        if (CloseFilteredStream(stream) != 0) {
            std::abort();
        }
    }
    return 0;
}
