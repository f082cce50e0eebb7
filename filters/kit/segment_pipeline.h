// Converting a large source on several threads, with exactly the text of
// the one-thread scan.
//
// A conversion starts on the calling thread alone, with the block pump;
// once it has read a megabyte it goes on through the pipeline. The
// calling thread reads the source ahead, in the same 65,536-byte requests,
// into segments of a fixed size. Each segment goes to a worker thread,
// which cannot know the scanner's state where its segment starts: it scans
// the last bytes of the segment before (the lookback) from a guessed state,
// which settles the state in all but odd documents, notes the state it
// reached, and then scans its segment, keeping that text. In source order
// the calling thread holds the noted state against the true state there,
// which the segment before has just given. A scanner's text and its state
// at the end depend on nothing but its state at the start and the bytes,
// so where the two states agree the worker's text is the text and its end
// state the true one; where they do not, the calling thread scans the
// segment again from the true state. Either way the host gets byte for
// byte the text of one thread, in the same order, with a failing read
// reported after all the text before it.
//
// Header-only, like the block pump: every plug-in compiles it into itself.
// Memory is fixed per conversion: a few segments of input and text.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/kit/block_pump.h"
#include "platform/pipeline_shape.h"
#include "platform/refusal_hook.h"
#include "platform/worker_pool.h"

namespace lexivo::kit {

// How a filter uses the pipeline; the tests set other shapes.
using PipelineShape = platform::PipelineShape;

// Up to four workers, one fewer than the processors the process may run on
// (the calling thread scans segments too while it would wait); segments
// that grow from 32 KiB to 256 KiB, once a megabyte has been read. Small
// segments keep the memory the threads touch small, which matters more
// than the hand-overs they cost. Each value has its figure in
// docs/PERFORMANCE.md (bench/knobs.sh).
inline PipelineShape defaultPipelineShape() {
    const std::uint32_t workers = platform::PipelineWorkers(platform::BasicUsableProcessors(), 4);
    return PipelineShape{workers, 4 * StreamBlockSize, 16384, 1ull << 20};
}

// Text of one segment, grown as a scanner needs room.
class ByteArea {
  public:
    ByteArea() = default;
    ByteArea(const ByteArea&) = delete;
    ByteArea& operator=(const ByteArea&) = delete;
    ~ByteArea() { std::free(bytes_); }

