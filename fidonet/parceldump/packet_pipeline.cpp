#include "fidonet/parceldump/packet_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fidonet/common/buffered_input.h"
#include "fidonet/parceldump/packet.h"
#include "platform/platform.h"

namespace fidonet {

PipelineShape BatchShapeForThisMachine() {
    return BatchShape(BatchBytes, platform::PipelineWorkers(platform::UsableProcessors(), 3));
}

namespace {

// The bytes of the first block read.
constexpr std::size_t FirstBlock = 64 * 1024;

// The offset after the packed message that starts at offset start of the
// first fill bytes at block, or 0 when it does not end among them. A message
// read by PrintPackedMessage is its 14 fixed bytes, four strings each up to
// its NUL (ReadField) and the text up to its NUL: the first line and the body
// lines are read on to the first NUL, and every move back (a line cut at a
// space, a full first line) goes to a byte after the line's start.
std::size_t MessageEnd(const unsigned char* block, std::size_t start, std::size_t fill) {
    if (fill - start < PackedMessageHeader::Size) return 0;
    const unsigned char* at = block + start + PackedMessageHeader::Size;
    const unsigned char* const end = block + fill;
    for (int nul = 0; nul < 5; ++nul) {
        const void* found = std::memchr(at, 0, static_cast<std::size_t>(end - at));
        if (found == nullptr) return 0;
        at = static_cast<const unsigned char*>(found) + 1;
    }
    return static_cast<std::size_t>(at - block);
}

// What one batch prints from the start of its block.
struct Job {
    std::size_t size = 0;      // the bytes of the block it reads
    bool header = false;       // the packet header and the separator first
    std::size_t messages = 0;  // then this many whole messages
    bool toEnd = false;        // then messages for as long as the bytes last
};

// As PrintPacket prints the same bytes: over a memory source of exactly the
// job's bytes, whole messages read as they are read from the packet (their
// lines do not depend on how the bytes come in), and a job that takes the
// packet to its end goes on until the input fails, as PrintPacket does.
void PrintJob(const unsigned char* block, const Job& job, LineWriter& out) {
    MemorySource source(block, job.size);
    BufferedInput input(&source);
    if (job.header) {
        PrintPacketHeader(input, out);
        out.Line(SeparatorLine);
    }
    for (std::size_t k = 0; k < job.messages; ++k) PrintPackedMessage(input, out);
    if (job.toEnd) {
        while (input.Status() == BufferedInput::StatusOk) PrintPackedMessage(input, out);
    }
}

// The bytes of a block in hand, then the rest of a source from the offset
// after them on: what a BufferedInput reading the source straight would have
// met. Offsets of the source count from where it stood at the start.
class ChainSource final : public ByteSource {
  public:
    ChainSource(const unsigned char* head, std::size_t headSize, ByteSource& rest,
                std::uint64_t restStart)
        : head_(head),
          headSize_(headSize),
          rest_(rest),
          restStart_(restStart),
          restAt_(restStart) {}

    std::uint32_t Read(void* place, std::uint32_t count) override {
        if (offset_ < headSize_) {
            const std::uint64_t left = headSize_ - offset_;
            const std::uint32_t n = left < count ? static_cast<std::uint32_t>(left) : count;
            std::memcpy(place, head_ + offset_, n);
            offset_ += n;
            return n;
        }
        if (!MoveRest()) return 0;
        const std::uint32_t n = rest_.Read(place, count);
        offset_ += n;
        restAt_ += n;
        return n;
    }

    bool Seek(std::uint64_t offset) override {
        offset_ = offset;
        return offset_ < headSize_ || MoveRest();
    }

    bool Rereads() const override { return rest_.Rereads(); }

  private:
    // Moves the rest's position to the chain's offset, which lies in it.
    bool MoveRest() {
        const std::uint64_t want = restStart_ + (offset_ - headSize_);
        if (want == restAt_) return true;
        if (!rest_.Seek(want)) return false;
        restAt_ = want;
        return true;
    }

