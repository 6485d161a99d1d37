#ifndef VLX_CODEC_BITS_RESIDUAL_TABLES_H
#define VLX_CODEC_BITS_RESIDUAL_TABLES_H

#include <cstdint>

// Fixed model of the residual coder's overflow symbol and the range coder's
// constants. Symbols 0..62 are the overflow itself; 63 is the escape for
// values too large for the current k. The frequencies total 2^16.

constexpr uint32_t OVERFLOW_SYMBOLS = 64;
constexpr uint32_t OVERFLOW_ESCAPE = 63;
constexpr uint32_t OVERFLOW_TOTAL_BITS = 16;

constexpr uint32_t RANGE_TOP_VALUE = 0x80000000u;    // 2^31
constexpr uint32_t RANGE_BOTTOM_VALUE = 0x00800000u; // 2^23
constexpr uint32_t RANGE_SHIFT_BITS = 23;
constexpr uint32_t RANGE_DECODER_START = 0x80u;      // 2^7

inline constexpr uint32_t OverflowFrequency[OVERFLOW_SYMBOLS] = {
    14824, 13400, 11124, 8507, 6139, 4177, 2755, 1756,
    1104,  677,   415,   248,  150,  89,   54,   31,
    19,    11,    7,     4,    2,    1,    1,    1,
    1,     1,     1,     1,    1,    1,    1,    1,
    1,     1,     1,     1,    1,    1,    1,    1,
    1,     1,     1,     1,    1,    1,    1,    1,
    1,     1,     1,     1,    1,    1,    1,    1,
    1,     1,     1,     1,    1,    1,    1,    1};

// Entry s: total frequency of the symbols below s; entry 64 (65536) closes
// the last interval for the decoder.
inline constexpr uint32_t OverflowCumulative[OVERFLOW_SYMBOLS + 1] = {
    0,     14824, 28224, 39348, 47855, 53994, 58171, 60926, 62682,
    63786, 64463, 64878, 65126, 65276, 65365, 65419, 65450, 65469,
    65480, 65487, 65491, 65493, 65494, 65495, 65496, 65497, 65498,
    65499, 65500, 65501, 65502, 65503, 65504, 65505, 65506, 65507,
    65508, 65509, 65510, 65511, 65512, 65513, 65514, 65515, 65516,
    65517, 65518, 65519, 65520, 65521, 65522, 65523, 65524, 65525,
    65526, 65527, 65528, 65529, 65530, 65531, 65532, 65533, 65534,
    65535, 65536};

// The decoder finds a symbol from its cumulative count c (0..65535) by
// starting at OverflowSymbolStart[c >> 6], the lowest symbol whose interval
// reaches into that 64-wide slice, and stepping up while c lies past the
// symbol's interval. Slices rarely hold more than one boundary, so the loop
// almost never runs.
constexpr uint32_t OVERFLOW_SLICE_BITS = 6;

struct OverflowSliceTable {
    uint8_t start[65536 >> OVERFLOW_SLICE_BITS];
};

constexpr OverflowSliceTable MakeOverflowSliceTable() {
    OverflowSliceTable table{};
    uint32_t symbol = 0;
    for (uint32_t slice = 0; slice < (65536u >> OVERFLOW_SLICE_BITS); ++slice) {
        const uint32_t first = slice << OVERFLOW_SLICE_BITS;
        while (OverflowCumulative[symbol + 1] <= first) ++symbol;
        table.start[slice] = static_cast<uint8_t>(symbol);
    }
    return table;
}

inline constexpr OverflowSliceTable OverflowSymbolStart = MakeOverflowSliceTable();

// Symbol whose interval holds c; c above the table (damaged data only) is
// taken as the last symbol, so the caller never leaves the tables.
inline uint32_t OverflowSymbolFor(uint32_t c) {
    if (c > 65535u) c = 65535u;
    uint32_t s = OverflowSymbolStart.start[c >> OVERFLOW_SLICE_BITS];
    while (c >= OverflowCumulative[s + 1]) ++s;
    return s;
}

// The same search with the common case in one load: entry c >> 6 holds the
// lowest symbol of that slice with its cumulative count and frequency,
// and a flag when the slice holds an interval boundary (then the caller
// steps up as above). Bits 0-7 symbol, bit 8 flag, 16-31 frequency, 32-63
// cumulative count.
struct OverflowSliceEntries {
    uint64_t entry[65536 >> OVERFLOW_SLICE_BITS];
};

constexpr OverflowSliceEntries MakeOverflowSliceEntries() {
    OverflowSliceEntries table{};
    for (uint32_t slice = 0; slice < (65536u >> OVERFLOW_SLICE_BITS); ++slice) {
        const uint32_t s = OverflowSymbolStart.start[slice];
        const uint32_t last = ((slice + 1) << OVERFLOW_SLICE_BITS) - 1;
        const bool mixed = last >= OverflowCumulative[s + 1];
        table.entry[slice] = s | (mixed ? 0x100u : 0u) |
                             (static_cast<uint64_t>(OverflowFrequency[s]) << 16) |
                             (static_cast<uint64_t>(OverflowCumulative[s]) << 32);
    }
    return table;
}

inline constexpr OverflowSliceEntries OverflowSliceEntry = MakeOverflowSliceEntries();

#endif
