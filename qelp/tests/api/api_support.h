#ifndef QELP_TESTS_API_API_SUPPORT_H
#define QELP_TESTS_API_API_SUPPORT_H

// Inputs and stream helpers for the tests of the public interface, which
// see the library only through qelp.h.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qelp.h"

namespace api_test {

using bytes = std::vector<uint8_t>;

inline bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Words from a small vocabulary, as text compresses.
inline bytes text_bytes(size_t n, uint32_t seed) {
    static const char* const words[] = {"block ", "sort ", "the ", "of ", "stream ", "coder ", "run ", "\n"};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 8];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

struct memory_input {
    const bytes* data;
    size_t offset;
    size_t piece;      // most bytes per call
    size_t fail_after;  // a read error once this many bytes were handed out
};

inline long read_input(void* user, void* data, size_t size) {
    memory_input* in = static_cast<memory_input*>(user);
    if (in->offset >= in->fail_after) {
        return -1;
    }
    size_t take = std::min({size, in->data->size() - in->offset, in->piece, in->fail_after - in->offset});
    if (take != 0) {
        std::memcpy(data, in->data->data() + in->offset, take);
    }
    in->offset += take;
    return static_cast<long>(take);
}

struct memory_output {
    bytes data;
    size_t calls = 0;
    size_t calls_after_failure = 0;
    size_t fail_after = SIZE_MAX;  // a write error once this many bytes were taken
    bool failed = false;
};

inline int write_output(void* user, const void* data, size_t size) {
    memory_output* out = static_cast<memory_output*>(user);
    ++out->calls;
    if (out->failed) {
        ++out->calls_after_failure;
        return 1;
    }
    if (out->data.size() + size > out->fail_after) {
        out->failed = true;
        return 1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->data.insert(out->data.end(), p, p + size);
    return 0;
}

// One-shot compression into a destination of the bound's size.
inline bytes compress(const bytes& input, const qelp_options* options, int* code = nullptr) {
    bytes out(qelp_compress_bound(input.size(), options));
    size_t written = 0;
    int got = qelp_compress(nullptr, options, input.data(), input.size(), out.data(), out.size(), &written);
    if (code != nullptr) *code = got;
    out.resize(written);
    return out;
}

inline bytes decompress(const bytes& stream, size_t capacity, int* code = nullptr) {
    bytes out(capacity);
    size_t written = 0;
    int got = qelp_decompress(nullptr, nullptr, stream.data(), stream.size(), out.data(), out.size(), &written);
    if (code != nullptr) *code = got;
    out.resize(written);
    return out;
}

inline std::string as_text(const bytes& b) { return std::string(b.begin(), b.end()); }
inline bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

}  // namespace api_test

#endif
