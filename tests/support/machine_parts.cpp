/*
 * Builds the machine in a fixed order: the adapter's clock is chosen before the adapter is set up
 * and given its mode, and the board comes last.
 */
#include "machine_parts.h"

#include "board/board.h"
#include "pc/bios.h"
#include "pc/ega.h"

namespace {
// Runs on from one assembled machine to the next.
uint64_t fast_ns = 0;
uint64_t fast_now() { return fast_ns += 20000; }
void fast_sleep_until(uint64_t ns) {
    if (ns > fast_ns) fast_ns = ns;
}
} // namespace

void assemble_machine(const machine_parts& parts) {
    if (parts.video_mode >= 0) {
        if (parts.clock_now)
            ega_use_clock(parts.clock_now, parts.clock_sleep_until);
        else if (parts.fast_clock)
            ega_use_clock(fast_now, fast_sleep_until);
        else
            ega_use_clock(nullptr, nullptr);
        ega_setup();
        bios_set_video_mode(uint8_t(parts.video_mode));
    }
    if (parts.board)
        board_power_on("port=300,window=d000,clock=25e6", parts.board_input, parts.board_pace);
}
