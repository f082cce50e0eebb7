// The RTF filter's segment pipeline in the product's shape, on documents
// expanded past its threshold from small inputs (pipeline_fuzz.h). The
// input may also give the parser another allocator than its own, as a host
// may: every group node then comes from it, and no guess is taken.
#include <cstdlib>

#include "filters/rtf/rtf_parser.h"
#include "filters/rtf/rtf_pipeline.h"
#include "pipeline_fuzz.h"

namespace {

void* noMemory(std::size_t) { return nullptr; }

lexivo::ResultCode createWithoutMemory(lexivo::FilteredStream* stream, std::uint32_t form) {
    // The state block comes from the parser's memory hooks.
    const lexivo::rtf::MemoryHooks saved = lexivo::rtf::memoryHooks();
    lexivo::rtf::memoryHooks().allocate = &noMemory;
    const lexivo::ResultCode rc = lexivo::fuzz::pipeline::create(stream, form);
    lexivo::rtf::memoryHooks() = saved;
    return rc;
}

void* otherAllocate(std::size_t size) { return std::malloc(size); }
void otherRelease(void* block) { std::free(block); }

void prepare(std::uint8_t choice) {
    static const lexivo::rtf::MemoryHooks own = lexivo::rtf::memoryHooks();
    lexivo::rtf::memoryHooks() = own;
    if (choice % 4 == 3) lexivo::rtf::memoryHooks() = {&otherAllocate, &otherRelease};
}

// Both readings go on through the pipeline.
const lexivo::fuzz::pipeline::FilterUnderTest rtf{
    &lexivo::rtf::pipelineShape,
    &lexivo::rtf::pipelineCounts,
    {{lexivo::TextFormCodePage, true}, {lexivo::TextFormUtf8, true}},
    lexivo::ResultOk,
    &createWithoutMemory,
    &prepare,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return lexivo::fuzz::pipeline::run(rtf, data, size);
}
