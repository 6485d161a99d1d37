#ifndef VLX_CODEC_BITS_BIT_ARRAY_H
#define VLX_CODEC_BITS_BIT_ARRAY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/bits/residual_state.h"
#include "codec/bits/residual_tables.h"
#include "io/error_codes.h"

class CIO;

// Writer of the compressed bitstream: raw 32-bit words and range-coded
// residuals, collected in a 16384-byte window of 32-bit words and handed to
// the file a window at a time.
//
// Stream layout: bits run from the most significant bit of word 0 down,
// then word 1, ... Each word is stored little-endian, so stream byte n sits
// at file offset start + 4 * (n / 4) + (3 - n % 4).
//
// Residual code (per value x with state {k, kSum}): fold x to n; the top
// part n >> (k - 1) is range-coded as one of 63 overflow symbols (or the
// escape 63 followed by n's bit count in 5 bits, after which all of n is
// the remainder); the remainder follows as uniform bits, at most 16 per
// coding step.
//
// Limit: |x| must be below 2^30. EncodeResidual refuses larger values with
// ERROR_BAD_PARAMETER, writes nothing and leaves the state untouched; the
// reader treats a decoded value outside the same limit the same way (it
// yields 0 and keeps its state), so both sides stay in step.
class CBitArray {
public:
    static constexpr uint32_t BUFFER_WORDS = 4096;
    static constexpr uint32_t BUFFER_BYTES = BUFFER_WORDS * 4;
    static constexpr uint32_t BUFFER_BITS = BUFFER_BYTES * 8;
    // Past this many pending bits the next value first flushes the window;
    // that leaves a 16-byte margin, more than one value needs apart from a
    // long held-back run, which is settled through the file when needed.
    static constexpr uint32_t FLUSH_BITS = BUFFER_BITS - 128;

    // `file` is borrowed and receives the complete words.
    explicit CBitArray(CIO* file);
    CBitArray(const CBitArray&) = delete;
    CBitArray& operator=(const CBitArray&) = delete;

    // Appends the 32 bits of `value`, most significant first, at any bit
    // position. Returns 0, or the file's write error (nothing appended).
    int32_t EncodeRawWord(uint32_t value);

    // Range-codes one residual and advances `state`. Returns 0, the file's
    // write error, or ERROR_BAD_PARAMETER for |value| >= 2^30. Only valid
    // between BeginRangeEncoding and EndRangeEncoding.
    int32_t EncodeResidual(int32_t value, ResidualState& state) {
        return EncodeInterleaved<1>(&value, 1, &state);
    }

    // The same as EncodeResidual on values[0], values[1], ... in turn, the
    // i-th value coded with states[i % Channels] (Channels 1 or 2), but with
    // the coder kept in registers for the whole run. Stops at the first
    // failing value and returns its error; the values before it are coded.
    template <unsigned Channels>
    inline int32_t EncodeInterleaved(const int32_t* values, uint32_t count,
                                     ResidualState* states);

    // The coder's registers as locals of a caller's loop (defined below),
    // for loops that interleave other work with the coding. LoggedSession
    // also notes its checks in the check log.
    template <bool kLogChecks>
    class BasicSession;
    using Session = BasicSession<false>;
    using LoggedSession = BasicSession<true>;

    // Rounds the bit index up to a whole byte.
    void AlignToByte() { m_coder.bitIndex = (m_coder.bitIndex + 7u) & ~7u; }

    // k = 10, kSum = 16384.
    void ResetState(ResidualState& state) { ResetResidualState(state); }

    // Aligns and starts a range-coded stretch.
    void BeginRangeEncoding();

    // Flushes the range coder: the stretch ends on a byte boundary after
    // which a decoder that reads ahead finds three zero bytes of its own.
    void EndRangeEncoding();

    // Not final: writes the complete words and keeps the partial one at the
    // front. Final: also writes the partial word, padded with zero bits (a
    // whole zero word when the index is on a word boundary), and empties
    // the window. Returns 0 or the file's write error.
    int32_t WriteOut(bool final = false);

