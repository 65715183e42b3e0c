// Keys as the keyboard holds them between their source (window, terminal, key script) and
// the program's read (pc/keyboard.h).
#pragma once
#include <cstdint>

// An ordinary key is its character code (0..255). An extended key is key_extended | its PC
// scan code and reads as 0, then the scan code.
constexpr uint16_t key_extended = 0x100;
constexpr uint8_t key_scan_code(uint16_t key) { return uint8_t(key & 0xFF); } // read after the 0
// The interrupt key (Ctrl C): never read by the program, it ends the run.
constexpr uint16_t key_interrupt = 0x200;

constexpr uint16_t key_f1 = key_extended | 0x3B; // F1..F10 are 3Bh..44h
constexpr uint16_t key_home = key_extended | 0x47;
constexpr uint16_t key_up = key_extended | 0x48;
constexpr uint16_t key_pgup = key_extended | 0x49;
constexpr uint16_t key_left = key_extended | 0x4B;
constexpr uint16_t key_right = key_extended | 0x4D;
constexpr uint16_t key_end = key_extended | 0x4F;
constexpr uint16_t key_down = key_extended | 0x50;
constexpr uint16_t key_pgdn = key_extended | 0x51;
constexpr uint16_t key_insert = key_extended | 0x52;
constexpr uint16_t key_delete = key_extended | 0x53;

// Function key n (1..10) with the PC's shifted codes: Shift F1 54h, Ctrl F1 5Eh, Alt F1 68h
// (Alt over Ctrl over Shift, as the PC keyboard gives them).
inline uint16_t function_key(int n, bool shift, bool ctrl, bool alt) {
    int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return uint16_t(key_extended | (base + n - 1));
}