    std::uint8_t* end() { return bytes_ + used_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t used() const { return used_; }
    std::size_t room() const { return capacity_ - used_; }
    void clear() { used_ = 0; }
    void add(std::size_t n) { used_ += n; }
    // Room for at least n more bytes; false when memory runs out.
    bool reserve(std::size_t n) {
        if (capacity_ - used_ >= n) return true;
        const std::size_t wanted = std::max(used_ + n, capacity_ * 2);
        auto* grown = static_cast<std::uint8_t*>(platform::RefusableRealloc(bytes_, wanted));
        if (grown == nullptr) return false;
        bytes_ = grown;
        capacity_ = wanted;
        return true;
    }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// Feeds bytes through a scanner state's InputBlock, 65,536 at a time, and
// appends the text to `out`. `scan(state, room, at)` scans the held bytes
// into `at` up to `room` bytes and returns how many it wrote. No bytes
// (size 0) is the end of the source, scanned as the block pump scans it.
// False when the text outgrows the memory to be had.
template <typename State, typename Scan>
bool feedBlocks(State& state, const std::uint8_t* bytes, std::size_t size, ByteArea& out,
                Scan&& scan) {
    static_assert(std::is_base_of_v<InputBlock, State>, "the state holds its input as InputBlock");
    std::size_t done = 0;
    do {
        const std::size_t piece = std::min<std::size_t>(size - done, StreamBlockSize);
        if (piece > 0) std::memcpy(state.inputBlock, bytes + done, piece);
        state.scanIndex = 0;
        state.lastIndex = static_cast<std::int32_t>(piece) - 1;
        do {
            if (!out.reserve(StreamBlockSize)) return false;
            out.add(scan(state, StreamBlockSize, out.end()));
        } while (state.scanIndex <= state.lastIndex);
        done += piece;
    } while (done < size);
    return true;
}

// The pipeline of one conversion. Adapter supplies:
//   using Truth = ...;   the filter's stream state, an InputBlock first
//   struct Guess {       a worker's own scanner state, made with new
//     // Scans `lookback` bytes (text dropped) from a guessed state, notes
//     // the state reached, then scans `size` bytes more into out. False
//     // when it has no usable guess.
//     bool speculate(const std::uint8_t* bytes, std::size_t lookback, std::size_t size,
//                    ByteArea& out);
//     // When the noted state is truth, moves truth to where the segment
//     // ended and returns true; otherwise leaves truth as it is.
//     bool adopt(Truth& truth);
//     // Optional: called once for each guess when the pipeline starts,
//     // with truth as the block pump left it, so that a guess may take the
//     // document's settled state (a font table, a page's charset) from it.
//     void prime(const Truth& truth);
//   };
//   // The one-thread scan of `size` bytes (0: the end of the source) from
//   // truth, appending to out; false when memory runs out.
//   static bool scan(Truth& truth, const std::uint8_t* bytes, std::size_t size, ByteArea& out);
// Whether a Guess has prime(const Truth&).
template <typename G, typename = void>
struct Primed : std::false_type {};
template <typename G>
struct Primed<G, std::void_t<decltype(&G::prime)>> : std::true_type {};

template <typename Adapter>
class SegmentPipeline {
    using Truth = typename Adapter::Truth;
    using Guess = typename Adapter::Guess;
    static_assert(std::is_base_of_v<InputBlock, Truth>, "the state holds its input as InputBlock");

  public:
    // A pipeline for this shape, or none when memory or a thread cannot be
    // had; truth is where the block pump has brought the conversion. Its
    // memory and threads are refusable requests (platform/refusal_hook.h).
    static std::unique_ptr<SegmentPipeline> create(const PipelineShape& shape, const Truth& truth) {
        // The slots' vector allocates with the throwing new; nothing may
        // leave through the plug-in's C exports.
        try {
            if (platform::Refused(platform::Request::Memory)) return nullptr;
            std::unique_ptr<SegmentPipeline> pipeline(new SegmentPipeline(shape));
            if (!pipeline->start(truth)) return nullptr;
            return pipeline;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    SegmentPipeline(const SegmentPipeline&) = delete;
    SegmentPipeline& operator=(const SegmentPipeline&) = delete;

    // Stops the workers and returns once every worker's thread has ended:
    // releasing the pool joins its threads.
    ~SegmentPipeline() {
        monitor_.Lock();
        stopping_ = true;
        workQueued_.WakeAll();
        monitor_.Unlock();
        pool_.reset();
    }

    // One ReadFilteredStream call: up to `room` bytes of text. Sets *over
    // once the pipeline has handed over everything it read, including the
    // end of the source or a failing read; the caller then goes on with the
    // block pump from truth, as a one-thread stream would after the same.
    ResultCode read(FilteredStream* stream, Truth& truth, std::uint8_t* output, std::uint32_t room,
                    std::uint32_t* produced, bool* over) {
        *produced = 0;
        *over = false;
        while (*produced < room) {
            if (draining_ != nullptr) {
                Slot& slot = *draining_;
                const std::size_t n =
                    std::min<std::size_t>(room - *produced, slot.out.used() - drained_);
                std::memcpy(output + *produced, slot.out.data() + drained_, n);
                *produced += static_cast<std::uint32_t>(n);
                drained_ += n;
                if (drained_ < slot.out.used()) break;
                // The block pump reads no more once the room is full: a
                // call that the text fills succeeds, and the end of the
                // source or the failing read comes with the next call, as
                // on one thread. (A host keeps the text of the calls that
                // succeed only.)
                if ((slot.last || slot.failed != ResultOk) && *produced == room) break;
                if (slot.failed != ResultOk) {
                    draining_ = nullptr;
                    *over = true;
                    return slot.failed;
                }
                draining_ = nullptr;
                const bool last = slot.last;
                release(slot);
                if (last) {
                    *over = true;
                    break;
                }
                // A full room goes back now, not after the next segment.
                if (*produced == room) break;
            }
            fill(stream, truth);
            Slot& next = slots_[delivered_ % slots_.size()];
            wait(next);
            delivered_ += 1;
            if (next.usable && next.guess->adopt(truth)) {
                accepted_ += 1;
            } else {
                next.out.clear();
                if (!Adapter::scan(truth, next.input + next.lookback, next.size, next.out)) {
                    release(next);
                    *over = true;
                    return ErrorOutOfMemory;
                }
            }
            if (next.last && next.failed == ResultOk &&
                !Adapter::scan(truth, nullptr, 0, next.out)) {
                release(next);
                *over = true;
                return ErrorOutOfMemory;
            }
            draining_ = &next;
            drained_ = 0;
        }
        return ResultOk;
    }

    // Segments whose worker's text was taken, for the tests.
    std::uint64_t accepted() const { return accepted_; }

  private:
    enum class SlotState { Free, Queued, Running, Done };

    // A slot's fields other than state are written by the calling thread
    // while it is Free (fill) and from Done on (read); by the one thread
    // that takes it while it is Running (runNext: usable, out, guess); and
    // read by that thread then. The state, written under monitor_, hands
    // the slot over between them.
    struct Slot {
        SlotState state = SlotState::Free;
        std::uint8_t* input = nullptr;  // lookback bytes, then the segment's
        std::size_t lookback = 0;
        std::size_t size = 0;
        bool first = false;            // starts where truth is: the calling thread scans it
        bool last = false;             // the source ended after this segment
        ResultCode failed = ResultOk;  // the read that ended it failed
        bool usable = false;           // the worker's guess and text are there
        ByteArea out;
        std::unique_ptr<Guess> guess;
        ~Slot() { std::free(input); }
    };

    // Six slots more than workers: the calling thread reads that far ahead,
    // so that a segment that keeps its worker long (a slow stretch, a
    // thread the system set aside) seldom holds up the text after it.
    explicit SegmentPipeline(const PipelineShape& shape)
        : shape_(shape),
          slots_(shape.workers + 6),
          nextSize_(std::max<std::size_t>(shape.segmentSize / 8, 1)) {}

    std::size_t inputSize() const {
        // A segment is filled by whole blocks while it is short of its
        // size, and the first one also takes what truth holds.
        return shape_.lookback + shape_.segmentSize + 2 * StreamBlockSize;
    }

    // Allocates every slot and starts the workers: a pool with a thread for
    // each, whose one long job each is work().
    bool start(const Truth& truth) {
        if (shape_.workers == 0 || shape_.segmentSize == 0 ||
            shape_.lookback > shape_.segmentSize) {
            return false;
        }
        for (Slot& slot : slots_) {
            slot.input = static_cast<std::uint8_t*>(platform::RefusableMalloc(inputSize()));
            slot.guess.reset(platform::Refused(platform::Request::Memory) ? nullptr
                                                                          : new (std::nothrow) Guess);
            if (slot.input == nullptr || !slot.guess || !slot.out.reserve(shape_.segmentSize)) {
                return false;
            }
            if constexpr (Primed<Guess>::value) slot.guess->prime(truth);
        }
        pool_ = platform::BasicWorkerPool::Create(shape_.workers, shape_.workers);
        if (!pool_) return false;
        // As many workers as the pool has threads: each waits for segments.
        for (unsigned i = 0; i < pool_->Threads(); ++i) pool_->Submit(runWorker, this);
        return true;
    }

    // Reads the source into every free slot, in order, and queues them. The
    // first segment begins with the bytes truth holds unscanned.
    void fill(FilteredStream* stream, Truth& truth) {
        while (!ended_) {
            Slot& slot = slots_[filled_ % slots_.size()];
            monitor_.Lock();
            const bool free = slot.state == SlotState::Free;
            monitor_.Unlock();
            if (!free) return;
            slot.first = filled_ == 0;
            slot.lookback = slot.first ? 0 : tailSize_;
            if (slot.lookback > 0) std::memcpy(slot.input, tail_, slot.lookback);
            std::uint8_t* data = slot.input + slot.lookback;
            slot.size = 0;
            slot.last = false;
            slot.failed = ResultOk;
            if (slot.first && truth.scanIndex <= truth.lastIndex) {
                slot.size = static_cast<std::size_t>(truth.lastIndex + 1 - truth.scanIndex);
                std::memcpy(data, truth.inputBlock + truth.scanIndex, slot.size);
                truth.scanIndex = truth.lastIndex + 1;
            }
            // The first segments are smaller, so that the workers start
            // early and a source of a few megabytes touches little memory.
            const std::size_t wanted = nextSize_;
            nextSize_ = std::min<std::size_t>(nextSize_ * 2, shape_.segmentSize);
            while (slot.size < wanted) {
                std::uint32_t got = 0;
                const ResultCode rc =
                    stream->ReadSource(stream, data + slot.size, StreamBlockSize, &got);
                if (rc != ResultOk) {
                    slot.failed = rc;
                    break;
                }
                // A host never delivers more than asked; never take more.
                got = std::min<std::uint32_t>(got, StreamBlockSize);
                if (got == 0) {
                    slot.last = true;
                    break;
                }
                slot.size += got;
            }
            ended_ = slot.last || slot.failed != ResultOk;
            // The next lookback is the end of this slot's bytes, its own
            // lookback included; they stay until the slot is filled again,
            // after the next one.
            tailSize_ = std::min<std::size_t>(shape_.lookback, slot.lookback + slot.size);
            tail_ = slot.input + slot.lookback + slot.size - tailSize_;
            filled_ += 1;
            monitor_.Lock();
            slot.state = SlotState::Queued;
            queued_ += 1;
            // One idle worker per segment: waking all of them would cost
            // this thread a wake-up each, for one to find work. After the
            // last segment the idle ones are woken to leave.
            if (ended_) {
                allQueued_ = true;
                workQueued_.WakeAll();
            } else if (sleeping_ > 0) {
                workQueued_.WakeOne();
            }
            monitor_.Unlock();
        }
    }

    // Waits until the slot is done. Meanwhile, when every worker is busy,
    // the calling thread scans the next queued slot as a worker would, if
    // no worker has taken the one it waits for or the workers have fallen
    // behind by two slots; otherwise it only waits, since it also has the
    // reading and the copying to do, and an idle worker takes the slot.
    void wait(Slot& slot) {
        monitor_.Lock();
        while (slot.state != SlotState::Done) {
            const bool allBusy = sleeping_ == 0;
            if (allBusy && (slot.state == SlotState::Queued || queued_ - taken_ >= 2)) {
                runNext();
            } else {
                awaited_ = &slot;
                slotDone_.Wait(monitor_);
                awaited_ = nullptr;
            }
        }
        monitor_.Unlock();
    }

    void release(Slot& slot) {
        monitor_.Lock();
        slot.state = SlotState::Free;
        monitor_.Unlock();
    }

    static void runWorker(void* pipeline) { static_cast<SegmentPipeline*>(pipeline)->work(); }

    // A worker: takes queued segments until the pipeline stops, or until
    // every segment of the source is taken.
    void work() {
        monitor_.Lock();
        while (true) {
            while (!stopping_ && taken_ == queued_ && !allQueued_) {
                sleeping_ += 1;
                workQueued_.Wait(monitor_);
                sleeping_ -= 1;
            }
            if (stopping_ || taken_ == queued_) break;
            runNext();
        }
        monitor_.Unlock();
    }

    // Called locked with a queued slot that no thread has taken: scans it
    // unlocked and marks it done.
    void runNext() {
        Slot& slot = slots_[taken_ % slots_.size()];
        taken_ += 1;
        slot.state = SlotState::Running;
        monitor_.Unlock();
        slot.out.clear();
        slot.usable =
            !slot.first && slot.guess->speculate(slot.input, slot.lookback, slot.size, slot.out);
        monitor_.Lock();
        slot.state = SlotState::Done;
        if (awaited_ == &slot) slotDone_.WakeOne();
    }

    const PipelineShape shape_;
    std::vector<Slot> slots_;
    // Its threads run work(), one worker each; made by start, released by
    // the destructor.
    std::unique_ptr<platform::BasicWorkerPool> pool_;

    // monitor_ guards the slots' states and the fields down to taken_.
    // Idle workers sleep on workQueued_ for a queued slot or the stop; the
    // calling thread sleeps on slotDone_ for the slot it must hand over next.
    platform::BasicMonitor monitor_;
    platform::BasicCondition workQueued_;
    platform::BasicCondition slotDone_;
    std::uint32_t sleeping_ = 0;     // idle workers asleep: written by them
    const Slot* awaited_ = nullptr;  // the slot the calling thread sleeps for: written by it
    bool stopping_ = false;          // set by the destructor
    bool allQueued_ = false;         // the source has ended, no slot is to come: the calling thread
    std::uint64_t queued_ = 0;       // slots queued, in source order: the calling thread
    std::uint64_t taken_ = 0;        // of those, taken by a worker or the calling thread
    // The calling thread's own.
    const std::uint8_t* tail_ = nullptr;  // in the last slot filled: the next lookback
    std::size_t tailSize_ = 0;
    std::uint64_t filled_ = 0;
    std::size_t nextSize_;  // bytes wanted in the next segment
    std::uint64_t delivered_ = 0;
    bool ended_ = false;
    Slot* draining_ = nullptr;
    std::size_t drained_ = 0;
    std::uint64_t accepted_ = 0;
};

// Pipelines a filter started and segments whose worker's text it took,
// over every conversion so far: for the tests, which show with them that
// the pipeline runs and its guesses are taken.
struct PipelineCounts {
    std::atomic<std::uint64_t> started{0};
    std::uint64_t startedSoFar() const { return started.load(); }
    std::atomic<std::uint64_t> taken{0};
    std::uint64_t takenSoFar() const { return taken.load(); }
};

// The part of a filter's conversion that chooses between the block pump and
// the pipeline: a conversion starts with the pump and goes on through the
// pipeline once the shape's threshold of bytes has been read, until the
// pipeline has handed over all it read. A plug-in may zero-fill it for a
// new conversion.
template <typename Adapter>
struct PipelineSwitch {
    SegmentPipeline<Adapter>* pipeline;  // owned, while one runs
    bool tried;                          // one was started, or could not be
    std::uint64_t bytesRead;             // by the block pump: give it to pumpBlocks

    // Serves one ReadFilteredStream call through the pipeline when one runs
    // or is due, with its result in *rc; false when the block pump is to
    // serve it.
    bool read(FilteredStream* stream, typename Adapter::Truth& truth, const PipelineShape& shape,
              PipelineCounts& counts, void* output, std::uint32_t count, std::uint32_t* produced,
              ResultCode* rc) {
        if (!tried && shape.workers > 0 && bytesRead >= shape.threshold) {
            tried = true;
            pipeline = SegmentPipeline<Adapter>::create(shape, truth).release();
            if (pipeline != nullptr) counts.started += 1;
        }
        if (pipeline == nullptr) return false;
        bool over = false;
        *rc = pipeline->read(stream, truth, static_cast<std::uint8_t*>(output), count, produced,
                             &over);
        if (over) end(counts);
        return true;
    }

    // Stops the pipeline, if one runs (at the end, or when the conversion
    // closes early).
    void end(PipelineCounts& counts) {
        if (pipeline == nullptr) return;
        counts.taken += pipeline->accepted();
        delete pipeline;
        pipeline = nullptr;
    }
};

}  // namespace lexivo::kit
