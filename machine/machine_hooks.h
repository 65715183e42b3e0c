// What the machine asks of its host: the one record through which the emulated PC and board
// reach the Linux side. The host fills it in at start (host/start/start.cpp); until then each hook
// is a quiet stand-in, so a test or benchmark may run devices with no host at all: nothing is
// shown, no key arrives, and the clock stands still.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct machine_hooks {
    // ---- The monitors (window, terminal, snapshots).
    // A poll point: keyboard tests, port polls, mode sets and console output call it. The
    // host presents the screen when a frame is due and takes in what has arrived.
    void (*poll)();
    // Brings every monitor up to date at once: before a wait outside the poll points.
    void (*present_now)();
    // A graphics screen is being left (a mode set, a console clear).
    void (*screen_left)();
    // A live display has begun; the operator may need to be told when nothing shows it.
    void (*live_display)(const char* what);

    // ---- The keys. Every source pushes through keyboard_push (pc/keyboard.h).
    // A keyboard test, and a poll point: the sources push what has arrived; the key script
    // counts a miss when nothing did.
    void (*keys_test)();
    // A blocking read, and a poll point: returns once a key is in the keyboard buffer, or
    // ends the run when no key can ever arrive.
    void (*keys_wait)();

    // ---- The console: DOS's standard output and line input.
    void (*console_output)(const char* bytes, size_t length);
    // One line answer, its line feed included; false at the end of the input.
    bool (*console_read_line)(std::string& line);

    // ---- Time.
    int64_t (*clock_ns)();                   // the host's monotonic clock
    void (*sleep_until_ns)(int64_t when);    // a sleep on that clock, cut short by a signal
    void (*pace_thread)();                   // the calling thread is to wake on time

    // ---- The board. Its processor has finished a block: the 256 words as it writes them into
    // its window, the board's time at the block's last sample (seconds of input since
    // power-on) and the block's sample rate.
    void (*block_done)(const uint16_t* words, double board_time_s, double rate);

    // ---- The end of the run: the interrupt key (Ctrl C, closing the window). It does not
    // return (machine_interrupt ends the process should a hook come back).
    void (*interrupt)();
};

extern machine_hooks machine_host;
