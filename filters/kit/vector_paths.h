// What the processor offers the filters' wider scanners, and the table each
// filter picks its scanner from when its library is loaded. On a processor
// other than x86 every feature reads false.
#pragma once

#include <cstddef>

namespace lexivo::kit {

struct CpuFeatures {
    bool avx2;
    bool bmi;
    bool bmi2;
    bool popcnt;
    bool avx512f;
    bool avx512bw;
    bool avx512vl;
    bool avx512vbmi;
    bool avx512vbmi2;
};

inline CpuFeatures readCpuFeatures() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return CpuFeatures{
        __builtin_cpu_supports("avx2") != 0,        __builtin_cpu_supports("bmi") != 0,
        __builtin_cpu_supports("bmi2") != 0,        __builtin_cpu_supports("popcnt") != 0,
        __builtin_cpu_supports("avx512f") != 0,     __builtin_cpu_supports("avx512bw") != 0,
        __builtin_cpu_supports("avx512vl") != 0,    __builtin_cpu_supports("avx512vbmi") != 0,
        __builtin_cpu_supports("avx512vbmi2") != 0,
    };
#else
    return CpuFeatures{};
#endif
}

// A scanner of one vector width, and whether this processor runs it.
template <typename Scan>
struct VectorPath {
    Scan scan;
    bool supported;
};

// A filter's scanners, widest first; the last, the baseline one, runs
// everywhere. `scan` is the first that the processor runs and that is
// switched on (the tests switch the wider ones off to run the narrower
// ones over the same inputs); the baseline one is never switched off.
template <typename Scan, std::size_t N>
class VectorPaths {
  public:
    explicit VectorPaths(const VectorPath<Scan> (&paths)[N]) {
        for (std::size_t k = 0; k < N; ++k) {
            paths_[k] = paths[k];
            on_[k] = true;
        }
        choose();
    }

    bool supported(std::size_t k) const { return paths_[k].supported; }
    bool on(std::size_t k) const { return on_[k]; }
    Scan baseline() const { return paths_[N - 1].scan; }

    // Switches path k on or off; returns whether it was on.
    bool turn(std::size_t k, bool on) {
        const bool wasOn = on_[k];
        on_[k] = on;
        choose();
        return wasOn;
    }

    Scan scan;

  private:
    void choose() {
        scan = paths_[N - 1].scan;
        for (std::size_t k = 0; k + 1 < N; ++k) {
            if (paths_[k].supported && on_[k]) {
                scan = paths_[k].scan;
                return;
            }
        }
    }

    VectorPath<Scan> paths_[N];
    bool on_[N];
};

}  // namespace lexivo::kit
