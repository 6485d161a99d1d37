#include "sort/suffix_array.h"

#include <algorithm>
#include <cstdlib>

#include "sort/sort_work.h"

// Induced sorting with an implicit end symbol: the end is never stored,
// the suffix just before it (always of L type) is placed first in every
// left-to-right induction, and the last LMS substring, which runs into the
// end, compares unequal to every other.

namespace {

constexpr int32_t empty = -1;

inline bool s_type(const uint8_t* types, int32_t i) { return (types[i >> 3] >> (i & 7)) & 1; }
inline void set_s_type(uint8_t* types, int32_t i) { types[i >> 3] |= uint8_t(1u << (i & 7)); }
inline bool lms(const uint8_t* types, int32_t i) { return i > 0 && s_type(types, i) && !s_type(types, i - 1); }

template <typename Symbol>
void bucket_bounds(const Symbol* text, int32_t n, int32_t alphabet, int32_t* bucket, bool ends) {
    std::fill(bucket, bucket + alphabet, 0);
    for (int32_t i = 0; i < n; ++i) {
        ++bucket[text[i]];
    }
    int32_t sum = 0;
    for (int32_t c = 0; c < alphabet; ++c) {
        sum += bucket[c];
        bucket[c] = ends ? sum : sum - bucket[c];
    }
}

// From LMS suffixes sitting at their bucket ends, places all L suffixes
// left to right, then all S suffixes right to left.
template <typename Symbol>
void induce(const Symbol* text, int32_t* sa, int32_t n, int32_t alphabet, const uint8_t* types,
            int32_t* bucket) {
    bucket_bounds(text, n, alphabet, bucket, false);
    sa[bucket[text[n - 1]]++] = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && !s_type(types, j)) {
            sa[bucket[text[j]]++] = j;
        }
    }
    bucket_bounds(text, n, alphabet, bucket, true);
    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t j = sa[i] - 1;
        if (j >= 0 && s_type(types, j)) {
            sa[--bucket[text[j]]] = j;
        }
    }
}

template <typename Symbol>
bool same_lms_substring(const Symbol* text, int32_t n, const uint8_t* types, int32_t a, int32_t b) {
    for (int32_t d = 0;; ++d) {
        if (a + d == n || b + d == n || text[a + d] != text[b + d] ||
            s_type(types, a + d) != s_type(types, b + d)) {
            return false;
        }
        if (d > 0 && (lms(types, a + d) || lms(types, b + d))) {
            return true;  // both end here: the types so far agreed
        }
    }
}

// Room a recursion level may borrow for its bucket table and type bits:
// the part of the caller's suffix array that lies unused while the level
// runs (between the level's own suffix array and its text).
struct spare_room {
    int32_t* entries;
    size_t count;
};

// The level's bucket table and type bits, from the spare room where they
// fit, else allocated.
struct level_tables {
    int32_t* bucket;
    uint8_t* types;
    bool bucket_owned;
    bool types_owned;

    level_tables(spare_room room, int32_t n, int32_t alphabet) {
        const size_t type_bytes = (size_t(n) + 7) / 8;
        const size_t type_entries = (type_bytes + sizeof(int32_t) - 1) / sizeof(int32_t);
        bucket_owned = size_t(alphabet) > room.count;
        if (bucket_owned) {
            bucket = static_cast<int32_t*>(sort_allocate(size_t(alphabet) * sizeof(int32_t)));
            if (bucket == nullptr) {
                bucket_owned = false;
            }
        } else {
            bucket = room.entries;
            room.entries += alphabet;
            room.count -= size_t(alphabet);
        }
        types_owned = type_entries > room.count;
        if (types_owned) {
            types = static_cast<uint8_t*>(sort_allocate_zeroed(type_bytes));
            if (types == nullptr) {
                types_owned = false;
            }
        } else {
            types = reinterpret_cast<uint8_t*>(room.entries);
            std::fill(types, types + type_bytes, uint8_t(0));
        }
    }
    ~level_tables() {
        if (bucket_owned) {
            std::free(bucket);
        }
        if (types_owned) {
            std::free(types);
        }
    }
    bool held() const { return bucket != nullptr && types != nullptr; }
    level_tables(const level_tables&) = delete;
    level_tables& operator=(const level_tables&) = delete;
};

// False when a level's tables cannot be allocated.
template <typename Symbol>
bool build(const Symbol* text, int32_t* sa, int32_t n, int32_t alphabet, spare_room room) {
    if (n == 0) {
        return true;
    }
    if (n == 1) {
        sa[0] = 0;
        return true;
    }
    level_tables tables(room, n, alphabet);
    if (!tables.held()) {
        return false;
    }
    uint8_t* types = tables.types;
    for (int32_t i = n - 2; i >= 0; --i) {
        if (text[i] < text[i + 1] || (text[i] == text[i + 1] && s_type(types, i + 1))) {
            set_s_type(types, i);
        }
    }
    int32_t* bucket = tables.bucket;

    // Sort the LMS substrings.
    bucket_bounds(text, n, alphabet, bucket, true);
    std::fill(sa, sa + n, empty);
    for (int32_t i = 1; i < n; ++i) {
        if (lms(types, i)) {
            sa[--bucket[text[i]]] = i;
        }
    }
    induce(text, sa, n, alphabet, types, bucket);

    int32_t lms_count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (lms(types, sa[i])) {
            sa[lms_count++] = sa[i];
        }
    }

    // Name them; LMS positions are at least two apart, so position / 2
    // gives every name its own slot in the upper part.
    std::fill(sa + lms_count, sa + n, empty);
    int32_t names = 0;
    int32_t previous = empty;
    for (int32_t i = 0; i < lms_count; ++i) {
        int32_t position = sa[i];
        if (previous == empty || !same_lms_substring(text, n, types, position, previous)) {
            ++names;
            previous = position;
        }
        sa[lms_count + position / 2] = names - 1;
    }
    for (int32_t i = n - 1, j = n - 1; i >= lms_count; --i) {
        if (sa[i] != empty) {
            sa[j--] = sa[i];
        }
    }

    // Order the LMS suffixes by their names' string.
    int32_t* reduced = sa + n - lms_count;
    if (names < lms_count) {
        // LMS positions are at least two apart, so lms_count <= n / 2 and
        // the room between the two halves is never negative.
        spare_room inner{sa + lms_count, size_t(n - 2 * lms_count)};
        if (!build<int32_t>(reduced, sa, lms_count, names, inner)) {
            return false;
        }
    } else {
        for (int32_t i = 0; i < lms_count; ++i) {
            sa[reduced[i]] = i;
        }
    }

    // Induce the whole order from the sorted LMS suffixes.
    for (int32_t i = 1, j = 0; i < n; ++i) {
        if (lms(types, i)) {
            reduced[j++] = i;
        }
    }
    for (int32_t i = 0; i < lms_count; ++i) {
        sa[i] = reduced[sa[i]];
    }
    std::fill(sa + lms_count, sa + n, empty);
    bucket_bounds(text, n, alphabet, bucket, true);
    for (int32_t i = lms_count - 1; i >= 0; --i) {
        int32_t position = sa[i];
        sa[i] = empty;
        sa[--bucket[text[position]]] = position;
    }
    induce(text, sa, n, alphabet, types, bucket);
    return true;
}

}  // namespace

bool suffix_array_build(const uint8_t* text, int32_t n, int32_t* suffixes) {
    return build<uint8_t>(text, suffixes, n, 256, spare_room{nullptr, 0});
}
