#ifndef VLX_TAG_FILE_TAG_FIELD_H
#define VLX_TAG_FILE_TAG_FIELD_H

#include <cstdint>
#include <string>
#include <vector>

// One named field of a tag: an owned copy of the name and of the value
// bytes, and 32 flag bits that are stored and restored unchanged.
class CFileTagField {
public:
    // A value size of -1 takes `value` as a string and stores it with its
    // terminating zero (size = length + 1); any other size copies that many
    // bytes (a negative size other than -1, or a null value, stores none).
    CFileTagField(const char* name, const void* value, int32_t value_bytes, int32_t flags = 0);

    const char* GetFieldName() const { return m_name.c_str(); }
    const unsigned char* GetFieldValue() const { return m_value.data(); }
    int32_t GetFieldValueSize() const { return static_cast<int32_t>(m_value.size()); }
    int32_t GetFieldFlags() const { return m_flags; }

    // Length of the value as a string: bytes up to the first zero, or the
    // whole value if it holds none.
    int32_t GetValueStringLength() const;

    // Bytes this field takes as an item of the extensible tag:
    // 8 + name length + 1 + value size.
    int32_t GetItemBytes() const;

    // Writes the item (value size, flags, name with terminator, value) to
    // `out`, which holds GetItemBytes() bytes.
    void WriteItem(unsigned char* out) const;

private:
    std::string m_name;
    std::vector<unsigned char> m_value;
    int32_t m_flags;
};

#endif
