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

template <typename Symbol>
void build(const Symbol* text, int32_t* sa, int32_t n, int32_t alphabet) {
    if (n == 0) {
        return;
    }
    if (n == 1) {
        sa[0] = 0;
        return;
    }
    uint8_t* types = static_cast<uint8_t*>(sort_allocate_zeroed((size_t(n) + 7) / 8));
    for (int32_t i = n - 2; i >= 0; --i) {
        if (text[i] < text[i + 1] || (text[i] == text[i + 1] && s_type(types, i + 1))) {
            set_s_type(types, i);
        }
    }
    int32_t* bucket = static_cast<int32_t*>(sort_allocate(size_t(alphabet) * sizeof(int32_t)));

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
        build<int32_t>(reduced, sa, lms_count, names);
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

    std::free(bucket);
    std::free(types);
}

}  // namespace

void suffix_array_build(const uint8_t* text, int32_t n, int32_t* suffixes) {
    build<uint8_t>(text, suffixes, n, 256);
}
