// Writing the converted text to its destination file, or handing it to any
// other taker, beside the conversion.
//
// The pump lets the filter write straight into a large block; a full block
// goes to a writer thread, which writes it with one call while the filter
// fills the next one. The blocks go round a ring of a few, so that a write
// that now and then takes several times as long as the others (the system
// finding room for the file) does not hold up the filter. Few, large
// hand-offs keep the threads' waits rare (each wake-up costs a system call).
// The writer is one long job on a pool of one thread, and the threads meet
// through the platform's Monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "filters/api/filter_api.h"
#include "platform/platform.h"

namespace peeler {

class WriteBehind {
  public:
    // Bytes of one block; the pump hands a block over once it has no room
    // for a whole further filter call.
    static constexpr std::uint32_t DefaultBlockSize = 16 * lexivo::StreamBlockSize;
    // Blocks in the ring: the one being filled and those the writer holds.
    // A failed write is learned within this many blocks.
    static constexpr int Blocks = 4;

    // Where the blocks go, in order: true when all count bytes were taken.
    using BlockWriter = std::function<bool(const std::uint8_t* bytes, std::uint32_t count)>;

    // blockSize is at least StreamBlockSize. Nothing is written and no
    // thread runs until the first block is full, so a short text is written
    // with one call on the caller's thread.
    explicit WriteBehind(platform::File* destination, std::uint32_t blockSize = DefaultBlockSize);
    // The same with every block handed to output, on the writer thread once
    // one runs.
    explicit WriteBehind(BlockWriter output, std::uint32_t blockSize = DefaultBlockSize);
    // Waits for the writer thread (anything not yet handed over is dropped).
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Where the next filter call puts its text: room for StreamBlockSize bytes.
    std::uint8_t* Room() { return fill_ + filled_; }
    // The last call put count bytes (at most StreamBlockSize) at Room().
    // False once a write is known to have failed: the pump then stops.
    bool Commit(std::uint32_t count);
    // Writes what is held and waits until every block is out. False when any
    // write failed or came out short.
    bool Finish();

    // True when a block went to a writer thread (for the tests).
    bool UsedThread() const { return writer_ != nullptr; }

  private:
    void HandOver();
    void Stop();  // obeyed once every block handed over is written; joins the writer
    void WriteHere(const std::uint8_t* bytes, std::uint32_t count);
    void WriterLoop();
    static void RunWriter(void* self) { static_cast<WriteBehind*>(self)->WriterLoop(); }

    BlockWriter output_;
    std::uint32_t blockSize_;
    std::unique_ptr<std::uint8_t[]> blocks_[Blocks];  // the others once a thread runs
    // The pump's thread's own.
    std::uint8_t* fill_;  // the block being filled
    std::uint32_t filled_ = 0;
    int fillIndex_ = 0;
    bool threadRefused_ = false;  // no thread could start: blocks are written here
    bool failedSeen_ = false;     // failed_ as last seen by the pump's thread

    // Shared with the writer, under monitor_, whose one condition both
    // threads wait on (only one of them ever waits at a time).
    platform::Monitor monitor_;
    std::uint32_t pending_[Blocks] = {};  // bytes of each block handed over: set by the pump
    bool busy_[Blocks] = {};  // handed over, not yet given back: set by the pump, cleared by the writer
    bool stop_ = false;       // set by the pump once the last block is handed over
    bool failed_ = false;     // a write failed or came out short: set by whoever wrote
    // Runs WriterLoop; made and released by the pump's thread.
    std::unique_ptr<platform::WorkerPool> writer_;
};

}  // namespace peeler
