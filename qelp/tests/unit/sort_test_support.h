#ifndef QELP_TESTS_SORT_TEST_SUPPORT_H
#define QELP_TESTS_SORT_TEST_SUPPORT_H

// Shared by the sort tests: block generators, the transforms called the way
// the block pipeline calls them, and slow but obviously right reference
// sorts to hold the fast ones against.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "unit/test_rig.h"
#include "sort/sort.h"
#include "common/byte_io.h"

namespace sort_test {

using bytes = std::vector<uint8_t>;

inline bytes from_text(const std::string& text) { return bytes(text.begin(), text.end()); }

enum class kind { random, text, one_byte, pattern, zero_runs, two_symbols };

inline const char* kind_name(kind k) {
    switch (k) {
        case kind::random: return "random";
        case kind::text: return "text";
        case kind::one_byte: return "one_byte";
        case kind::pattern: return "pattern";
        case kind::zero_runs: return "zero_runs";
        case kind::two_symbols: return "two_symbols";
    }
    return "?";
}

// A block of n bytes of the given kind; the same seed gives the same block.
inline bytes make_block(kind k, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes block(n);
    switch (k) {
        case kind::random:
            for (auto& b : block) b = static_cast<uint8_t>(rng());
            break;
        case kind::text: {
            static const char* const words[] = {"the ", "block ", "sort ", "of ", "a ", "context ",
                                                "order ", "is ", "and ", "run ", "byte ", "qelp\n"};
            size_t i = 0;
            while (i < n) {
                const char* w = words[rng() % 12];
                for (; *w && i < n; ++w) block[i++] = static_cast<uint8_t>(*w);
            }
            break;
        }
        case kind::one_byte:
            std::fill(block.begin(), block.end(), static_cast<uint8_t>(rng()));
            break;
        case kind::pattern: {
            size_t period = 1 + rng() % 37;
            bytes unit(period);
            for (auto& b : unit) b = static_cast<uint8_t>(rng());
            for (size_t i = 0; i < n; ++i) block[i] = unit[i % period];
            break;
        }
        case kind::zero_runs:
            for (size_t i = 0; i < n; ++i) block[i] = (rng() % 64 == 0) ? static_cast<uint8_t>(rng()) : 0;
            break;
        case kind::two_symbols:
            for (auto& b : block) b = (rng() & 1) ? 0xFF : 0xFE;
            break;
    }
    return block;
}

inline bytes repeat_unit(size_t unit_size, size_t n, uint32_t seed) {
    bytes unit = make_block(kind::random, unit_size, seed);
    bytes block(n);
    for (size_t i = 0; i < n; ++i) block[i] = unit[i % unit_size];
    return block;
}

struct transformed {
    bytes block;
    uint32_t index;
};

// The forward transform as the pipeline runs it: order 0 unlimited, order 4
// the dedicated routine (unless `general` asks for sort_block), otherwise
// sort_block, in a buffer with room for n + order + 1 bytes.
inline transformed forward(const bytes& block, uint32_t order, bool general = false) {
    bytes buffer(block);
    buffer.resize(block.size() + order + 1, 0xA5);
    uint32_t index = 0xFFFFFFFF;
    uint32_t n = static_cast<uint32_t>(block.size());
    qelp_status status = qelp_status::ok;
    if (order == 0) {
        status = sort_block_unlimited(buffer.data(), n, &index);
    } else if (order == 4 && !general) {
        status = sort_block_order4(buffer.data(), n, &index);
    } else {
        status = sort_block(buffer.data(), n, &index, order);
    }
    EXPECT_EQ(status, qelp_status::ok);
    buffer.resize(block.size());
    return {buffer, index};
}

inline std::vector<uint32_t> byte_counts(const bytes& block) {
    std::vector<uint32_t> counts(256, 0);
    for (uint8_t b : block) ++counts[b];
    return counts;
}

// What an inverse returned goes to *status; without a place for it, the
// inverse must succeed.
inline void settle_status(qelp_status got, qelp_status* status) {
    if (status != nullptr) {
        *status = got;
    } else {
        EXPECT_EQ(got, qelp_status::ok);
    }
}

// The inverse into a buffer (counts supplied or not).
inline bytes inverse(const transformed& t, uint32_t order, bool with_counts = true, qelp_status* status = nullptr) {
    std::vector<uint32_t> counts = byte_counts(t.block);
    bytes out(t.block.size(), 0x5A);
    uint32_t n = static_cast<uint32_t>(t.block.size());
    const uint32_t* c = with_counts ? counts.data() : nullptr;
    qelp_status got = order == 0 ? unsort_block_unlimited(t.block.data(), out.data(), n, t.index, c)
                                 : unsort_block(t.block.data(), out.data(), n, t.index, c, order);
    settle_status(got, status);
    return out;
}

// The inverse without a destination: the bytes go out through the output
// layer, captured here.
inline bytes inverse_to_output(const transformed& t, uint32_t order, qelp_status* status = nullptr) {
    bytes sink;
    io_reset();
    io_set_output_memory(&sink);
    std::vector<uint32_t> counts = byte_counts(t.block);
    uint32_t n = static_cast<uint32_t>(t.block.size());
    qelp_status got = order == 0 ? unsort_block_unlimited(t.block.data(), nullptr, n, t.index, counts.data())
                                 : unsort_block(t.block.data(), nullptr, n, t.index, counts.data(), order);
    settle_status(got, status);
    io_flush_output();
    io_reset();
    return sink;
}

// Limited order by definition: stable sort of the positions by their k
// preceding bytes, nearest first, cyclically.
inline transformed reference_limited(const bytes& block, uint32_t order) {
    size_t n = block.size();
    std::vector<uint32_t> positions(n);
    std::iota(positions.begin(), positions.end(), 0u);
    auto before = [&](uint32_t q, uint32_t d) { return block[(q + n - d % n) % n]; };
    std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
        for (uint32_t d = 1; d <= order; ++d) {
            if (before(a, d) != before(b, d)) return before(a, d) < before(b, d);
        }
        return false;
    });
    transformed t{bytes(n), 0};
    for (size_t r = 0; r < n; ++r) {
        t.block[r] = block[positions[r]];
        if (positions[r] == n - 1) t.index = static_cast<uint32_t>(r);
    }
    return t;
}

