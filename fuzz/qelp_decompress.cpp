// Decompresses arbitrary bytes as a qelp stream. Any input must end in
// output and one of the library's codes, never in a crash, a leak or a
// hang; and on three threads, whose guesses at the block boundaries such
// input misleads most, exactly the output and code of one thread.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelp_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelp_options options;
    qelp_options_init(&options);
    options.threads = 1;
    std::vector<uint8_t> output;
    int code = qelp_fuzz::run(false, &options, data, size, &output);
    options.threads = 3;
    std::vector<uint8_t> parallel;
    if (qelp_fuzz::run(false, &options, data, size, &parallel) != code || parallel != output) {
        std::abort();
    }
    switch (code) {
        case QELP_OK:
        case QELP_ERROR_NOT_A_STREAM:
        case QELP_ERROR_NEWER_VERSION:
        case QELP_ERROR_OLD_VERSION:
        case QELP_ERROR_CORRUPT:
        case QELP_ERROR_READ:
        case QELP_ERROR_INCONSISTENT:
            break;
        default:
            std::abort();  // memory, write or model failures cannot come from the data
    }
    return 0;
}
