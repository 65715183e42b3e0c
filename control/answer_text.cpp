/*
 * Reads one typed line into a fixed buffer and turns it into a real or an integer.
 */
#include "control/answers.h"

#include <cstdio>

#include "control/number_text.h"
#include "pc/keyboard.h"

bool read_answer(char* answer) {
    int length = 0;
    bool any = false;
    int c;
    keyboard_line_input();
    while ((c = std::getchar()) != EOF && c != '\n') {
        any = true;
        // The rest of a long line is read and dropped, so it cannot answer the next question.
        if (length < answer_size - 1) answer[length++] = char(c);
    }
    answer[length] = '\0';
    return any || c == '\n'; // a last line without its line break still counts
}

// Only the first character counts: " 5" is empty, and so are bytes from 128 up, negative as signed
// char.
bool answer_is_empty(const char* answer) { return static_cast<signed char>(answer[0]) <= 32; }

double answer_to_real(const char* answer) {
    double value;
    leading_real(answer, &value);
    return value;
}

int64_t answer_to_integer(const char* answer) {
    int64_t value;
    leading_integer(answer, &value);
    return value;
}
