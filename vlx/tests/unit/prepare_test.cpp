// Channel preparation: round trips for every supported format, special
// flags, peak level, the CRC against a plain bitwise CRC-32, and the
// refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/crc32.h"
#include "codec/prepare.h"
#include "io/error_codes.h"
#include "support/pcm_format.h"

namespace {

// CRC-32 one bit at a time, without a table.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
    // The register starts as all ones and is inverted at the end, as CRC-32 requires.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied only for a set bit, without a branch. The bits run from the lowest up, hence
        // the right shift.
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes `value` as a little-endian sample of `bits` bits.
void PutSample(std::vector<uint8_t>& out, int32_t value, int bits) {
    // 8-bit PCM is unsigned around 128: -128 is stored as 0, 0 as 128 and 127 as 255.
    if (bits == 8) {
        out.push_back(static_cast<uint8_t>(value + 128));
        return;
    }
    // The cast to unsigned keeps the two's complement bits, so -2 in 16 bits becomes FE FF.
    for (int i = 0; i < bits / 8; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Silence, EqualChannels and LeftOnly lead to special flags in 16-bit frames; Random and Extremes
// are expected to give none.
enum class Content { Random, Extremes, Silence, EqualChannels, LeftOnly };

// A frame of `blocks` blocks; each sample in the format's full range.
std::vector<uint8_t> MakeFrame(std::mt19937& rng, int channels, int bits, Content content,
                               size_t blocks, uint32_t* peak) {
    // For 16 bits -32768 to 32767. The widest format used is 24 bits, so hi - lo + 1 fits easily.
    const int32_t lo = -(1 << (bits - 1)), hi = (1 << (bits - 1)) - 1;
    std::vector<uint8_t> raw;
    *peak = 0;
    for (size_t b = 0; b < blocks; ++b) {
        int32_t first = 0;
        for (int c = 0; c < channels; ++c) {
            int32_t v = 0;
            switch (content) {
            case Content::Random: v = lo + static_cast<int32_t>(rng() % (uint32_t(hi - lo) + 1)); break;
            // Cycles through lowest, highest and zero, with the right channel one step ahead of
            // the left. A stereo block can thus hold lo and hi together, the largest difference
            // between channels.
            case Content::Extremes: v = ((b + c) % 3 == 0) ? lo : ((b + c) % 3 == 1 ? hi : 0); break;
            case Content::Silence: v = 0; break;
            case Content::EqualChannels: v = c == 0 ? lo + static_cast<int32_t>(rng() % (uint32_t(hi - lo) + 1)) : first; break;
            // The left sample lies between 1 and hi, so the left channel is not silent even in a
            // frame of one block.
            case Content::LeftOnly: v = c == 0 ? 1 + static_cast<int32_t>(rng() % uint32_t(hi)) : 0; break;
            }
            if (c == 0) first = v;
            // The magnitude is kept unsigned and the lowest sample counts in full: -32768 gives a
            // peak of 32768, one more than 32767 can.
            const uint32_t m = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
            if (m > *peak) *peak = m;
            PutSample(raw, v, bits);
        }
    }
    return raw;
}

TEST(Prepare, RoundTripEveryFormatWithCrc) {
    const uint32_t seed = 2024;
    std::mt19937 rng(seed);
    const Content contents[] = {Content::Random, Content::Extremes, Content::Silence,
                                Content::EqualChannels, Content::LeftOnly};
    // One object handles the whole run of formats and contents, so state left over from an earlier
    // frame would show.
    CPrepare prepare;
    for (int bits : {8, 16, 24}) {
        for (int channels : {1, 2}) {
            for (Content content : contents) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " bits " << bits << " channels "
                                                  << channels << " content " << int(content));
                const WaveFormat format = PcmFormat(uint16_t(channels), uint16_t(bits));
                const size_t blocks = 1 + rng() % 3000;
                uint32_t wantPeak = 0;
                std::vector<uint8_t> raw = MakeFrame(rng, channels, bits, content, blocks, &wantPeak);
                // Trailing bytes short of a block are ignored everywhere.
                const size_t extra = rng() % format.nBlockAlign;
                // Length of the whole blocks only; the CRC and the restored bytes are compared
                // over this length, without the trailing bytes.
                const size_t whole = raw.size();
                for (size_t i = 0; i < extra; ++i) raw.push_back(0x5A);

                // The extra slot and the fill value reveal a write behind the last block, as when
                // a partial block is taken for a whole one.
                std::vector<int32_t> x(blocks + 1, 0x7777), y(blocks + 1, 0x7777);
                uint32_t crcWord = 0, flags = 0;
                int32_t peak = 0;
                ASSERT_EQ(prepare.Prepare(raw.data(), int32_t(raw.size()), &format, x.data(), y.data(),
                                          &crcWord, &flags, &peak), 0);
                EXPECT_EQ(peak, int32_t(wantPeak));
                EXPECT_EQ(x[blocks], 0x7777) << "wrote past the last whole block";
                const uint32_t crc = BitwiseCrc32(raw.data(), whole);
                // The stored word has no room for the full CRC: its low 31 bits hold the CRC
                // shifted right by one, and the top bit tells whether any special flag is set.
                EXPECT_EQ(crcWord & 0x7FFFFFFFu, crc >> 1);
                EXPECT_EQ(crcWord >> 31, flags != 0 ? 1u : 0u);
                if (bits == 16) {
                    // Frames long enough for the wide paths find the same flags.
                    uint32_t want = 0;
                    // Stereo silence must report the combined value 7, while mono has only
                    // SpecialSilentRight to mark silence.
                    if (content == Content::Silence) want = channels == 2 ? 7u : SpecialSilentRight;
                    if (channels == 2 && content == Content::EqualChannels) want = SpecialPseudoStereo;
                    if (channels == 2 && content == Content::LeftOnly) want = SpecialSilentRight;
                    EXPECT_EQ(flags, want);
                }

                // Eight guard bytes behind the output; the first is checked below, after the last
                // block has been written.
                std::vector<uint8_t> out(whole + 8, 0xEE);
                // The register is handed from block to block and inverted only once, by the XOR
                // after the loop. Finishing it inside the loop would give the CRC of separate
                // pieces.
                uint32_t reg = CRC32_INITIAL;
                for (size_t b = 0; b < blocks; ++b) {
                    // For mono the second value is junk, which proves that Unprepare ignores it.
                    prepare.Unprepare(x[b], channels == 2 ? y[b] : 0x1234567, &format,
                                      out.data() + b * format.nBlockAlign, &reg);
                }
                EXPECT_EQ(reg ^ CRC32_INITIAL, crc);
                EXPECT_EQ(std::memcmp(out.data(), raw.data(), whole), 0);
                EXPECT_EQ(out[whole], 0xEE);
            }
        }
    }
}

TEST(Prepare, SpecialFlagsOnlyForSixteenBit) {
    struct Case {
        const char* name;
        int channels, bits;
        std::vector<int32_t> samples;  // interleaved
        uint32_t flags;
    };
    // The flags depend on the whole frame: in the case that differs in the last block, two equal
    // pairs come first and the pair 3, 4 must still clear the result. The 8-bit and 24-bit rows
    // repeat silent or equal content and expect no flag.
    const Case cases[] = {
        {"stereo silence", 2, 16, {0, 0, 0, 0, 0, 0}, 7},
        {"right silent", 2, 16, {5, 0, -7, 0, 1, 0}, SpecialSilentRight},
        {"left silent", 2, 16, {0, 5, 0, -7, 0, 1}, SpecialSilentLeft},
        {"equal channels", 2, 16, {5, 5, -32768, -32768, 32767, 32767}, SpecialPseudoStereo},
        {"differ in the last block", 2, 16, {5, 5, 9, 9, 3, 4}, 0},
        {"general", 2, 16, {1, 2, 3, 4, 5, 6}, 0},
        {"mono silence", 1, 16, {0, 0, 0, 0}, SpecialSilentRight},
        {"mono sound", 1, 16, {0, 0, 1, 0}, 0},
        {"8-bit stereo silence", 2, 8, {0, 0, 0, 0}, 0},
        {"8-bit mono silence", 1, 8, {0, 0, 0}, 0},
        {"24-bit stereo silence", 2, 24, {0, 0, 0, 0}, 0},
        {"24-bit equal", 2, 24, {7, 7, 8, 8}, 0},
    };
    CPrepare prepare;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveFormat format = PcmFormat(uint16_t(c.channels), uint16_t(c.bits));
        std::vector<uint8_t> raw;
        for (int32_t v : c.samples) PutSample(raw, v, c.bits);
        std::vector<int32_t> x(c.samples.size()), y(c.samples.size());
        // Starts at a value that no case expects, so a call that leaves flags unset fails.
        uint32_t crcWord = 0, flags = 99;
        int32_t peak = 0;
        ASSERT_EQ(prepare.Prepare(raw.data(), int32_t(raw.size()), &format, x.data(), y.data(),
                                  &crcWord, &flags, &peak), 0);
        EXPECT_EQ(flags, c.flags);
        // The whole word is compared here, so CRC and flag bit must both be right at once.
        EXPECT_EQ(crcWord, (BitwiseCrc32(raw.data(), raw.size()) >> 1) | (c.flags ? 0x80000000u : 0u));
    }
}

