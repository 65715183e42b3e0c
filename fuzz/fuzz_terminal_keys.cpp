// What a terminal sends, decoded into PC keys as the keyboard does: any bytes, with escape
// sequences cut anywhere. Each decoded key takes at least one byte and never more than there
// are; only a sequence begun at the end may wait for more. F11 and F12 decode to the host's
// own keys.
#include <cstdlib>
#include <vector>

#include "host/terminal_modes/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size); // exactly as long as the input
    size_t at = 0;
    while (at < bytes.size()) {
        size_t used = 0;
        int key = terminal_decode(bytes.data() + at, bytes.size() - at, used);
        if (key == terminal_incomplete) break;
        if (used < 1 || used > bytes.size() - at) std::abort();
        bool host_key = key == terminal_f11 || key == terminal_f12; // the monitor's own keys
        if (key != terminal_unknown && !host_key && (key < 0 || key > 0xFFFF)) std::abort();
        at += used;
    }
    return 0;
}
