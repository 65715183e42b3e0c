// DSPBOARD and DSPBOARD_PACE on any text: jumpers and a pace, or the setting's error exit.
// The first line of the input is DSPBOARD, the rest DSPBOARD_PACE.
#include <string>

#include "board/board_state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t line_end = text.find('\n');
    std::string jumpers = text.substr(0, line_end);
    std::string pace = line_end == std::string::npos ? "" : text.substr(line_end + 1);
    try {
        board_parse_settings(jumpers.c_str(), pace.c_str());
    } catch (const fuzz_exit&) {
    }
    return 0;
}
