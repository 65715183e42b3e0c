/*
 * Asks for numbers on the console, showing the current value in braces; an empty answer keeps it,
 * and the end of input stops the board and the program.
 */
#include "control/answers.h"

#include <cstdio>
#include <cstdlib>

#include "control/console.h"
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
    int64_t shown = value;
    for (;;) {
        console_print("\n%40s {%12lld}  : ", prompt, static_cast<long long>(shown));
        char answer[answer_size];
        if (!read_answer(answer)) end_of_answers();
        // An answer out of range becomes the value shown next: after 40000 the question returns
        // with 40000 in braces, and an empty answer asks again.
        if (!answer_is_empty(answer)) shown = answer_to_integer(answer);
        if (shown >= INT16_MIN && shown <= INT16_MAX) return static_cast<int16_t>(shown);
    }
}
