// The worker pool as any user may drive it: the input chooses the threads
// asked for, the queue's room, a request for memory or a thread start to
// refuse, and rounds of jobs of chosen lengths, each round waited for or
// left to the release. The pool is there unless no thread was asked for,
// its memory was refused or its first thread was; it has a thread for each
// start before the refused one; every job submitted runs exactly once, on
// one of its threads, before Wait returns or the release does; with one
// thread the jobs run in the order handed over.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"
#include "testing/refusals.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

struct Round;

struct Job {
    Round* round;
    std::uint32_t index;
    std::uint32_t spin;  // how long it runs
};

struct Round {
    std::vector<Job> jobs;
    std::vector<std::atomic<std::uint32_t>> ran;  // times each job ran
    std::atomic<std::uint32_t> next{0};           // the order they started in
    std::atomic<bool> inOrder{true};
    std::thread::id submitter;
    std::atomic<bool> onSubmitter{false};

    explicit Round(std::size_t n) : jobs(n), ran(n) {}

    static void Run(void* context) {
        const Job& job = *static_cast<Job*>(context);
        Round& round = *job.round;
        if (round.next.fetch_add(1) != job.index) round.inOrder = false;
        if (std::this_thread::get_id() == round.submitter) round.onSubmitter = true;
        volatile std::uint32_t sink = 0;
        for (std::uint32_t k = 0; k < job.spin; ++k) sink = sink + k;
        round.ran[job.index] += 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const unsigned threads = data[0] % 9;
    const std::size_t queue = data[1] % 9;
    // data[2]: what is refused (nothing, memory, a thread start) and which.
    const unsigned kind = data[2] % 3;
    const std::uint64_t at = 1 + data[2] / 3 % 9;
    const bool release = (data[3] & 1) != 0;  // the last round left to the release
    const std::uint8_t* lengths = data + 4;
    const std::size_t jobs = size - 4;

    std::unique_ptr<platform::BasicWorkerPool> pool;
    {
        lexivo::test::Refusals refusals(kind == 1, kind == 2, kind == 0 ? 0 : at);
        pool = platform::BasicWorkerPool::Create(threads, queue);
        const bool memoryRefused = kind == 1 && refusals.refused() > 0;
        const bool firstThreadRefused = kind == 2 && at == 1 && threads > 0;
        require((pool == nullptr) == (threads == 0 || memoryRefused || firstThreadRefused));
        if (!pool) return 0;
        const unsigned expected = kind == 2 && at <= threads ? static_cast<unsigned>(at) - 1 : threads;
        require(pool->Threads() == expected);
    }

    // Rounds of up to 40 jobs, a zero byte closing a round early.
    std::vector<std::unique_ptr<Round>> rounds;
    for (std::size_t start = 0; start < jobs;) {
        std::size_t end = start;
        while (end < jobs && end - start < 40 && lengths[end] != 0) ++end;
        auto round = std::make_unique<Round>(end - start);
        round->submitter = std::this_thread::get_id();
        for (std::size_t k = start; k < end; ++k) {
            round->jobs[k - start] = Job{round.get(), static_cast<std::uint32_t>(k - start),
                                         std::uint32_t{lengths[k]} * 64};
        }
        for (Job& job : round->jobs) pool->Submit(Round::Run, &job);
        const bool last = end + 1 >= jobs;
        if (!(last && release)) {
            pool->Wait();
            for (const auto& ran : round->ran) require(ran.load() == 1);
        }
        rounds.push_back(std::move(round));
        start = end + 1;
    }
    const bool oneThread = pool->Threads() == 1;
    pool.reset();
    for (const auto& round : rounds) {
        for (const auto& ran : round->ran) require(ran.load() == 1);
        require(!round->onSubmitter.load());
        if (oneThread) require(round->inOrder.load());
    }
    return 0;
}
