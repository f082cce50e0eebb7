// Printing a large packet on several threads: the packed messages of a
// packet are independent of each other once their extent is known, so whole
// messages are printed in batches by workers while the next bytes are read
// and the lines printed before are written.
#pragma once

#include <cstddef>

#include "fidonet/common/byte_source.h"
#include "fidonet/common/line_writer.h"
#include "platform/pipeline_shape.h"

namespace fidonet {

// How the work is shared out. segmentSize: the most bytes read at a time, a
// whole number of messages of them printed as one batch (at least a packet
// header's worth); the first blocks are shorter. workers: threads that print
// batches besides the one that reads and the one that writes; 0 prints every
// batch on the calling thread, in the same blocks. A batch needs no lookback,
// and the threads start with the first batch that does not end the packet.
using PipelineShape = platform::PipelineShape;

// Bytes of a batch, once they have grown.
inline constexpr std::size_t BatchBytes = 1u << 20;

// Batches of blockSize bytes printed by that many workers.
inline PipelineShape BatchShape(std::size_t blockSize, unsigned workers) {
    return PipelineShape{workers, static_cast<std::uint32_t>(blockSize), 0, 0};
}

// The shape for the processors this process may use: up to three workers,
// none on one processor.
PipelineShape BatchShapeForThisMachine();

// Prints the packet whose bytes the source gives from its position on, as
// PrintPacket prints it from a BufferedInput over that source, and hands the
// lines to out in the same order. The source must reread (Rereads()); out is
// used by one thread at a time. A message longer than a block, and everything
// after it, is printed as PrintPacket prints it, on the calling thread.
void PrintPacketInBatches(ByteSource& source, LineWriter& out, const PipelineShape& shape);

}  // namespace fidonet
