#include "control/code_loader.h"

#include <bit>
#include <cstdlib>

#include "abort_program.h"
#include "analyser_state.h"
#include "control/console.h"
#include "control/hex_file.h"
#include "display/board_access.h"
#include "display/board_protocol.h"

// The file's bytes land in the image by address; swapping each word's bytes then leaves the
// processor word as a PC word only where a word's low byte lies at the lower address.
static_assert(std::endian::native == std::endian::little);

uint16_t* read_hex_image(const char* name) {
    auto* image = static_cast<uint16_t*>(std::calloc(program_words, sizeof(uint16_t)));
    if (image == nullptr) abort_program("dynamische storage overflow");
    if (!read_hex_file(name, reinterpret_cast<uint8_t*>(image), program_words * 2)) {
        std::free(image);
        return nullptr;
    }
    swap_bytes(image, program_words);
    return image;
}

void load_code_file() {
    board_stop();
    analyser_state.code_image = read_hex_image(code_file_name);
    if (analyser_state.code_image == nullptr)
        abort_program("cannot read code file %s", code_file_name);
    copy_to_board(0, analyser_state.membase, analyser_state.code_image, program_words);
    console_print("\ntms320 loaded ...\n");
}
