/*
 * Advances a CRC-32 register over a byte run, giving the same value as the table code but using
 * carry-less multiplication on x86 when the processor supports it. Crc32UpdateFast sends the
 * largest multiple of 16 bytes through Crc32UpdateFolding and hands the resulting register to
 * Crc32Update for the tail. Runs under 64 bytes, and other architectures, use the tables alone.
 * The register goes in and out unfinished, so a run may be split across calls.
 */
#include "codec/crc32_fast.h"

#include "codec/crc32.h"

#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#define VLX_CLMUL __attribute__((target("pclmul,sse4.1")))

namespace {

// Folding constants of the reflected polynomial 0xEDB88320: x^(k) mod P
// for the fold distances 512 + 32 / 512 - 32 (four lanes), 128 + 32 /
// 128 - 32 (one lane), 64 and 32 bits, then Barrett's mu and P itself
// (both 33 bits, bit-reflected).
constexpr uint64_t kFold4Low = 0x154442bd4ull;
constexpr uint64_t kFold4High = 0x1c6e41596ull;
constexpr uint64_t kFold1Low = 0x1751997d0ull;
constexpr uint64_t kFold1High = 0x0ccaa009eull;
constexpr uint64_t kFold32 = 0x163cd6124ull;
constexpr uint64_t kPolynomial = 0x1db710641ull;
constexpr uint64_t kMu = 0x1f7011641ull;

VLX_CLMUL inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lane moved on by the distance of `k`, added to `next`.
VLX_CLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    // In reflected order the low half holds the earlier bytes, which lie 64 bits further from the
    // target than the high half, so each half has its own constant.
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

}  // namespace

VLX_CLMUL uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* bytes, size_t count) {
    // XORing the register into the first four bytes carries the earlier data's state into the
    // fold. The four loads and the subtraction need count >= 64; a smaller count would wrap.
    __m128i x0 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load(bytes + 16);
    __m128i x2 = Load(bytes + 32);
    __m128i x3 = Load(bytes + 48);
    bytes += 64;
    count -= 64;

    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold4High),
                                      static_cast<long long>(kFold4Low));
    while (count >= 64) {
        x0 = Fold(x0, k4, Load(bytes));
        x1 = Fold(x1, k4, Load(bytes + 16));
        x2 = Fold(x2, k4, Load(bytes + 32));
        x3 = Fold(x3, k4, Load(bytes + 48));
        bytes += 64;
        count -= 64;
    }

    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1High),
                                      static_cast<long long>(kFold1Low));
    // x0 holds the earliest bytes, so the lanes must be merged in stream order, each fold moving
    // it 16 bytes on.
    x0 = Fold(x0, k1, x1);
    x0 = Fold(x0, k1, x2);
    x0 = Fold(x0, k1, x3);
    while (count >= 16) {
        x0 = Fold(x0, k1, Load(bytes));
        bytes += 16;
        count -= 16;
    }

    // 128 -> 64 bits (which appends the 32 zero bits of the division),
    // then 64 -> 32.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(k1, x0, 0x01));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k32 = _mm_set_epi64x(0, static_cast<long long>(kFold32));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k32, 0x00));

    // Barrett reduction to the 32-bit remainder.
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kMu),
                                           static_cast<long long>(kPolynomial));
    // The low 32 bits times mu give the quotient; its low 32 bits times P, XORed into x0, cancel
    // the low word and leave the remainder in lane 1.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

bool Crc32FoldingAvailable() {
    static const bool available =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}

uint32_t Crc32UpdateFast(uint32_t crc, const uint8_t* bytes, size_t count) {
    if (count >= 64 && Crc32FoldingAvailable()) {
        // For count = 100, folded is 96 and the tables take the last 4 bytes.
        const size_t folded = count & ~static_cast<size_t>(15);
        crc = Crc32UpdateFolding(crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
    return Crc32Update(crc, bytes, count);
}

#else

uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* bytes, size_t count) {
    return Crc32Update(crc, bytes, count);
}

bool Crc32FoldingAvailable() { return false; }

uint32_t Crc32UpdateFast(uint32_t crc, const uint8_t* bytes, size_t count) {
    return Crc32Update(crc, bytes, count);
}

#endif
