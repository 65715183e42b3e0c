// vornal's Intel-hex record reader on any file: every fault must end in abort_program, and no
// record may reach outside the 8192-byte image.
#include <vector>

#include "vornal/control/hex_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write("fft512.hex", data, size);
    std::vector<uint8_t> image(8192); // on the heap, so that a byte beyond it is caught
    try {
        read_hex_file(fuzz_path("fft512.hex"), image.data(), uint16_t(image.size()));
    } catch (const fuzz_exit&) {
    }
    if (hex_reader.file != nullptr) { // left open by the exit
        std::fclose(hex_reader.file);
        hex_reader.file = nullptr;
    }
    return 0;
}
