// The board's state. It lives in a shared mapping so that a child program started through the
// machine (the loader) sees, and loads, the very board its parent then runs.
#pragma once
#include <cstdint>

#include "board/program_image.h"

constexpr uint32_t board_magic = 0x44535042; // "DSPB"
constexpr uint32_t board_window_size = 8192;
constexpr uint16_t board_port_count = 8;

struct timer_counter {
    uint16_t divisor;     // as loaded; 0 counts as 65536
    uint8_t access;       // control word bits 5-4: 1 low byte, 2 high byte, 3 low then high
    uint8_t mode;         // bits 3-1
    uint8_t bcd;          // bit 0
    uint8_t loaded;       // a complete count has been written since the last control word
    uint8_t high_next;    // low byte written, high byte expected
    uint8_t low_byte;
};

struct board_shared {
    uint32_t magic;
    uint32_t size;
    // Jumpers, clock and pace, fixed at power-on.
    uint16_t port_base;
    uint16_t window_segment;
    double clock;
    uint8_t pace_fast;
    int64_t origin_ns;          // power-on, on the host's clock
    timer_counter counters[3];
    // Processor.
    uint8_t running;            // acquiring: a start strobe with a valid program, no stop since
    uint8_t ready;              // a finished block is in the window; the status reads 58h
    int64_t start_ns;           // the start strobe of the acquisition in hand
    int64_t due_ns;             // when its 512 samples are in (realtime pace)
    double rate;                // its sample rate, latched at the start strobe
    double fast_time;           // seconds of input consumed in fast pace
    uint32_t window_generation; // grows with every PC write into the window
    uint64_t acquisitions;
    uint8_t window[board_window_size];
};

extern board_shared* board;     // null while no board is on the bus
extern bool board_is_child;     // this process shares its parent's board


// board_shared.cpp: the mapping. The environment variable names its descriptor for a child.
constexpr const char* board_share_variable = "DSPBOARD_SHARED_FD";
bool board_attach_parent();     // true when this process is a child with its parent's board
void board_create();            // a fresh, zeroed board
void board_release();

// board_settings.cpp
struct board_settings {
    uint16_t port_base;
    uint16_t window_segment;
    double clock;
    bool pace_fast;
};
board_settings board_parse_settings(const char* jumpers, const char* pace);

// board_timer.cpp
void timer_write_control(uint8_t value);
void timer_write_counter(int counter, uint8_t value);
double timer_sample_rate();

// board_ports.cpp / board_window.cpp: the board on the bus.
void board_claim_ports();
void board_release_ports();
void board_claim_window();
void board_release_window();
uint8_t board_read_status();

// board_transform.cpp: the processor's arithmetic, apart from time. A program image in the
// window is checked and its window table taken out; a block of samples becomes 256 words.
struct board_program {
    bool valid;
    float table[image_fft_length]; // window coefficients
    double gain;                   // magnitude to word
};
// Checks the image in the window's bytes; fills program (valid or not) and returns valid.
bool transform_check_program(const uint8_t* window, board_program& program);
// The block of one acquisition: the samples clipped as the converter clips, windowed,
// transformed and scaled to the result block's words.
void transform_block(const board_program& program, const float* samples, uint16_t* words);

// board_processor.cpp
void processor_start();         // start strobe
void processor_stop();          // stop strobe
void processor_catch_up();      // finishes the acquisition in hand when it is due
void processor_wait_slice();    // realtime: sleeps toward the due time, a slice at a time
bool processor_due_within(int64_t ns); // realtime: the block in hand is due within ns from now
void processor_forget();        // a new board: nothing checked yet
