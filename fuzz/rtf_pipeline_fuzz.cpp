// The RTF filter's segment pipeline in the product's shape, on documents
// expanded past its threshold from small inputs (pipeline_fuzz.h). The
// input may also give the parser another allocator than its own, as a host
// may, one that runs out or not: every group node then comes from it, and
// no guess is taken.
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

// Another allocator, with no memory left after a number of allocations or
// with no limit. Only the calling thread asks it: with it no worker scans.
bool limited = false;
std::uint32_t allocationsLeft = 0;
void* otherAllocate(std::size_t size) {
    if (limited) {
        if (allocationsLeft == 0) return nullptr;
        allocationsLeft -= 1;
    }
    return std::malloc(size);
}
void otherRelease(void* block) { std::free(block); }

// Choices 3 mod 4: another allocator; 2 mod 4: one that gives the state block
// and then a number of group nodes (up to 442) the choice sets, so that the
// groups after them are lost alike on one thread and in the pipeline.
void prepare(std::uint8_t choice) {
    static const lexivo::rtf::MemoryHooks own = lexivo::rtf::memoryHooks();
    lexivo::rtf::memoryHooks() = own;
    if (choice % 4 < 2) return;
    limited = choice % 4 == 2;
    allocationsLeft = 1 + choice / 4 * 7u;
    lexivo::rtf::memoryHooks() = {&otherAllocate, &otherRelease};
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
