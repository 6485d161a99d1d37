#include "codec/bits/unbit_array.h"

#include "io/error_codes.h"

CUnBitArray::~CUnBitArray() = default;

CUnBitArray* CreateUnBitArray(CIO* file, int32_t version) {
    CUnBitArray* reader = new CUnBitArray();
    if (reader->Init(file, CUnBitArray::DEFAULT_BUFFER_BYTES, version) != ERROR_SUCCESS) {
        delete reader;
        return nullptr;
    }
    return reader;
}

uint32_t CUnBitArray::DecodeRaw(int32_t method, int32_t, int32_t) {
    return method == 0 ? DecodeBits(32) : 0u;
}

void CUnBitArray::BeginRangeDecoding() {
    if (!m_buffer) return;
    AlignToByte();
    // The two bytes read here come before any refill check of the residual
    // path, so make sure they are in the window.
    if (m_bitIndex >= m_bits - 16u) RefillBuffer();
    NextByte();
    m_lastBytes = NextByte();
    m_low = m_lastBytes >> 1;
    m_range = RANGE_DECODER_START;
    m_refillThreshold = m_bits - 512u;
}

void CUnBitArray::EndRangeDecoding() {
    while (m_range <= RANGE_BOTTOM_VALUE) {
        m_range <<= 8;
        m_bitIndex += 8;
    }
    if (m_version <= LAST_VERSION_WITH_SHORT_FLUSH) {
        // A refill always keeps the word before the index, so these 16 bits
        // are still in the window; the guard only covers an index that was
        // set by hand below them.
        m_bitIndex = m_bitIndex >= 16u ? m_bitIndex - 16u : 0u;
    }
}

void CUnBitArray::DecodeArray(int32_t* output, int32_t count, int32_t) {
    if (!m_buffer || output == nullptr) return;
    ResidualState state;
    ResetResidualState(state);
    BeginRangeDecoding();
    for (int32_t i = 0; i < count; ++i) output[i] = DecodeResidualInline(state);
    EndRangeDecoding();
}
