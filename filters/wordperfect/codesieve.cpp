// The WordPerfect text filter library: its traits, from which the kit
// writes the exports. The decoder reads its own windows, seeking over what
// it passes by, so it takes no block pump and no pipeline.
#include "filters/api/filter_api.h"
#include "filters/kit/filter_exports.h"
#include "filters/wordperfect/wordperfect_parser.h"

namespace lexivo::wordperfect {
namespace {

struct WordPerfectFilter : kit::SystemMemory {
    using State = WpdReaderState;

    // "WPD", then the empty string that ends the list.
    static constexpr char extensions[] = "WPD\0";
    static constexpr ResultCode closeWithoutConversion = ErrorInvalidParameter;

    // Reads the first window and checks the header; a file that is not a
    // WordPerfect document is refused.
    static ResultCode open(FilteredStream* stream, State& state) {
        return OpenWpdReader(stream, &state);
    }

    static ResultCode read(FilteredStream* stream, State& state, std::uint8_t* output,
                           std::uint32_t room, std::uint32_t* produced, std::uint64_t*) {
        return DecodeText(stream, &state, output, room, produced);
    }

    static void close(State&) {}
};

}  // namespace
}  // namespace lexivo::wordperfect

LEXIVO_FILTER_EXPORTS(lexivo::wordperfect::WordPerfectFilter)
