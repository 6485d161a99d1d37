// Forward and inverse transforms together, and the inverses on damaged
// input.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

// Drops the restored bytes and keeps the status, for tests where only the verdict on a damaged
// block matters.
qelp_status inverse_status(const transformed& t, uint32_t order) {
    qelp_status status = qelp_status::ok;
    inverse(t, order, true, &status);
    return status;
}

// The same for the route that sends the restored bytes to the output.
qelp_status inverse_to_output_status(const transformed& t, uint32_t order) {
    qelp_status status = qelp_status::ok;
    inverse_to_output(t, order, &status);
    return status;
}

// Shared by the round trips and the damage test. The order 0 entry is handled apart: the rule that
// a block be longer than its order is applied to the others only.
const uint32_t round_trip_orders[] = {0, 3, 4, 5, 6, 16, 255};

TEST(SortInverse, RoundTrips) {
    const kind kinds[] = {kind::random, kind::text, kind::one_byte, kind::pattern, kind::zero_runs,
                          kind::two_symbols};
    uint32_t seed = 900;
    for (uint32_t order : round_trip_orders) {
        for (kind k : kinds) {
            for (size_t n : {size_t(6), size_t(7), size_t(300), size_t(1024), size_t(5000), size_t(260000)}) {
                // A limited order needs at least order + 1 bytes, so at order 6 the block of 6
                // bytes is skipped and the one of 7 is run.
                if (order != 0 && n <= order) continue;
                if (order == 255 && n > 5000) continue;  // covered below, once
                // Advanced for every combination that is run, so no two share a seed, and the
                // trace shows which one failed.
                ++seed;
                SCOPED_TRACE(std::string(kind_name(k)) + " n=" + std::to_string(n) +
                             " order=" + std::to_string(order) + " seed=" + std::to_string(seed));
                bytes block = make_block(k, n, seed);
                transformed t = forward(block, order);
                ASSERT_TRUE(inverse(t, order) == block);
                // Blocks up to 5000 bytes also take the other two routes; the large ones take one,
                // which keeps the run short.
                if (n <= 5000) {
                    ASSERT_TRUE(inverse(t, order, false) == block);
                    ASSERT_TRUE(inverse_to_output(t, order) == block);
                }
            }
        }
    }
}

TEST(SortInverse, HighOrderOnLargeRepetitiveBlocks) {
    for (kind k : {kind::text, kind::pattern}) {
        SCOPED_TRACE(kind_name(k));
        bytes block = make_block(k, 120000, 77);
        transformed t = forward(block, 255);
        ASSERT_TRUE(inverse(t, 255) == block);
        ASSERT_TRUE(inverse_to_output(t, 255) == block);
    }
    // A unit of 1000 bytes is much longer than the 255 bytes the order looks at, and the block has
    // room for 120 copies of it.
    bytes long_unit = repeat_unit(1000, 120000, 78);
    ASSERT_TRUE(inverse(forward(long_unit, 255), 255) == long_unit);
}

TEST(SortInverse, ManyRowsShareACounter) {
    // Eight symbols at order 5: 4096 contexts of about 50 rows, each holding
    // every symbol several times, so most rows defer to a leader and an
    // eighth of the rows lead a shared counter.
    const uint32_t seed = 31;
    std::mt19937 rng(seed);
    bytes block(200000);
    for (auto& b : block) b = uint8_t('a' + rng() % 8);
    transformed t = forward(block, 5);
    EXPECT_TRUE(inverse(t, 5) == block) << "seed " << seed;
    EXPECT_TRUE(inverse_to_output(t, 5) == block) << "seed " << seed;
}

// The shortest blocks a limited order is given here: one byte more than the order.
TEST(SortInverse, ExactlyOrderPlusOneBytes) {
    for (uint32_t order : {5u, 16u, 255u}) {
        bytes block = make_block(kind::random, order + 1, order);
        transformed t = forward(block, order);
        EXPECT_TRUE(inverse(t, order) == block) << "order " << order;
    }
}

TEST(SortInverse, IndexNotBelowN) {
    // The block has 11 bytes, so index 11 is the first one out of range. It is tried with a
    // limited order and with order 0, then a far larger one goes through the output route.
    transformed t{from_text("bdbacrraaaa"), 11};
    EXPECT_EQ(inverse_status(t, 3), qelp_status::inconsistent_block);
    EXPECT_EQ(inverse_status(t, 0), qelp_status::inconsistent_block);
    t.index = 0xFFFFFF;
    EXPECT_EQ(inverse_to_output_status(t, 6), qelp_status::inconsistent_block);
}

