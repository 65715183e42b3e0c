// A machine put together by hand inside a test or benchmark process: only the parts named,
// each set up as machine_start sets it up, but no setting read from the environment, no
// monitor, and nothing arranged for the process's end. Called again, it starts them afresh.
#pragma once
#include <cstdint>

struct machine_parts {
    int video_mode = -1; // the display adapter on the bus in this BIOS mode; -1: no adapter
    // The adapter's clock behind the retrace: the host's, or with fast_clock one that moves
    // 20 us at each look and on to the end of each sleep (retrace waits take no real time),
    // or the test's own pair.
    bool fast_clock = false;
    uint64_t (*clock_now)() = nullptr;
    void (*clock_sleep_until)(uint64_t ns) = nullptr;
    // The DSP board on the bus as the tests have it (port 300h, window D000h, 25 MHz), with
    // this input and pace (as DSPBOARD_INPUT and DSPBOARD_PACE say them; null or empty: the
    // default).
    bool board = false;
    const char* board_input = nullptr;
    const char* board_pace = "fast";
};

void assemble_machine(const machine_parts& parts);

// Where that board is: its ports from 300h, its window at segment D000h.
constexpr uint16_t test_board_port = 0x300;
constexpr uint16_t test_board_segment = 0xD000;