// Output and index from the order of the prefix ends p (rows of the
// unlimited transform).
inline transformed emit_unlimited(const bytes& block, const std::vector<uint32_t>& prefix_ends) {
    size_t n = block.size();
    transformed t{bytes(n), 0};
    for (size_t r = 0; r < n; ++r) {
        uint32_t p = prefix_ends[r];
        t.block[r] = p + 1 < n ? block[p + 1] : block[0];
        if (p == n - 1) t.index = static_cast<uint32_t>(r);
    }
    return t;
}

// Unlimited order by definition: prefixes compared backwards byte by byte,
// the one that runs out first being smaller. Quadratic; small blocks only.
inline transformed reference_unlimited(const bytes& block) {
    size_t n = block.size();
    std::vector<uint32_t> ends(n);
    std::iota(ends.begin(), ends.end(), 0u);
    std::sort(ends.begin(), ends.end(), [&](uint32_t x, uint32_t y) {
        int64_t a = x, b = y;
        while (a >= 0 && b >= 0) {
            if (block[a] != block[b]) return block[a] < block[b];
            --a;
            --b;
        }
        return a < 0 && b >= 0;
    });
    return emit_unlimited(block, ends);
}

// Unlimited order by prefix doubling over the backward keys: rank of the
// first 2h bytes from the ranks of h-byte keys. n log^2 n, for the larger
// repetitive blocks the quadratic reference cannot do.
inline transformed reference_unlimited_doubling(const bytes& block) {
    size_t n = block.size();
    std::vector<uint32_t> ends(n);
    std::iota(ends.begin(), ends.end(), 0u);
    std::vector<int64_t> rank(n), next_rank(n);
    for (size_t p = 0; p < n; ++p) rank[p] = block[p];
    for (size_t h = 1;; h *= 2) {
        // key of p: (rank of its h-byte key, rank of the h-byte key of
        // prefix p - h, or -1 when the prefix has run out)
        auto second = [&](uint32_t p) { return p >= h ? rank[p - h] : int64_t(-1); };
        auto less = [&](uint32_t a, uint32_t b) {
            if (rank[a] != rank[b]) return rank[a] < rank[b];
            return second(a) < second(b);
        };
        std::sort(ends.begin(), ends.end(), less);
        next_rank[ends[0]] = 0;
        for (size_t r = 1; r < n; ++r) {
            next_rank[ends[r]] = next_rank[ends[r - 1]] + (less(ends[r - 1], ends[r]) ? 1 : 0);
        }
        rank.swap(next_rank);
        if (rank[ends[n - 1]] == int64_t(n - 1) || h >= n) break;
    }
    return emit_unlimited(block, ends);
}

}  // namespace sort_test

#endif
