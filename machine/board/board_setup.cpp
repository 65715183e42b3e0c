// The board's life in one program run: power-on (or the parent's board, in a child), the bus,
// the end of the run.
#include "board/board.h"
#include "board/board_input.h"
#include "board/board_state.h"
#include "machine_hooks.h"
#include "pc/child.h"

void board_power_on(const char* jumpers, const char* input, const char* pace) {
    board_power_off();
    if (board_attach_parent()) {
        // The loader's board is its parent's, jumpers, pace and all. The input is opened only
        // if this process runs an acquisition itself.
        board_input.configure(input);
    } else {
        board_settings s = board_parse_settings(jumpers, pace);
        board_input.configure(input);
        board_input.open();
        board_create();
        board->port_base = s.port_base;
        board->window_segment = s.window_segment;
        board->clock = s.clock;
        board->pace_fast = s.pace_fast ? 1 : 0;
        board->origin_ns = machine_host.clock_ns();
    }
    processor_forget();
    child_pass_descriptor(board_share_variable, board_share_descriptor);
    board_claim_ports();
    board_claim_window();
}

void board_power_off() {
    if (!board) {
        board_input.close();
        return;
    }
    if (!board_is_child) board->running = 0;
    board_release_ports();
    board_release_window();
    board_input.close();
    board_release();
}

// At the end of a run the processor stops and the input closes. A child leaves the shared
// board as it stands: its parent runs it on.
void board_shutdown() {
    if (board && !board_is_child) board->running = 0;
    board_input.report();
    board_input.close();
}

void board_report() { board_input.report(); }

uint16_t board_port_base() { return board ? board->port_base : 0; }
uint16_t board_window_segment() { return board ? board->window_segment : 0; }
double board_clock() { return board ? board->clock : 0.0; }
bool board_pace_fast() { return board && board->pace_fast; }
bool board_running() { return board && board->running; }
bool board_block_ready() {
    if (!board) return false;
    processor_catch_up();
    return board->ready;
}
uint64_t board_acquisitions() { return board ? board->acquisitions : 0; }