// The peak is the largest magnitude of any channel so far; it never drops.
TEST(Prepare, PeakLevelOnlyRises) {
    struct Case {
        int bits;
        int32_t sample;
        int32_t start;
        int32_t want;
    };
    // Where start is above the sample's magnitude it must stay: 127 against 200 leaves 200.
    const Case cases[] = {{8, -128, 0, 128},     {8, 127, 200, 200},        {16, -32768, 10, 32768},
                          {16, 100, 40000, 40000}, {24, -8388608, 0, 8388608}, {24, 8388607, 0, 8388607}};
    CPrepare prepare;
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            const WaveFormat format = PcmFormat(uint16_t(channels), uint16_t(c.bits));
            std::vector<uint8_t> raw;
            // Stereo becomes the blocks (1, sample) and (0, 2), mono the blocks 1 and sample. The
            // value that matters is thus in the right channel in one layout and in the last block
            // in the other.
            PutSample(raw, 1, c.bits);
            if (channels == 2) PutSample(raw, c.sample, c.bits);
            PutSample(raw, channels == 2 ? 0 : c.sample, c.bits);
            if (channels == 2) PutSample(raw, 2, c.bits);
            int32_t x[2], y[2];
            uint32_t crcWord, flags;
            // The peak is input and output: Prepare goes on from the value passed in, which lets a
            // caller run it over many frames.
            int32_t peak = c.start;
            ASSERT_EQ(prepare.Prepare(raw.data(), int32_t(raw.size()), &format, x, y, &crcWord, &flags,
                                      &peak), 0);
            EXPECT_EQ(peak, c.want) << c.bits << "-bit, " << channels << " channels, sample " << c.sample;
        }
    }
}