    // The check log: while it runs, every point at which the writer checks
    // whether its window must go to the file (before a raw word, before a
    // value, after a shift that settles a held-back run) is noted by the
    // number of bytes written since the log started. The window moves
    // only at those checks or when a byte meets a full window, so a stream
    // cut into pieces that are encoded apart can be joined later with the
    // same writes, and so the same bytes reach a pipe before any failure.
    // Start at bit index 0 (a fresh writer, or after WriteOut(true)).
    void StartCheckLog();
    bool IsLoggingChecks() const { return m_loggingChecks; }
    // Ends the log: `checks` becomes a bitmap of its first `stream_bytes`
    // + 1 positions (bit p of byte p / 8). False, with no bitmap, when the
    // log could not grow and is incomplete.
    bool TakeCheckLog(uint32_t stream_bytes, std::vector<uint8_t>& checks);

    // Appends `count` bytes of stream, in stream order, at a byte-aligned
    // index, writing out windows where this writer would have written them
    // had it produced the bytes itself with the checks in `checks` (a
    // bitmap from TakeCheckLog; null: no checks, so only full windows go).
    // Returns 0 or the file's write error (an earlier deferred one first).
    int32_t AppendBytes(const uint8_t* bytes, uint32_t count, const uint8_t* checks);

    // Pending bits in the window; with the file's Tell it locates the next
    // bit in the file (Tell + GetBitIndex() / 8 once aligned).
    uint32_t GetBitIndex() const { return m_coder.bitIndex; }

private:
    // Write position and range encoder state, kept in locals by the coding
    // loop and stored back whenever it leaves for a rare path.
    struct Coder {
        uint32_t bitIndex;
        uint32_t low;
        uint32_t range;
        uint32_t carryCount;  // 0xFF bytes held back behind pendingByte
        uint32_t pendingByte;
    };

    // Stream byte p of the window sits at byte p ^ 3 of its little-endian
    // words.
    uint8_t* WindowBytes() { return reinterpret_cast<uint8_t*>(m_words.get()); }

    inline int32_t MakeRoom();
    // MakeRoom out of line, for the coding session's rare path.
    int32_t MakeRoomOutOfLine();
    inline void PutByte(uint32_t byte);
    inline void Settle(uint32_t first, bool carry);
    void SettleThroughFile(uint32_t first, bool carry);
    int32_t WriteWords(uint32_t count);
    // After the first `whole` words went to the file: the word in progress
    // moves to the front of a cleared window.
    void KeepPartialWord(uint32_t whole);
    void ShiftOneByte();
    // A check at window byte `position`, for the log.
    void LogCheck(uint32_t position) {
        if (m_loggingChecks) m_checkLog[position] = 1;
    }
    // The window's start moved `bytes` further into the stream: the log of
    // the bytes left behind goes into the bitmap.
    void MoveCheckLog(uint32_t bytes);
    void FoldCheckLog(uint32_t count);
    // One shift of the member coder that settles a held-back run; keeps
    // the window able to take the rest of a value.
    void ShiftSettlingRun();

    // BUFFER_WORDS words plus one zero word, so a full window can still be
    // written out with its padding word.
    std::unique_ptr<uint32_t[]> m_words;
    CIO* m_file;
    Coder m_coder = {0, 0, 0, 0, 0};
    // A write failure met while settling a long held-back run in the middle
    // of a value; reported by the next call that returns a result.
    int32_t m_deferredError = ERROR_SUCCESS;
    // One byte per window position, 1 where a check ran (a check can sit a
    // little past a full window); window byte 0 is stream position
    // m_checkLogBase since StartCheckLog. The positions the window has
    // left are kept as bits in m_checkBits.
    static constexpr uint32_t CHECK_LOG_BYTES = BUFFER_BYTES + 64;
    std::vector<uint8_t> m_checkLog;
    std::vector<uint8_t> m_checkBits;
    uint32_t m_checkLogBase = 0;
    bool m_loggingChecks = false;
    bool m_checkLogBroken = false;
};

// ---- hot paths, inline ----------------------------------------------------

