// The exports of a filter library, written once over the filter's traits.
//
// A filter is its traits and its scanner: the traits say what differs from
// one filter to the next, and LEXIVO_FILTER_EXPORTS(Traits) in the filter's
// exports file defines the four exports from them. The traits supply:
//
//   using State = ...;         the scanner's state, trivially constructible:
//                              the conversion's block starts with it, so
//                              FilterState points at it
//   static constexpr char extensions[];         "RTF\0": each extension
//                              ended by a zero byte, then the empty one
//   static constexpr ResultCode closeWithoutConversion;   what
//                              CloseFilteredStream answers when no conversion
//                              is open on the record
//   static ResultCode open(FilteredStream*, State&);   sets up a zeroed state
//                              for a new conversion; anything but 0 refuses
//                              the source, and the state is closed and freed
//   static ResultCode read(FilteredStream*, State&, std::uint8_t* output,
//                          std::uint32_t room, std::uint32_t* produced,
//                          std::uint64_t* bytesRead);   one read call on an
//                              open conversion (*produced is 0 on entry);
//                              bytesRead counts the source read for the
//                              pipeline, null for a filter without one
//   static void close(State&); frees what the state holds besides itself
//   allocate and release       where the conversion's block comes from
//                              (SystemMemory: malloc and free)
//
// and may supply:
//
//   using Pipeline = ...;      a segment pipeline adapter whose Truth is
//                              State; the conversion then holds a
//                              PipelineSwitch, which serves the read calls
//                              once the source is large, and the traits give
//                              static pipelineShape() and pipelineCounts()
//   static bool pipelined(const State&);   with a Pipeline: whether this
//                              conversion may go on on the pipeline (as a
//                              form the pipeline does not serve may not);
//                              without it, every conversion may
//   static ResultCode openUtf8(FilteredStream*, State&);   opens a
//                              conversion whose text is UTF-8: the filter
//                              then also exports CreateFilteredStreamAs,
//                              with LEXIVO_FILTER_EXPORTS_WITH_UTF8(Traits)
//
// The rules every filter keeps the same way:
//   - the conversion's block is one allocation, value-initialised (all
//     zero) before open; a failed allocation answers 14;
//   - no conversion is open on a null record or a zeroed one: a create on
//     a null record, and a read on either, answer 87 with no call on the
//     host, and a close answers closeWithoutConversion; a read with a null
//     Produced answers 87 too;
//   - a creation that does not succeed leaves FilterState null, its state
//     closed and freed; CreateFilteredStreamAs refuses a form it does not
//     offer with 87 in the same way, before allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "filters/api/filter_api.h"
#include "filters/kit/segment_pipeline.h"
#include "platform/refusal_hook.h"

namespace lexivo::kit {

// The allocation a filter's traits take unless they say otherwise (a test
// may refuse it, see platform/refusal_hook.h).
struct SystemMemory {
    static void* allocate(std::size_t size) { return platform::RefusableMalloc(size); }
    static void release(void* block) { std::free(block); }
};

template <typename Traits, typename = void>
struct HasPipeline : std::false_type {};
template <typename Traits>
struct HasPipeline<Traits, std::void_t<typename Traits::Pipeline>> : std::true_type {};

template <typename Traits, typename = void>
struct ChoosesPipeline : std::false_type {};
template <typename Traits>
struct ChoosesPipeline<Traits, std::void_t<decltype(&Traits::pipelined)>> : std::true_type {};

template <typename Traits, typename = void>
struct OffersUtf8 : std::false_type {};
template <typename Traits>
struct OffersUtf8<Traits, std::void_t<decltype(&Traits::openUtf8)>> : std::true_type {};

// The block of one open conversion: the scanner's state first, then the
// pipeline's switch when the filter has a pipeline.
template <typename Traits, bool = HasPipeline<Traits>::value>
struct ConversionBlock {
    typename Traits::State state;
};
template <typename Traits>
struct ConversionBlock<Traits, true> {
    typename Traits::State state;
    PipelineSwitch<typename Traits::Pipeline> threads;
};

template <typename Traits>
struct FilterExports {
    using State = typename Traits::State;
    using Block = ConversionBlock<Traits>;
    static_assert(std::is_trivially_default_constructible_v<Block> &&
                      std::is_trivially_destructible_v<Block>,
                  "the conversion's block is made by value-initialising raw memory");
    static_assert(sizeof Traits::extensions >= 2 &&
                      Traits::extensions[sizeof Traits::extensions - 1] == 0 &&
                      Traits::extensions[sizeof Traits::extensions - 2] == 0,
                  "the extension list ends with the empty string");

    static const char* extensions() { return Traits::extensions; }

    static Block* blockOf(FilteredStream* stream) {
        return stream == nullptr ? nullptr : static_cast<Block*>(stream->FilterState);
    }

