// The recoder's UTF-8 copy 32 bytes at a time, for processors with AVX2; the
// recoder picks it once, where the processor runs it.
#pragma once

namespace viewer {

// Copies as the 16-byte copy in recoder.cpp does (ASCII other than controls,
// lone CRs and CR LF pairs made LFs, well-formed sequences of two bytes and of
// three with a lead E1-EC or EE-EF), 32 bytes at a time, until the first byte
// that needs more or until fewer than 32 bytes are left. Whole groups of 32
// are stored, so o needs 32 bytes of room beyond what it keeps. Runs only
// where WideCopyRuns().
void CopyPlainUtf8Wide(const unsigned char*& p, const unsigned char* stop, char*& o);

// Whether this processor runs CopyPlainUtf8Wide.
bool WideCopyRuns();

// Whether the recoder uses the wide copy: at first, where the processor runs
// it. The tests turn it off to run the 16-byte copy over the same inputs;
// returns whether it was on. Not for use while a recoder is decoding.
bool UseWideCopy(bool on);
bool WideCopyInUse();

}  // namespace viewer
