#include "control/answers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/console.h"
#include "control/console.h"
#include "control/number_text.h"
#include "display/board_access.h"

void end_of_answers() {
    // Questions are only asked on the text screen, so only the board needs putting to rest.
    board_stop();
    std::exit(0);
}

double ask_real(const char* prompt, double value) {
    console_print("\n%40s {%12.5f}  : ", prompt, value);
    char answer[answer_size];
    if (!read_answer(answer)) end_of_answers();
    return answer_is_empty(answer) ? value : answer_to_real(answer);
}

int16_t ask_int(const char* prompt, int16_t value) {
    // Kept in 64 bits so that a rejected answer can be shown: after 40000 the braces hold 40000,
    // and an empty answer then only repeats the question.
    int64_t shown = value;
    for (;;) {
        console_print("\n%40s {%12lld}  : ", prompt, static_cast<long long>(shown));
        char answer[answer_size];
        if (!read_answer(answer)) end_of_answers();
        if (!answer_is_empty(answer)) shown = answer_to_integer(answer);
        if (shown >= INT16_MIN && shown <= INT16_MAX) return static_cast<int16_t>(shown);
    }
}

bool read_answer(char* answer) {
    std::string line;
    bool any = console_read_line(line); // a last line without its line break still counts
    if (!line.empty() && line.back() == '\n') line.pop_back();
    size_t length = std::min(line.size(), size_t(answer_size - 1));
    line.copy(answer, length);
    answer[length] = '\0';
    return any;
}

// Through the signed cast a first byte of 128 or more is negative and counts as empty.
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