    // CreateFilteredStream (form TextFormCodePage) and CreateFilteredStreamAs.
    static ResultCode create(FilteredStream* stream, std::uint32_t form = TextFormCodePage) {
        if (stream == nullptr) {
            return ErrorInvalidParameter;
        }
        stream->FilterState = nullptr;
        if (form != TextFormCodePage && !(form == TextFormUtf8 && OffersUtf8<Traits>::value)) {
            return ErrorInvalidParameter;
        }
        void* memory = Traits::allocate(sizeof(Block));
        if (memory == nullptr) {
            // Always a nonzero code, so the host never takes a failed
            // creation for an open conversion.
            return ErrorOutOfMemory;
        }
        Block* block = new (memory) Block();
        ResultCode result;
        if constexpr (OffersUtf8<Traits>::value) {
            result = form == TextFormUtf8 ? Traits::openUtf8(stream, block->state)
                                          : Traits::open(stream, block->state);
        } else {
            result = Traits::open(stream, block->state);
        }
        if (result != ResultOk) {
            // The host makes no further call on a stream it could not open,
            // so a refused source takes its state along.
            Traits::close(block->state);
            Traits::release(block);
            stream->FilterState = nullptr;
            return result;
        }
        stream->FilterState = block;
        return ResultOk;
    }

    static ResultCode read(FilteredStream* stream, void* output, std::uint32_t count,
                           std::uint32_t* produced) {
        if (produced == nullptr) {
            return ErrorInvalidParameter;
        }
        *produced = 0;
        Block* block = blockOf(stream);
        if (block == nullptr) {
            return ErrorInvalidParameter;
        }
        auto* out = static_cast<std::uint8_t*>(output);
        if constexpr (HasPipeline<Traits>::value) {
            // Once the source has given a megabyte, it goes on on several
            // threads.
            ResultCode piped;
            bool mayPipe = true;
            if constexpr (ChoosesPipeline<Traits>::value) {
                mayPipe = Traits::pipelined(block->state);
            }
            if (mayPipe && block->threads.read(stream, block->state, Traits::pipelineShape(),
                                    Traits::pipelineCounts(), output, count, produced, &piped)) {
                return piped;
            }
            return Traits::read(stream, block->state, out, count, produced,
                                &block->threads.bytesRead);
        } else {
            return Traits::read(stream, block->state, out, count, produced, nullptr);
        }
    }

    static ResultCode close(FilteredStream* stream) {
        Block* block = blockOf(stream);
        if (block == nullptr) {
            return Traits::closeWithoutConversion;
        }
        if constexpr (HasPipeline<Traits>::value) {
            block->threads.end(Traits::pipelineCounts());
        }
        Traits::close(block->state);
        Traits::release(block);
        stream->FilterState = nullptr;
        return ResultOk;
    }
};

}  // namespace lexivo::kit

// The four exports of the filter whose traits are TRAITS, in its exports
// file. A filter whose traits offer a UTF-8 form takes the macro below.
#define LEXIVO_FILTER_EXPORTS(TRAITS)                                                              \
    static_assert(!::lexivo::kit::OffersUtf8<TRAITS>::value,                                       \
                  "traits with openUtf8 take LEXIVO_FILTER_EXPORTS_WITH_UTF8");                    \
    LEXIVO_FILTER_EXPORTS_FOUR_(TRAITS)

// The four exports of both macros.
#define LEXIVO_FILTER_EXPORTS_FOUR_(TRAITS)                                                        \
    extern "C" {                                                                                   \
    LEXIVO_EXPORT const char* LEXIVO_CALL GetFilterExtensions() {                                  \
        return ::lexivo::kit::FilterExports<TRAITS>::extensions();                                 \
    }                                                                                              \
    LEXIVO_EXPORT ::lexivo::ResultCode LEXIVO_CALL CreateFilteredStream(                           \
        ::lexivo::FilteredStream* Stream) {                                                        \
        return ::lexivo::kit::FilterExports<TRAITS>::create(Stream);                               \
    }                                                                                              \
    LEXIVO_EXPORT ::lexivo::ResultCode LEXIVO_CALL ReadFilteredStream(                             \
        ::lexivo::FilteredStream* Stream, void* Output, std::uint32_t Count,                       \
        std::uint32_t* Produced) {                                                                 \
        return ::lexivo::kit::FilterExports<TRAITS>::read(Stream, Output, Count, Produced);        \
    }                                                                                              \
    LEXIVO_EXPORT ::lexivo::ResultCode LEXIVO_CALL CloseFilteredStream(                            \
        ::lexivo::FilteredStream* Stream) {                                                        \
        return ::lexivo::kit::FilterExports<TRAITS>::close(Stream);                                \
    }                                                                                              \
    }

// The four exports and CreateFilteredStreamAs, for traits with openUtf8.
#define LEXIVO_FILTER_EXPORTS_WITH_UTF8(TRAITS)                                                    \
    static_assert(::lexivo::kit::OffersUtf8<TRAITS>::value,                                        \
                  "CreateFilteredStreamAs needs traits with openUtf8");                            \
    LEXIVO_FILTER_EXPORTS_FOUR_(TRAITS)                                                            \
    extern "C" {                                                                                   \
    LEXIVO_EXPORT ::lexivo::ResultCode LEXIVO_CALL CreateFilteredStreamAs(                         \
        ::lexivo::FilteredStream* Stream, std::uint32_t Form) {                                    \
        return ::lexivo::kit::FilterExports<TRAITS>::create(Stream, Form);                         \
    }                                                                                              \
    }