TEST(SortInverse, BlockTooLongForTwentyThreeBitRows) {
    const uint32_t n = 8388608;
    bytes block(n, 'a');
    // The length is 2^23 and the index n - 1 is in range, so it is the length that has to be
    // refused. Called directly, the function says inconsistent_block, whereas the pipeline reports
    // a block of this length as corrupt_block.
    EXPECT_EQ(unsort_block(block.data(), nullptr, n, n - 1, nullptr, 6), qelp_status::inconsistent_block);
}

TEST(SortInverse, CountsThatDisagreeWithTheBlock) {
    transformed t{from_text("bdbacrraaaa"), 10};
    std::vector<uint32_t> counts = byte_counts(t.block);
    std::vector<uint32_t> too_many = counts;
    // The block holds no z, and the counts now sum to 1011 for 11 bytes, so rows placed by them
    // would run far past the block.
    too_many['z'] += 1000;
    std::vector<uint32_t> moved = counts;
    // Here the sum is still 11, but a has 4 where the block holds 5, and b has 3 where it holds 2.
    // Comparing the sum with n is therefore not enough to find it.
    moved['a'] -= 1;
    moved['b'] += 1;
    bytes out(t.block.size());
    for (const auto* c : {&too_many, &moved}) {
        EXPECT_EQ(unsort_block(t.block.data(), out.data(), 11, 10, c->data(), 3), qelp_status::inconsistent_block);
        EXPECT_EQ(unsort_block_unlimited(t.block.data(), out.data(), 11, 10, c->data()), qelp_status::inconsistent_block);
    }
}

TEST(SortInverse, ChangedByteThatBreaksTheWalk) {
    // abracadabra at order 3, last row changed: its walk cannot close.
    transformed t{from_text("bdbacrraaab"), 10};
    EXPECT_EQ(inverse_status(t, 3), qelp_status::inconsistent_block);
    // Index 4 is in range for 11 bytes, so the bound on the index cannot be what rejects this
    // block.
    transformed u{from_text("bdbcarraaab"), 4};
    EXPECT_EQ(inverse_status(u, 0), qelp_status::inconsistent_block);
}

// Damaged blocks and indexes, many of them: each either restores n bytes
// or is found inconsistent; none may touch memory outside its areas (the
// sanitizer build watches that).
TEST(SortInverse, DamagedInputFailsCleanly) {
    const uint32_t seed = 2024;
    std::mt19937 rng(seed);
    int failures = 0;
    int trials = 0;
    for (uint32_t order : round_trip_orders) {
        for (int trial = 0; trial < 40; ++trial) {
            // Sizes run from 2000 to 4999, above the largest order of 255, so every order can be
            // used without skipping.
            bytes block = make_block(trial % 2 ? kind::text : kind::zero_runs, 2000 + rng() % 3000, rng());
            transformed t = forward(block, order);
            size_t n = t.block.size();
            // The exclusive-or value is 1 to 255, so case 0 always changes a byte. The others may
            // change nothing: the drawn index may be the right one, the swapped bytes equal, or
            // the new byte the same as the old. New indexes stay below n, so the range check alone
            // cannot catch them.
            switch (trial % 4) {
                case 0: t.block[rng() % n] ^= static_cast<uint8_t>(1 + rng() % 255); break;
                case 1: t.index = static_cast<uint32_t>(rng() % n); break;
                case 2: std::swap(t.block[rng() % n], t.block[rng() % n]); break;
                case 3:
                    t.block[rng() % n] = static_cast<uint8_t>(rng());
                    t.index = static_cast<uint32_t>(rng() % n);
                    break;
            }
            ++trials;
            qelp_status status = qelp_status::ok;
            // The route goes by trial modulo 3 and the damage by trial modulo 4, so each kind of
            // damage meets both routes.
            bytes out = trial % 3 == 0 ? inverse_to_output(t, order, &status) : inverse(t, order, true, &status);
            if (status == qelp_status::ok) {
                // Only the size is checked, because damage may leave a walk that still closes and
                // yields other bytes than the original.
                EXPECT_EQ(out.size(), n);
            } else {
                ++failures;
                EXPECT_EQ(status, qelp_status::inconsistent_block);
            }
        }
    }
    // Some trials change nothing and some damage restores to a different block, so not all can
    // fail; more than 140 of the 280 must. This guards against inverses that accept whatever they
    // get.
    EXPECT_GT(failures, trials / 2) << "seed " << seed;
}

