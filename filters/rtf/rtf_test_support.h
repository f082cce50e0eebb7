// What the RTF filter's tests share.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace lexivo::rtf::test