inline int32_t CBitArray::MakeRoom() {
    if (m_coder.bitIndex > FLUSH_BITS || m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;
        return WriteOut(false);
    }
    return ERROR_SUCCESS;
}

// Bytes land on byte boundaries; the window is zero past the bit index, so
// OR-ing is enough.
inline void CBitArray::PutByte(uint32_t byte) {
    m_words[m_coder.bitIndex >> 5] |= (byte & 0xFFu) << (24u - (m_coder.bitIndex & 31u));
    m_coder.bitIndex += 8;
}

// Emits the held-back byte and the run of carryCount bytes behind it:
// 0xFF each without a carry, 0x00 each with one (first already has the
// carry added). Zero bytes only move the index.
inline void CBitArray::Settle(uint32_t first, bool carry) {
    const uint32_t count = m_coder.carryCount;
    const uint32_t room = BUFFER_BYTES - (m_coder.bitIndex >> 3);
    if (count >= room) {
        SettleThroughFile(first, carry);
        return;
    }
    PutByte(first);
    if (count != 0) {
        if (carry) {
            m_coder.bitIndex += 8u * count;
        } else {
            for (uint32_t i = 0; i < count; ++i) PutByte(0xFFu);
        }
        m_coder.carryCount = 0;
    }
}

// The range encoder's registers as locals of a coding loop: construction
// loads them from the writer, Encode is EncodeResidual on them, and Store
// puts them back; between the two nothing else may use the writer. A loop
// that holds one can interleave other work (the predictors) with the
// coding and still keep the coder out of memory.
//
// Per value: fold, update the state, code the overflow symbol (or the
// escape and the bit count), then the remainder in steps of at most 16
// bits. Before every step the coder shifts out bytes while range <= 2^23;
// a shift settles the held-back byte (plus the carry in bit 31 of low)
// unless low's top byte is 0xFF, which joins the held-back run. The common
// shift - nothing held back behind the pending byte - is done in
// registers; a run goes through the member coder. The window keeps a
// 16-byte margin at the start of each value, enough for the at most ten
// shifts of one value.
template <bool kLogChecks>
class CBitArray::BasicSession {
public:
    explicit BasicSession(CBitArray& writer) : m_writer(writer), m_bytes(writer.WindowBytes()) {
        Reload();
    }

    void Store() {
        m_writer.m_coder.bitIndex = m_pos << 3;
        m_writer.m_coder.low = m_low;
        m_writer.m_coder.range = m_range;
        m_writer.m_coder.pendingByte = m_pending;
        m_writer.m_coder.carryCount = m_run;
    }

    // Codes one value with the channel state {k, kSum}. Returns 0, or the
    // error of EncodeResidual with nothing coded and the state untouched.
    __attribute__((always_inline)) inline int32_t Encode(int32_t value, uint32_t& k, uint32_t& kSum) {
        if (kLogChecks && m_log != nullptr) m_log[m_pos] = 1;
        if (__builtin_expect(m_pos >= m_limit, 0)) {
            const int32_t room = MakeRoom();
            if (room != ERROR_SUCCESS) return room;
        }
        if (!ResidualInRange(value)) return ERROR_BAD_PARAMETER;
        const uint32_t n = FoldResidual(value);
        const ResidualStep& step = ResidualSteps.step[k];
        uint32_t pivotBits = step.pivotBits;
        uint32_t remainder = n & step.mask;

        // UpdateResidualState, on the caller's locals.
        kSum = NextResidualSum(kSum, n);
        k = NextResidualK(k, kSum);

        uint32_t symbol = n >> pivotBits;
        if (__builtin_expect(symbol >= OVERFLOW_ESCAPE, 0)) {
            symbol = OVERFLOW_ESCAPE;
            remainder = n;
        }
        Normalize();
        const uint32_t r = m_range >> OVERFLOW_TOTAL_BITS;
        m_low += OverflowCumulative[symbol] * r;
        m_range = r * OverflowFrequency[symbol];
        if (symbol == OVERFLOW_ESCAPE) {
            // n > 62 here, so it has at least 6 significant bits.
            pivotBits = 32u - static_cast<uint32_t>(__builtin_clz(n));
            EncodeBits(pivotBits, 5);
        }
        if (pivotBits > 16) {
            EncodeBits(remainder & 0xFFFFu, 16);
            EncodeBits(remainder >> 16, pivotBits - 16);
        } else if (pivotBits != 0) {
            EncodeBits(remainder, pivotBits);
        }
        return ERROR_SUCCESS;
    }

private:
    void Reload() {
        const CBitArray::Coder& c = m_writer.m_coder;
        m_limit = m_writer.m_deferredError == ERROR_SUCCESS ? FLUSH_BITS / 8u + 1u : 0u;
        m_pos = c.bitIndex >> 3;
        m_low = c.low;
        m_range = c.range;
        m_pending = c.pendingByte;
        m_run = c.carryCount;
        if (kLogChecks) {
            m_log = m_writer.m_loggingChecks ? m_writer.m_checkLog.data() : nullptr;
        }
    }

