/*
 * Holds one tag field as copies of its name and value, then lays it out as an extensible-tag item.
 * GetItemBytes and WriteItem must agree on the layout, because the first gives the size of the
 * buffer that the second fills unchecked.
 */
#include "tag/file_tag_field.h"

#include <cstring>

#include "io/byte_order.h"

CFileTagField::CFileTagField(const char* name, const void* value, int32_t value_bytes,
                             int32_t flags)
    : m_name(name != nullptr ? name : ""), m_flags(flags) {
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    if (bytes == nullptr) {
        return;
    }
    if (value_bytes == -1) {
        m_value.assign(bytes, bytes + std::strlen(static_cast<const char*>(value)) + 1);
    } else if (value_bytes > 0) {
        m_value.assign(bytes, bytes + value_bytes);
    }
}

int32_t CFileTagField::GetValueStringLength() const {
    // The search is bounded by the value size, since a binary value may contain no zero byte at
    // all.
    const void* zero = m_value.empty() ? nullptr : std::memchr(m_value.data(), 0, m_value.size());
    if (zero == nullptr) {
        return GetFieldValueSize();
    }
    return static_cast<int32_t>(static_cast<const unsigned char*>(zero) - m_value.data());
}

// Name "Year" with the string "1999" takes 8 + 4 + 1 + 5 = 18 bytes.
int32_t CFileTagField::GetItemBytes() const {
    return static_cast<int32_t>(8 + m_name.size() + 1 + m_value.size());
}

void CFileTagField::WriteItem(unsigned char* out) const {
    PutUInt32LE(out, static_cast<uint32_t>(m_value.size()));
    PutUInt32LE(out + 4, static_cast<uint32_t>(m_flags));
    std::memcpy(out + 8, m_name.c_str(), m_name.size() + 1);
    if (!m_value.empty()) {
        std::memcpy(out + 8 + m_name.size() + 1, m_value.data(), m_value.size());
    }
}
