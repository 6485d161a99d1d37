// The unlimited inverse's walk as several chains at once against the single
// walk, on blocks cut from real files: the same bytes and the same status,
// for intact blocks and for damaged ones, into a buffer and to the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// n bytes of `source` from `offset` on, round again where it is short.
bytes cut(const bytes& source, size_t offset, size_t n) {
    bytes block(n);
    for (size_t i = 0; i < n; ++i) block[i] = source[(offset + i) % source.size()];
    return block;
}

struct walked {
    bytes out;
    qelp_status status;
};

walked walk_into_buffer(const transformed& t, unsort_walk_choice choice) {
    std::vector<uint32_t> counts = byte_counts(t.block);
    walked w{bytes(t.block.size(), 0x5A), qelp_status::ok};
    w.status = unsort_block_unlimited_walked(t.block.data(), w.out.data(), static_cast<uint32_t>(t.block.size()),
                                             t.index, counts.data(), sort_work, &io, choice);
    return w;
}

// To the output, through a writer that fails once `accept` bytes have
// gone out (never, for the largest value).
struct limited_sink {
    bytes got;
    size_t accept;
};

bool limited_write(void* user, const uint8_t* data, size_t size) {
    limited_sink* sink = static_cast<limited_sink*>(user);
    if (sink->got.size() + size > sink->accept) {
        return false;
    }
    sink->got.insert(sink->got.end(), data, data + size);
    return true;
}

walked walk_to_output(const transformed& t, unsort_walk_choice choice, size_t accept = SIZE_MAX) {
    std::vector<uint32_t> counts = byte_counts(t.block);
    limited_sink sink{bytes(), accept};
    io_open(io, nullptr, nullptr, limited_write, &sink);
    walked w{bytes(), qelp_status::ok};
    w.status = unsort_block_unlimited_walked(t.block.data(), nullptr, static_cast<uint32_t>(t.block.size()),
                                             t.index, counts.data(), sort_work, &io, choice);
    io_flush_output(io);
    io_reset();
    w.out = sink.got;
    return w;
}

// The damage a block can carry past its counts: two neighbouring rows of
// different bytes swapped (the successors then form two cycles), two far
// apart rows swapped (the rows between that hold the first's byte shift
// their successors by one; the cycles may stay one) or another index.
enum class damage { none, swapped, swapped_far, index_moved };

const char* damage_name(damage d) {
    switch (d) {
        case damage::none: return "intact";
        case damage::swapped: return "swapped";
        case damage::swapped_far: return "swapped_far";
        case damage::index_moved: return "index_moved";
    }
    return "?";
}

transformed damaged(transformed t, damage d) {
    uint32_t n = static_cast<uint32_t>(t.block.size());
    switch (d) {
        case damage::none: break;
        case damage::swapped: {
            // The index row's successor does not depend on its place in
            // its bucket, so neither row is the index row.
            uint32_t a = n / 3;
            while (a + 1 < n && (t.block[a] == t.block[a + 1] || a == t.index || a + 1 == t.index)) ++a;
            if (a + 1 < n) std::swap(t.block[a], t.block[a + 1]);
            break;
        }
        case damage::swapped_far: {
            uint32_t a = n / 3;
            uint32_t b = n - 1 - n / 5;
            while (b < n && t.block[b] == t.block[a]) ++b;
            if (b < n) std::swap(t.block[a], t.block[b]);
            break;
        }
        case damage::index_moved: t.index = (t.index + n / 2 + 1) % n; break;
    }
    return t;
}

// The repository's sample files, found from the test data folder
// (qelp/tests/data, which need not exist).
std::string sample_path(const char* name) {
    std::string data = QELP_TEST_DATA;
    return data.substr(0, data.rfind("/qelp/")) + "/samples/" + name;
}

struct source_file {
    const char* name;
    std::string path;
};

TEST(SortChains, MatchTheSingleWalkOnRealBlocks) {
    const source_file sources[] = {
        {"program", QELP_BINARY},
        {"text", sample_path("log.txt")},
        {"records", sample_path("records.bin")},
    };
    const size_t sizes[] = {1, 2, 3, 17, 255, 1024, 4095, 4097, 20000, 65535, 65536, 150001};
    const damage damages[] = {damage::none, damage::swapped, damage::swapped_far, damage::index_moved};
    for (const source_file& source : sources) {
        bytes file = read_file(source.path);
        ASSERT_GT(file.size(), 1000u) << source.path;
        for (size_t n : sizes) {
            bytes block = cut(file, file.size() / 7, n);
            transformed intact = forward(block, 0);
            for (damage d : damages) {
                if (n < 3 && d != damage::none) continue;
                SCOPED_TRACE(std::string(source.name) + " n=" + std::to_string(n) + " " + damage_name(d));
                transformed t = damaged(intact, d);
                walked single = walk_into_buffer(t, unsort_walk_choice::single);
                walked chains = walk_into_buffer(t, unsort_walk_choice::chains);
                EXPECT_EQ(chains.status, single.status);
                EXPECT_TRUE(chains.out == single.out);
                if (d == damage::none) {
                    EXPECT_EQ(single.status, qelp_status::ok);
                    EXPECT_TRUE(chains.out == block);
                }
                walked single_out = walk_to_output(t, unsort_walk_choice::single);
                walked chains_out = walk_to_output(t, unsort_walk_choice::chains);
                EXPECT_EQ(chains_out.status, single.status);
                EXPECT_EQ(single_out.status, single.status);
                EXPECT_TRUE(chains_out.out == single.out);
                EXPECT_TRUE(single_out.out == single.out);
            }
        }
    }
}