    // The rare paths leave through the writer's out-of-line functions with
    // the registers stored and reload them after. They are inline here on
    // purpose: a call of a member of this object would take its address,
    // and the coder's registers would then live in memory all the time.
    __attribute__((always_inline)) int32_t MakeRoom() {
        Store();
        const int32_t result = m_writer.MakeRoomOutOfLine();
        Reload();
        return result;
    }

    __attribute__((always_inline)) void ShiftSettlingRun() {
        Store();
        m_writer.ShiftSettlingRun();
        Reload();
    }

    __attribute__((always_inline)) void Normalize() {
        while (m_range <= RANGE_BOTTOM_VALUE) {
            if (m_low - 0x7F800000u < 0x00800000u) {
                ++m_run;  // top byte 0xFF: wait for the carry to be known
            } else if (m_run == 0) {
                m_bytes[m_pos ^ 3u] = static_cast<uint8_t>(m_pending + (m_low >> 31));
                ++m_pos;
                m_pending = (m_low >> RANGE_SHIFT_BITS) & 0xFFu;
            } else {
                ShiftSettlingRun();
                continue;
            }
            m_range <<= 8;
            m_low = (m_low << 8) & 0x7FFFFF00u;
        }
    }

    // `bits` is 1..16 (a 0-bit step would only normalise, which the next
    // step or the flush does anyway with the same result).
    __attribute__((always_inline)) void EncodeBits(uint32_t value, uint32_t bits) {
        Normalize();
        m_range >>= bits;
        m_low += value * m_range;
    }

    CBitArray& m_writer;
    uint8_t* const m_bytes;
    // A value starts only below this byte position; 0 while a failure
    // waits to be reported, so that the next value reports it.
    uint32_t m_limit;
    uint32_t m_pos;
    uint32_t m_low;
    uint32_t m_range;
    uint32_t m_pending;
    uint32_t m_run;
    uint8_t* m_log = nullptr;  // the check log at window byte 0, when logging
};

template <unsigned Channels>
inline int32_t CBitArray::EncodeInterleaved(const int32_t* values, uint32_t count,
                                            ResidualState* states) {
    static_assert(Channels == 1 || Channels == 2, "one or two interleaved channels");
    Session session(*this);
    uint32_t k0 = states[0].k, kSum0 = states[0].kSum;
    uint32_t k1 = states[Channels - 1].k, kSum1 = states[Channels - 1].kSum;
    int32_t result = ERROR_SUCCESS;
    uint32_t i = 0;
    if (Channels == 2) {
        for (; i + 1 < count && result == ERROR_SUCCESS; i += 2) {
            result = session.Encode(values[i], k0, kSum0);
            if (result == ERROR_SUCCESS) result = session.Encode(values[i + 1], k1, kSum1);
        }
    }
    for (; i < count && result == ERROR_SUCCESS; ++i) result = session.Encode(values[i], k0, kSum0);
    session.Store();
    states[0].k = k0;
    states[0].kSum = kSum0;
    states[Channels - 1].k = Channels == 2 ? k1 : k0;
    states[Channels - 1].kSum = Channels == 2 ? kSum1 : kSum0;
    return result;
}

#endif
