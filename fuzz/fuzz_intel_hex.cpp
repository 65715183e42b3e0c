// The loader intel's Intel-hex reader on any file: an image or a fault that names the line,
// and nothing written outside the 8 KiB image.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "intel/hex_image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write("ffthy", data, size);
    auto image = std::make_unique<uint8_t[]>(hex_image_bytes); // on the heap, bounds checked
    std::string fault = read_hex_image(fuzz_path("ffthy"), image.get());
    (void)fault;
    return 0;
}
