#include <algorithm>
#include <chrono>

#include "control/abort_program.h"
#include "control/analyser_state.h"
#include "control/dialogue.h"
#include "display/board_access.h"
#include "display/board_protocol.h"

void wait_first_spectrum() {
    // Bounded as the display's own waits are: a few acquisition times of 512 samples, and
    // never less than two seconds. A board without a program, or at another port or window,
    // never reports a spectrum.
    double rate = analyser_state.actual_sample_rate;
    double bound = rate > 0.0 ? std::max(2.0, 4.0 * 512.0 / rate) : 2.0;
    board_start();
    auto start = std::chrono::steady_clock::now();
    while (board_status() != board_ready) {
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waited.count() > bound) {
            board_stop();
            abort_program("the board at port %x delivered no spectrum within %.1f seconds "
                          "(no program loaded, wrong port or window)",
                          analyser_state.iobase, bound);
        }
    }
    board_stop();
}