// Out-of-range 16-bit stereo pairs (only from damaged data) throw -2 and
// leave output and CRC alone; wider and narrower formats just truncate.
TEST(Prepare, UnprepareRejectsOutOfRangeSixteenBitStereo) {
    struct Case {
        int32_t x, y;
    };
    // With y = right - left and x = left + y / 2, the pair 32767, -2 gives left = 32768, and
    // -32768, -1 gives right = -32769, each one step out of range. The last two pairs lie at the
    // ends of 32 bits.
    const Case bad[] = {{32767, -2}, {0, 70000}, {-32768, -1}, {40000, 0},
                        {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}};
    CPrepare prepare;
    const WaveFormat format = PcmFormat(2, 16);
    for (const Case& c : bad) {
        // Known contents, so that a write made before the range check would be seen.
        uint8_t out[4] = {1, 2, 3, 4};
        uint32_t crc = 0x12345678u;
        try {
            prepare.Unprepare(c.x, c.y, &format, out, &crc);
            // The code is thrown as a plain int32_t, so the handler has to name exactly that type.
            ADD_FAILURE() << "no exception for " << c.x << ", " << c.y;
        } catch (int32_t code) {
            EXPECT_EQ(code, UNPREPARE_OUT_OF_RANGE);
        }
        // An unchanged CRC means the rejected block has not been counted as output.
        EXPECT_EQ(crc, 0x12345678u);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[3], 4);
    }
    // The same kind of values in 24-bit stereo are written truncated.
    const WaveFormat wide = PcmFormat(2, 24);
    // One block of two 24-bit samples. The CRC is checked against whatever bytes were written, so
    // the truncated values themselves are not fixed here.
    uint8_t out[6];
    uint32_t crc = CRC32_INITIAL;
    EXPECT_NO_THROW(prepare.Unprepare(INT32_MAX, INT32_MIN, &wide, out, &crc));
    EXPECT_EQ(crc ^ CRC32_INITIAL, BitwiseCrc32(out, 6));
}

TEST(Prepare, UnsupportedFormatsAndNullArguments) {
    CPrepare prepare;
    const uint8_t raw[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Bad channel counts with a good sample size, then good channel counts with bad sample sizes.
    const WaveFormat unsupported[] = {PcmFormat(3, 16), PcmFormat(0, 16), PcmFormat(2, 12), PcmFormat(1, 32),
                                      PcmFormat(2, 0)};
    for (const WaveFormat& format : unsupported) {
        int32_t x[12] = {}, y[12] = {};
        uint32_t crcWord = 5, flags = 5;
        int32_t peak = 3;
        // An unsupported format is not reported as an error: the call returns 0, clears the CRC
        // word and the flags, and leaves peak and samples as they were. Callers must check the
        // format themselves.
        EXPECT_EQ(prepare.Prepare(raw, 12, &format, x, y, &crcWord, &flags, &peak), 0);
        EXPECT_EQ(crcWord, 0u);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(peak, 3);
        EXPECT_EQ(x[0], 0);

        uint8_t out[8] = {};
        uint32_t crc = 77;
        // Likewise without effect: neither output nor CRC changes.
        prepare.Unprepare(100, 100, &format, out, &crc);
        EXPECT_EQ(crc, 77u);
        EXPECT_EQ(out[0], 0);
    }
    const WaveFormat format = PcmFormat(2, 16);
    int32_t x[3], y[3];
    uint32_t crcWord, flags;
    int32_t peak = 0;
    // A null input or format is reported, unlike an unsupported format.
    EXPECT_EQ(prepare.Prepare(nullptr, 12, &format, x, y, &crcWord, &flags, &peak), ERROR_BAD_PARAMETER);
    EXPECT_EQ(prepare.Prepare(raw, 12, nullptr, x, y, &crcWord, &flags, &peak), ERROR_BAD_PARAMETER);
}

}  // namespace