    const unsigned char* head_;
    std::uint64_t headSize_;
    ByteSource& rest_;
    std::uint64_t restStart_;
    std::uint64_t restAt_;  // the rest's offset of its next read
    std::uint64_t offset_ = 0;
};

// A block read from the packet, the job that prints part of it, and the lines
// printed, until they are written. The lines are printed into a block of the
// slot's own that holds those of a usual batch; what goes beyond it is kept
// in spill, before the block's lines.
struct Slot {
    // Nothing is cleared: only the bytes read and printed are touched.
    explicit Slot(std::size_t blockSize)
        : block(new unsigned char[blockSize]),
          lines([this](std::string_view bytes) { spill.append(bytes); },
                blockSize + blockSize / 2) {}

    std::unique_ptr<unsigned char[]> block;
    Job job;
    std::string spill;
    LineWriter lines;
    bool printed = false;
};

// The threads: the caller fills the slots in turn and hands each over, the
// workers print them in the order handed over (each takes the next one), the
// writer hands their lines to the output in that order and frees the slots.
// The writer and each worker are one long job on a pool of their own.
// A handful of slots, each a block of bytes and half as much again for its
// lines (2.5 MiB in all for blocks of 1 MiB), so hand-overs are few and
// large and the memory is bounded. Without workers, or before the first batch that
// does not end the packet, a batch is printed straight into the output on
// the caller's thread.
class Batches {
  public:
    Batches(LineWriter& out, unsigned workers, std::size_t blockSize)
        : out_(out), workers_(workers), blockSize_(blockSize), slots_(workers + SpareSlots) {}
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;
    ~Batches() { Finish(); }

    // The slot to fill next, once it is free; its block holds blockSize bytes.
    Slot& Next() {
        monitor_.Lock();
        while (handed_ - written_ >= ring_) monitor_.Wait();
        std::unique_ptr<Slot>& slot = slots_[handed_ % ring_];
        monitor_.Unlock();
        if (!slot) slot = std::make_unique<Slot>(blockSize_);
        return *slot;
    }

    // Hands over the slot Next gave, its job set; last: the job takes the
    // packet to its end.
    void Hand(Slot& slot, bool last) {
        if (handed_ == 0 && !last && workers_ != 0) Start();
        if (!pool_) {
            PrintJob(slot.block.get(), slot.job, out_);
            ++handed_;
            ++written_;
            return;
        }
        monitor_.Lock();
        ++handed_;
        monitor_.Unlock();
        monitor_.WakeAll();
    }

    // Returns when every batch handed over is written, the threads ended.
    void Finish() {
        if (!pool_) return;
        monitor_.Lock();
        stopping_ = true;
        monitor_.Unlock();
        monitor_.WakeAll();
        pool_.reset();
        stopping_ = false;
        ring_ = 1;
        handed_ = written_ = taken_ = 0;
    }

  private:
    // Slots beyond one per worker: one being filled, one being written and
    // two printed ahead of the writer, so that a slot the writer frees is
    // read and printed again before the writer needs it.
    static constexpr unsigned SpareSlots = 4;

    // Every job waits for the others, so each needs a thread of its own:
    // the writer and as many workers as the pool has threads besides.
    // Without two threads the batches are printed here, as without workers.
    void Start() {
        pool_ = platform::WorkerPool::Create(workers_ + 1, workers_ + 1);
        if (pool_ && pool_->Threads() < 2) pool_.reset();
        if (!pool_) return;
        pool_->Submit(RunWrite, this);
        for (unsigned k = 1; k < pool_->Threads(); ++k) pool_->Submit(RunWork, this);
        monitor_.Lock();
        ring_ = static_cast<std::uint64_t>(slots_.size());
        monitor_.Unlock();
    }

    static void RunWork(void* self) { static_cast<Batches*>(self)->Work(); }
    static void RunWrite(void* self) { static_cast<Batches*>(self)->Write(); }

    void Work() {
        monitor_.Lock();
        for (;;) {
            while (taken_ == handed_ && !stopping_) monitor_.Wait();
            if (taken_ == handed_) break;
            Slot& slot = *slots_[taken_++ % ring_];
            monitor_.Unlock();
            PrintJob(slot.block.get(), slot.job, slot.lines);
            monitor_.Lock();
            slot.printed = true;
            monitor_.WakeAll();
        }
        monitor_.Unlock();
    }

