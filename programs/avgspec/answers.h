// The operator's answers, read from the console's input (pc/console_input.h) with a formatted
// scan, so an answer ends at white space and a line may hold several. An answer that is not a
// number is read and dropped. Typed lines are echoed onto the PC's screen (not to standard
// output), as DOS echoes console input.
#pragma once
#include <cstdint>

enum class answer { number, not_a_number, end_of_input };

// "%f" into a 32-bit real; "nan" counts as not a number.
answer read_real_answer(float& value);
// "%d": optional sign and decimal digits; a value beyond the 32-bit range is held at its
// limit.
answer read_integer_answer(int32_t& value);

// Whether lines read are echoed onto the screen (decided at the first read unless set).
void set_answer_echo(bool echo);
