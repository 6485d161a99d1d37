#include "codec/nn/cpu_features.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define VLX_HAVE_CPUID 1
#else
#define VLX_HAVE_CPUID 0
#endif

namespace {

struct VendorEntry {
    const char* name;
    char letter;
};

const VendorEntry kVendors[] = {
    {"GenuineIntel", 'I'}, {"AuthenticAMD", 'A'}, {"AMD ISBETTER", 'A'},
    {"UMC UMC UMC ", 'U'}, {"CyrixInstead", 'C'}, {"NexGenDriven", 'N'},
    {"CentaurHauls", 'V'}, {"RiseRiseRise", 'R'}, {"GenuineTMx86", 'T'},
    {"TransmetaCPU", 'T'}, {"ConnectixCPU", 'X'},
};

// Query 1's EDX, or 0 when identification is missing or query 0 reports no
// further queries. __get_cpuid checks the highest query first (and, on
// 32-bit builds, that the instruction exists at all).
unsigned FeatureEdx() {
#if VLX_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax == 0) return 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
    return edx;
#else
    return 0;
#endif
}

}  // namespace

char ProcessorVendorLetter(const char* vendor12) {
    for (const VendorEntry& entry : kVendors) {
        if (std::memcmp(entry.name, vendor12, 12) == 0) return entry.letter;
    }
    return 0;
}

char GetProcessorVendor() {
#if VLX_HAVE_CPUID
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return 0;
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    return ProcessorVendorLetter(vendor);
#else
    return 0;
#endif
}

bool HasMMX() { return (FeatureEdx() >> 23) & 1u; }

bool HasSSE2() { return (FeatureEdx() >> 26) & 1u; }

bool HasAVX2() {
#if VLX_HAVE_CPUID
    // The built-in also checks that the system enabled the 256-bit state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
