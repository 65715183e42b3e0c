// The board.def reader on any file: three lines read, a warning or an abort, nothing else.
#include "vornal/analyser_state.h"
#include "vornal/control/board_definition.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write("board.def", data, size);
    std::FILE* file = std::fopen(fuzz_path("board.def"), "r");
    if (file == nullptr) return 0;
    analyser_state = {};
    try {
        read_board_definition_from(file);
    } catch (const fuzz_exit&) {
    }
    std::fclose(file);
    return 0;
}
