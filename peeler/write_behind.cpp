#include "peeler/write_behind.h"

#include <new>
#include <utility>

namespace peeler {

WriteBehind::WriteBehind(platform::File* destination, std::uint32_t blockSize)
    : WriteBehind(
          [destination](const std::uint8_t* bytes, std::uint32_t count) {
              std::uint32_t written = 0;
              return platform::WriteFile(destination, bytes, count, &written) ==
                         platform::ErrorSuccess &&
                     written == count;
          },
          blockSize) {}

WriteBehind::WriteBehind(BlockWriter output, std::uint32_t blockSize)
    : output_(std::move(output)),
      blockSize_(blockSize < lexivo::StreamBlockSize ? lexivo::StreamBlockSize : blockSize) {
    // Left uninitialised: only bytes the filter wrote are written out. Where
    // a large block cannot be had, one call's room does, as it did before
    // there were large blocks.
    try {
        blocks_[0].reset(new std::uint8_t[blockSize_]);
    } catch (const std::bad_alloc&) {
        blockSize_ = lexivo::StreamBlockSize;
        blocks_[0].reset(new std::uint8_t[blockSize_]);
    }
    fill_ = blocks_[0].get();
}

WriteBehind::~WriteBehind() {
    if (!writer_) return;
    Stop();
}

// Returns once the writer's thread has ended.
void WriteBehind::Stop() {
    monitor_.Lock();
    stop_ = true;
    monitor_.Unlock();
    monitor_.WakeAll();
    writer_.reset();
}

bool WriteBehind::Commit(std::uint32_t count) {
    filled_ += count;
    if (blockSize_ - filled_ < lexivo::StreamBlockSize) HandOver();
    return !failedSeen_;
}

bool WriteBehind::Finish() {
    if (writer_) {
        if (filled_ > 0) HandOver();
        Stop();
    } else if (filled_ > 0) {
        WriteHere(fill_, filled_);
        filled_ = 0;
    }
    // The writer thread has ended, so failed_ is no longer shared.
    failedSeen_ = failed_;
    return !failed_;
}

void WriteBehind::WriteHere(const std::uint8_t* bytes, std::uint32_t count) {
    if (failed_) return;
    if (!output_(bytes, count)) failed_ = true;
}

void WriteBehind::HandOver() {
    if (!writer_ && !threadRefused_) {
        try {
            for (int b = 1; b < Blocks; ++b) blocks_[b].reset(new std::uint8_t[blockSize_]);
            writer_ = platform::WorkerPool::Create(1, 1);
            if (writer_) writer_->Submit(RunWriter, this);
        } catch (const std::bad_alloc&) {
        }
        // No further blocks or no thread: every block is written here.
        threadRefused_ = !writer_;
    }
    if (!writer_) {
        WriteHere(fill_, filled_);
        failedSeen_ = failed_;
        filled_ = 0;
        return;
    }
    monitor_.Lock();
    pending_[fillIndex_] = filled_;
    busy_[fillIndex_] = true;
    monitor_.Unlock();
    // Woken after the lock is given back, so that the writer does not wake
    // only to wait for the lock.
    monitor_.WakeAll();
    // The blocks go round in turn, so the writer takes them in the order
    // filled.
    fillIndex_ = (fillIndex_ + 1) % Blocks;
    monitor_.Lock();
    while (busy_[fillIndex_]) monitor_.Wait();
    failedSeen_ = failed_;
    monitor_.Unlock();
    fill_ = blocks_[fillIndex_].get();
    filled_ = 0;
}

void WriteBehind::WriterLoop() {
    int next = 0;
    monitor_.Lock();
    while (true) {
        // Every block handed over is written (or, after a failure, passed
        // over) before a stop is obeyed.
        while (!busy_[next] && !stop_) monitor_.Wait();
        if (!busy_[next]) break;
        const std::uint32_t count = pending_[next];
        const bool skip = failed_;
        monitor_.Unlock();
        const bool ok = skip || output_(blocks_[next].get(), count);
        monitor_.Lock();
        if (!ok) failed_ = true;
        busy_[next] = false;
        next = (next + 1) % Blocks;
        monitor_.Unlock();
        monitor_.WakeAll();
        monitor_.Lock();
    }
    monitor_.Unlock();
}

}  // namespace peeler
