// The ways ReadBodyLine is carried out, for the tests and fuzzers that hold
// them against each other. ReadBodyLine itself takes the vector path where
// the processor has one (SSE2) and the portable path elsewhere.
#pragma once

#include "fidonet/common/body_line.h"

namespace fidonet::body_line {

// The definition: one byte at a time through the byte-class table, the last
// space from column 2 on kept as the line grows.
bool ByteAtATime(BufferedInput& input, DisplayLine& line);

// Runs of plain bytes found 16 at a time without vector instructions, as on
// processors without SSE2.
bool Portable(BufferedInput& input, DisplayLine& line);

}  // namespace fidonet::body_line
