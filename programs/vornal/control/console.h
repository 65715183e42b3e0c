// vornal's console output: prompts, reports and warnings on standard output and, through the
// PC's console, on its text screen.
#pragma once

// printf to standard output and onto the PC's screen; flushed at once when standard output is a terminal, so that a
// prompt, which ends without a line break, is seen while its answer is typed.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
