// What the processor offers the filters' wider scanners, as their dispatch
// tables ask it when a filter library is loaded. On a processor other than
// x86 every feature reads false.
#pragma once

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

}  // namespace lexivo::kit
