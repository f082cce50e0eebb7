// The HTML filter's segment pipeline in the product's shape, on pages
// expanded past its threshold from small inputs (pipeline_fuzz.h).
#include "filters/html/html_pipeline.h"
#include "pipeline_fuzz.h"

namespace {

lexivo::ResultCode createWithoutMemory(lexivo::FilteredStream* stream, std::uint32_t form) {
    // The state block comes from the kit's refusable allocation.
    lexivo::test::Refusals refusals(true, false, 1);
    return lexivo::fuzz::pipeline::create(stream, form);
}

// Both readings go on through the pipeline (the UTF-8 one once the page's
// set is known, long before the threshold).
const lexivo::fuzz::pipeline::FilterUnderTest html{
    &lexivo::html::pipelineShape,
    &lexivo::html::pipelineCounts,
    {{lexivo::TextFormCodePage, true}, {lexivo::TextFormUtf8, true}},
    lexivo::ErrorInvalidParameter,
    &createWithoutMemory,
    nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return lexivo::fuzz::pipeline::run(html, data, size);
}