    void Write() {
        monitor_.Lock();
        for (;;) {
            while (!(written_ < handed_ && slots_[written_ % ring_]->printed) &&
                   !(stopping_ && written_ == handed_)) {
                monitor_.Wait();
            }
            if (written_ == handed_) break;
            Slot& slot = *slots_[written_ % ring_];
            monitor_.Unlock();
            if (!slot.spill.empty()) {
                out_.Hand(slot.spill);
                slot.spill.clear();
            }
            slot.lines.PassTo(out_);
            monitor_.Lock();
            slot.printed = false;
            ++written_;
            monitor_.WakeAll();
        }
        monitor_.Unlock();
    }

    LineWriter& out_;
    const unsigned workers_;
    const std::size_t blockSize_;
    // A slot's block and job are the caller's until it is handed over, its
    // lines a worker's until printed, then the writer's until written.
    std::vector<std::unique_ptr<Slot>> slots_;
    // Runs the writer's and the workers' jobs; made and released by the
    // caller's thread.
    std::unique_ptr<platform::WorkerPool> pool_;

    // Every thread waits on the one condition of the monitor for its own
    // reason (a batch handed over, printed or written, or stopping) and
    // looks again when woken. The fields below are read and written under
    // it.
    platform::Monitor monitor_;
    std::uint64_t ring_ = 1;     // slots in use, all of them while threads run: the caller
    std::uint64_t handed_ = 0;   // batches handed over: the caller
    std::uint64_t taken_ = 0;    // of them, taken by a worker: the workers
    std::uint64_t written_ = 0;  // of them, written and their slots free: the writer
    bool stopping_ = false;      // set by the caller in Finish
};

}  // namespace

void PrintPacketInBatches(ByteSource& source, LineWriter& out, const PipelineShape& shape) {
    const std::size_t blockSize = std::max<std::size_t>(shape.segmentSize, PacketHeader::Size);
    Batches batches(out, shape.workers, blockSize);
    // The first blocks are short, so that the first lines are written soon;
    // each block may be twice as long as the one before, up to blockSize.
    std::size_t limit = std::min(blockSize, std::max<std::size_t>(FirstBlock, PacketHeader::Size));
    // The bytes of the last block after its last whole message.
    const unsigned char* carried = nullptr;
    std::size_t carriedSize = 0;
    std::uint64_t read = 0;  // bytes read from the source
    bool first = true;
    for (;;) {
        Slot& slot = batches.Next();
        unsigned char* const block = slot.block.get();
        if (carriedSize != 0) std::memmove(block, carried, carriedSize);
        std::size_t fill = carriedSize;
        bool ended = false;
        Job job;
        std::size_t start = 0;
        for (;;) {
            // As a BufferedInput reads, the packet ends at the first read
            // that gives nothing; nothing is read after it.
            while (fill < limit && !ended) {
                const std::size_t want = std::min<std::size_t>(limit - fill, UINT32_MAX);
                const std::uint32_t n = source.Read(block + fill, static_cast<std::uint32_t>(want));
                ended = n == 0;
                fill += n;
                read += n;
            }
            job = Job();
            start = 0;
            if (first) {
                job.header = true;
                start = std::min<std::size_t>(fill, PacketHeader::Size);
            }
            while (const std::size_t end = MessageEnd(block, start, fill)) {
                start = end;
                ++job.messages;
            }
            if (start != 0 || ended || limit == blockSize) break;
            // No whole message yet: the block grows.
            limit = std::min(blockSize, 2 * limit);
        }
        first = false;
        limit = std::min(blockSize, 2 * limit);
        if (ended) {
            // The rest is printed as the end of a packet is; a file shorter
            // than the header prints the separator only.
            job.size = fill;
            job.toEnd = true;
            slot.job = job;
            batches.Hand(slot, true);
            break;
        }
        if (start == 0) {
            // A message longer than a block: it and the rest of the packet
            // are printed straight from the block and the source after every
            // batch before is written.
            batches.Finish();
            ChainSource rest(block, fill, source, read);
            BufferedInput input(&rest);
            while (input.Status() == BufferedInput::StatusOk) PrintPackedMessage(input, out);
            break;
        }
        job.size = start;
        slot.job = job;
        carried = block + start;
        carriedSize = fill - start;
        batches.Hand(slot, false);
    }
    batches.Finish();
}

}  // namespace fidonet
