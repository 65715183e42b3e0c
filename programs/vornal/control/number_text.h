// Numbers at the start of a text: the conversions of the operator's answers and of board.def.
#pragma once
#include <cstdint>

// The longest leading part of text that forms a decimal real number: optional sign, digits
// with an optional decimal point, optional exponent (e6, E-3). Returns the number of
// characters it takes, 0 when there is none (value then 0.0). No white space is skipped.
int leading_real(const char* text, double* value);

// An optional sign and the decimal digits up to the first other character. Returns the
// number of digits, 0 when there are none (value then 0). A value beyond the range of 64
// bits saturates at plus or minus INT64_MAX.
int leading_integer(const char* text, int64_t* value);

// One hexadecimal digit, either case (a lower-case letter is taken as upper case): 0 to 15,
// -1 for any other character.
int hex_value(char c);

// Leading white space, an optional sign and hexadecimal digits in either case up to the first
// other character; no 0x prefix. Returns the number of digits, 0 when there are none (value
// then 0). A magnitude above FFFFFFFFh saturates there; a minus sign negates.
int leading_hex(const char* text, int64_t* value);
