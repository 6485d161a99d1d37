// Decompresses arbitrary bytes as a qelp stream. Any input must end in
// output plus status 0, status 1 with a message, or the inverse's abort
// (here an exception), never in a crash, a leak or a hang.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelp_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelp_fuzz::reset_all();
    settings.compress_mode = 0;
    std::vector<uint8_t> output;
    int status = qelp_fuzz::run_driver(decompress_stream, data, size, &output);
    if (status != 0 && status != 1 && status != -1) {
        std::abort();
    }
    qelp_fuzz::reset_all();
    return 0;
}
