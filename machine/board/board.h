// The DSP board as the rest of the machine and the tests see it: power-on with settings, and
// the inspection interface. The PC programs reach the board only through its ports and window.
#pragma once
#include <cstdint>

// Puts a fresh board on the bus, as after power-on: no program, timer unprogrammed, processor
// halted. Each argument is the text of DSPBOARD, DSPBOARD_INPUT or DSPBOARD_PACE (null or empty:
// the default). A malformed setting, an unreadable audio file or a missing capture source ends
// the process through machine_setting_error.
void board_power_on(const char* jumpers, const char* input, const char* pace);
// Takes the board off the bus and closes its input (a child's board is left as it stands).
void board_power_off();
// The end of the run: the processor stopped, what the live input missed said, the input
// closed (a child leaves the shared board running for its parent).
void board_shutdown();
// What the live input missed since the last report, in one line on standard error.
void board_report();

// Inspection.
uint16_t board_port_base();
uint16_t board_window_segment();
double board_clock();
bool board_pace_fast();
const uint8_t* board_window_bytes(); // the 8192 bytes of the window
bool board_running();                // started and not yet stopped, with a valid program
bool board_block_ready();            // a finished block waits: the status reads 58h
uint64_t board_acquisitions();       // finished blocks since power-on
// Counter 0, 1 or 2: its divisor as loaded (0 counts as 65536); -1 while not fully loaded.
int32_t board_timer_divisor(int counter);
double board_sample_rate();          // from counter 0; 0 while it is not loaded

// The descriptor of the board's shared state, for run_child_program; -1 when there is none.
int board_share_descriptor();
