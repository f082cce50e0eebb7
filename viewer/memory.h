// Memory that runs out where no operator new sees it: library calls (iconv_open,
// dlopen) that fail for want of memory and say so no better than by failing.
#pragma once

namespace viewer {

// Whether a library call that has just failed, leaving error in errno,
// failed for want of memory: error is ENOMEM, or not even a mebibyte of
// address space can be had (glibc's iconv_open, for one, reports a module
// that could not be mapped as a set it does not know).
bool FailedForMemory(int error);

// Memory ran out: calls the new handler as operator new would, or throws
// std::bad_alloc when there is none. Returns when the handler does (it may
// have made room), so that the caller tries again.
void MemoryRanOut();

}  // namespace viewer
