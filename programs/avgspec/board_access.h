// The averaging analyser's own board routines: timer, loader, handshake, spectrum fetch.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t board_ready_status = 0x58;

void start_strobe(); // a read of start_port
void stop_strobe();  // a read of stop_port

// The timer divisor for a sample rate r: 6250000 / r truncated toward zero, at least 2, and
// at most 65535, the largest the 16-bit counters hold (so the rate printed is the rate run).
int32_t timer_divisor(float r);
// Loads counters 0 and 2 with the low 16 bits of divisor and stores frequency / divisor.
void program_timer(int32_t divisor, double input_frequency, float& rate);

// The loader's command line: program path, "ffthy", the window segment and the port base in
// hexadecimal, "0".
std::vector<std::string> loader_command_line(const char* program_path);
// Runs the loader avgspec came with (machine_loader_path) with that command line and
// waits for it; ffthy is read from the current folder.
void start_loader();
// The program path handed to the loader (argument 0 of avgspec's own command line).
void set_loader_program_path(const char* path);

// Start-up steps 5 to 9: stop, loader, start, wait for the first spectrum, stop.
void board_start_up();
// Waits for a finished spectrum, stops the board, copies the result block into
// raw_spectrum and starts the board on the next one.
void fetch_raw_spectrum();

// How long a wait for status 58h may last before the program ends with a message, in
// seconds, for the sample rate now set.
double board_wait_limit();
