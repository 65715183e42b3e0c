// The .scr loaders on any file: the palette alone, then the whole screen, on the adapter model
// in mode 10h. A clock that runs as fast as the retrace waits poll it keeps a load quick.
//
// The first byte chooses the file: below 80h the rest of the input as it is; otherwise the
// rest padded with zero bytes to a length near that of a whole screen (112016 bytes, give or
// take 64), so that small inputs reach the full load and its last short plane too.
#include <string>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/screen_files.h"
#include "fuzz/fuzz_support.h"
#include "pc/ega.h"
#include "machine.h"

namespace {
uint64_t clock_ns;
uint64_t clock_now() { return clock_ns += 20000; }
void clock_sleep_until(uint64_t ns) {
    if (ns > clock_ns) clock_ns = ns;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    ega_use_clock(clock_now, clock_sleep_until);
    ega_setup();
    set_video_mode(0x10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] < 0x80) {
        fuzz_write("pic.scr", data + 1, size - 1);
    } else {
        std::vector<uint8_t> file(data + 1, data + size);
        size_t length = 112016 - 64 + (data[0] & 0x7F);
        if (file.size() < length) file.resize(length, 0);
        fuzz_write("pic.scr", file.data(), file.size());
    }
    // The loaders add ".scr" themselves.
    std::string name = fuzz_path("pic");
    read_pallete_file(name.c_str());
    read_screen_file(name.c_str());
    return 0;
}
