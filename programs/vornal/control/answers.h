// The operator's answers: one line per question, the current value kept on an empty answer.
#pragma once
#include <cstdint>

constexpr int answer_size = 80; // at most 79 characters of an answer are kept

// Reads one line of the console's input (see pc/console_input.h) into answer (answer_size bytes): its first 79 characters,
// the rest of the line dropped, the line break not kept. False at the end of standard input
// (or on a read error) before any character of a new line.
bool read_answer(char* answer);

// Empty when the first character's code, taken as a signed byte, is 32 or less.
bool answer_is_empty(const char* answer);

// The answer as a real: its longest leading decimal real number, 0.0 when there is none.
double answer_to_real(const char* answer);
// The answer as an integer: sign and decimal digits up to the first other character, 0 when
// there are none; saturates at plus or minus INT64_MAX.
int64_t answer_to_integer(const char* answer);

// "\n%40s {%12.5f}  : ", then the answer; the default on an empty answer.
double ask_real(const char* prompt, double value);
// "\n%40s {%12d}  : ", then the answer; the default on an empty answer. An answer outside
// -32768..32767 is asked again with no message, showing the rejected value in the braces.
int16_t ask_int(const char* prompt, int16_t value);

// The operator's answers have run out: the program ends normally, as after Ctrl C.
[[noreturn]] void end_of_answers();
