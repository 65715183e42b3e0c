// The board's 8 KiB memory window at its jumpered segment.
#include "board/board_state.h"
#include "pc/bus.h"

namespace {
uint32_t window_base() { return uint32_t(board->window_segment) << 4; }

uint8_t window_read(uint32_t linear) {
    if (!board) return 0xFF;
    uint32_t at = linear - window_base();
    if (at >= board_window_size) return 0xFF; // the rest of a page the window shares
    // A block that fell due while the PC was busy elsewhere is in the window by now.
    if (board->running && !board->ready) processor_catch_up();
    return board->window[at];
}

void window_write(uint32_t linear, uint8_t value) {
    if (!board) return;
    uint32_t at = linear - window_base();
    if (at >= board_window_size) return;
    board->window[at] = value;
    ++board->window_generation;
}
} // namespace

void board_claim_window() {
    bus_claim_memory(window_base(), board_window_size, window_read, window_write);
}

void board_release_window() { bus_release_memory(window_base(), board_window_size); }

const uint8_t* board_window_bytes() { return board ? board->window : nullptr; }
