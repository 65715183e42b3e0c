#include "control/abort_program.h"
#include "control/analyser_state.h"
#include "control/dialogue.h"
#include "display/board_access.h"
#include "display/board_protocol.h"

void wait_first_spectrum() {
    // A few acquisition times of 512 samples, and never less than two seconds: a board
    // without a program, or at another port or window, never reports a spectrum.
    double rate = analyser_state.actual_sample_rate;
    double limit = rate > 0 ? 3.0 * 512.0 / rate : 0.0;
    if (!(limit >= 2.0)) limit = 2.0;
    board_start();
    uint32_t start = read_ticks();
    while (board_status() != board_ready) {
        if (elapsed_seconds(start, read_ticks()) > limit) {
            board_stop();
            abort_program("no spectrum from the board at port %x: no program loaded, or wrong "
                          "port or window",
                          analyser_state.iobase);
        }
    }
    board_stop();
}
