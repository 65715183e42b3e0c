// DSPBOARD_INPUT on any text: a generator, a file, a capture or raw source, or the setting's error
// exit. A generator that is accepted is also run for one short block.
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/input/input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        input_configure(text.c_str());
    } catch (const fuzz_exit&) {
        return 0;
    }
    if (text.rfind("file:", 0) == 0 || text.rfind("capture", 0) == 0 || text.rfind("raw:", 0) == 0)
        return 0;
    float block[64];
    input_read(5000.0, 1.5, block, 64);
    for (float v : block)
        if (!std::isfinite(v)) std::abort();
    return 0;
}
