// PC_KEYS on any text: steps, or a message that names the bad step. A script that parses is
// also played through the keyboard tests it counts.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/console/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<key_step> steps;
    std::string error;
    bool parsed = key_script_parse(text, steps, error);
    if (parsed != error.empty()) std::abort(); // a refusal always says why
    if (!parsed) return 0;
    // Playing: every step arrives after its misses; bounded so a huge count does not stall.
    key_script.steps = steps;
    key_script.next = 0;
    key_script.misses = 0;
    for (int tests = 0; tests < 100000 && !key_script_used_up(); ++tests) key_script_test();
    return 0;
}