// The unlimited inverse's walk the slow and plain way: successors handed out
// bucket by bucket in row order (the index row first), then n steps of
// "emit, move". A block is refused only where the n-th step misses the
// index row, so a damaged one whose index row lies on a cycle of a divisor
// of n rows (the whole table among them) passes, with other bytes.
struct reference_walked {
    walked w;
    uint32_t cycle;  // rows on the index row's cycle
};

reference_walked reference_walk(const transformed& t) {
    uint32_t n = static_cast<uint32_t>(t.block.size());
    std::vector<uint32_t> next(257, 0);
    for (uint8_t b : t.block) ++next[b + 1u];
    for (uint32_t c = 1; c <= 256; ++c) next[c] += next[c - 1];
    std::vector<uint32_t> successor(n);
    successor[t.index] = next[t.block[t.index]]++;
    for (uint32_t r = 0; r < n; ++r) {
        if (r != t.index) successor[r] = next[t.block[r]]++;
    }
    reference_walked ref{{bytes(n), qelp_status::ok}, 0};
    uint32_t j = t.index;
    for (uint32_t i = 0; i < n; ++i) {
        ref.w.out[i] = t.block[j];
        j = successor[j];
        if (ref.cycle == 0 && j == t.index) ref.cycle = i + 1;
    }
    ref.w.status = j == t.index ? qelp_status::ok : qelp_status::inconsistent_block;
    return ref;
}

// A damaged block of the default size, where the chains' segments are many
// and the index row's cycle may be far shorter than the block. The block is
// made of the sample files, whose bytes stay put (a program's own bytes
// change with every build); the status expected is the plain walk's.
TEST(SortChains, MatchTheSingleWalkOnADefaultSizedBlock) {
    bytes text = read_file(sample_path("log.txt"));
    bytes records = read_file(sample_path("records.bin"));
    ASSERT_GT(text.size(), 1000u);
    ASSERT_GT(records.size(), 1000u);
    bytes block;
    for (uint32_t round = 0; block.size() < default_block_size; ++round) {
        const bytes& piece = round % 2 == 0 ? text : records;
        // Each copy shifted by a few bytes, so the repeats are not whole.
        block.insert(block.end(), piece.begin() + round % 97, piece.end());
    }
    block.resize(default_block_size);
    transformed intact = forward(block, 0);
    for (damage d : {damage::none, damage::swapped, damage::swapped_far, damage::index_moved}) {
        SCOPED_TRACE(damage_name(d));
        transformed t = damaged(intact, d);
        walked single = walk_into_buffer(t, unsort_walk_choice::single);
        walked chains = walk_into_buffer(t, unsort_walk_choice::chains);
        walked automatic = walk_to_output(t, unsort_walk_choice::automatic);
        EXPECT_EQ(chains.status, single.status);
        EXPECT_EQ(automatic.status, single.status);
        EXPECT_TRUE(chains.out == single.out);
        EXPECT_TRUE(automatic.out == single.out);
        reference_walked reference = reference_walk(t);
        EXPECT_EQ(single.status, reference.w.status);
        EXPECT_TRUE(single.out == reference.w.out);
        if (d == damage::none) {
            EXPECT_TRUE(chains.out == block);
            EXPECT_EQ(reference.cycle, block.size());
        } else {
            EXPECT_TRUE(reference.w.out != block);
        }
        if (d == damage::swapped) {
            EXPECT_LT(reference.cycle, block.size());
        }
    }
}

// An output that fails part way: the same status and the same bytes out
// before the failure.
TEST(SortChains, StopAtTheSameFailingOutput) {
    bytes file = read_file(QELP_BINARY);
    ASSERT_GT(file.size(), 1000u);
    bytes block = cut(file, 1000, 300000);
    transformed t = forward(block, 0);
    for (size_t accept : {size_t(0), size_t(1), size_t(4096), size_t(65536), size_t(299999), size_t(300000)}) {
        SCOPED_TRACE("accept=" + std::to_string(accept));
        walked single = walk_to_output(t, unsort_walk_choice::single, accept);
        walked chains = walk_to_output(t, unsort_walk_choice::chains, accept);
        EXPECT_EQ(chains.status, single.status);
        EXPECT_TRUE(chains.out == single.out);
        // The walk hands out whole buffers; the last, partly filled one
        // goes out after it.
        size_t handed_out = (block.size() - 1) / io_buffer_size * io_buffer_size;
        EXPECT_EQ(single.status, accept < handed_out ? qelp_status::write_failed : qelp_status::ok);
    }
}

}  // namespace