// Two blocks' walks made side by side, the older to the output and the newer
// into its own buffer, then the newer's staged steps and the rest of it: the
// output and the statuses are those of the two walks made one after the
// other, whichever of them is damaged and whichever is longer.
TEST(SortInverse, WalksBesideEachOtherAgreeWithOneAfterTheOther) {
    struct pair_case {
        const char* name;
        size_t older_n, newer_n;
        int damaged;  // 0 none, 1 the older block, 2 the newer
    };
    const pair_case cases[] = {
        // Past the output buffer's 64 KiB, the walks go in several stretches.
        {"equal", 150000, 150000, 0},         {"older longer", 200000, 70000, 0},
        {"newer longer", 70000, 200000, 0},   {"short ones", 3000, 5000, 0},
        {"older damaged", 150000, 150000, 1}, {"newer damaged", 150000, 150000, 2},
        {"newer damaged, longer", 9000, 150000, 2}, {"older damaged, longer", 150000, 9000, 1},
    };
    uint32_t seed = 500;
    for (const pair_case& c : cases) {
        for (uint32_t order : {3u, 6u, 16u}) {
            ++seed;
            SCOPED_TRACE(std::string(c.name) + " order=" + std::to_string(order) + " seed=" + std::to_string(seed));
            std::mt19937 rng(seed);
            transformed older = forward(make_block(kind::text, c.older_n, seed), order);
            transformed newer = forward(make_block(kind::zero_runs, c.newer_n, seed + 1), order);
            // With no damage this names the newer block, but the guard below leaves it alone.
            transformed& hit = c.damaged == 1 ? older : newer;
            if (c.damaged != 0) {
                // Changed bytes, with counts taken from the changed block:
                // only the walk can find them, part of the way in.
                for (int k = 0; k < 3; ++k) {
                    // The three hits fall in the second half of the block. Two on the same byte
                    // cancel each other, but three can never cancel completely, so at least one
                    // byte stays changed.
                    hit.block[hit.block.size() / 2 + rng() % (hit.block.size() / 2)] ^= 0x21;
                }
            }

            qelp_status one_status[2];
            // The reference results are taken first, because the side-by-side walk below writes
            // over the newer block.
            bytes one = inverse_to_output(older, order, &one_status[0]);
            bytes second = inverse_to_output(newer, order, &one_status[1]);
            // When the older block fails, nothing of the newer one may follow, so the expected
            // output ends with what the older walk delivered.
            if (one_status[0] == qelp_status::ok) {
                one.insert(one.end(), second.begin(), second.end());
            }

            bytes beside;
            io_reset();
            io_set_output_memory(&beside);
            // Both walks are open at the same time, so each needs work areas of its own.
            sort_work_areas first{};
            sort_work_areas other{};
            // Named vectors keep the counts alive until both walks have ended.
            std::vector<uint32_t> older_counts = byte_counts(older.block);
            std::vector<uint32_t> newer_counts = byte_counts(newer.block);
            uint32_t on = static_cast<uint32_t>(older.block.size());
            uint32_t nn = static_cast<uint32_t>(newer.block.size());
            unsort_pending_walk a{};
            unsort_pending_walk b{};
            // Preparing succeeds for a damaged block too: its index is in range and its counts fit
            // the changed bytes. The damage is left for the walk to find.
            ASSERT_EQ(unsort_block_prepare(older.block.data(), on, older.index, older_counts.data(), order, first, a),
                      qelp_status::ok);
            ASSERT_EQ(unsort_block_prepare(newer.block.data(), nn, newer.index, newer_counts.data(), order, other, b),
                      qelp_status::ok);
            // The older walk writes to io while the newer one stores its steps in its own block,
            // replacing the transformed bytes there.
            qelp_status beside_status[2] = {unsort_finish_beside(a, b, newer.block.data(), io), qelp_status::ok};
            // The older walk is over after this call, whether it succeeded or failed.
            EXPECT_FALSE(a.active);
            if (beside_status[0] == qelp_status::ok) {
                b.staged = newer.block.data();
                // n - left is the number of steps the newer walk has already made, and so the
                // number of restored bytes waiting in its block. With 200000 bytes and 130000
                // left, 70000 are staged. They must reach the output before the rest of the walk.
                b.staged_size = b.n - b.left;
                beside_status[1] = unsort_finish_pending(b, io);
            }
            // The buffered tail has to be flushed before the sizes are compared, and the reset
            // then detaches io from the local vector.
            io_flush_output();
            io_reset();
            sort_work_release(first);
            sort_work_release(other);

            EXPECT_EQ(beside_status[0], one_status[0]);
            // After a failure of the older block the newer walk is never finished, so its status
            // says nothing.
            if (one_status[0] == qelp_status::ok) {
                EXPECT_EQ(beside_status[1], one_status[1]);
            }
            // Makes sure that the damage was really found and that undamaged pairs succeed;
            // otherwise two equally wrong results would agree unnoticed.
            EXPECT_EQ(one_status[0] == qelp_status::ok && one_status[1] == qelp_status::ok, c.damaged == 0);
            // Compared even after a failure: both ways must have delivered the same bytes up to
            // the point where the walk broke off.
            ASSERT_EQ(beside.size(), one.size());
            EXPECT_TRUE(beside == one);
        }
    }
}

}  // namespace
