#include "vornal/control/answers.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "pc/console.h"

#include "pc/keyboard.h"
#include "vornal/control/console.h"
#include "vornal/control/number_text.h"
#include "vornal/display/board_access.h"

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
        if (!answer_is_empty(answer)) shown = answer_to_integer(answer);
        if (shown >= INT16_MIN && shown <= INT16_MAX) return static_cast<int16_t>(shown);
    }
}

bool read_answer(char* answer) {
    int length = 0;
    bool any = false;
    int c;
    keyboard_line_input();
    while ((c = std::getchar()) != EOF && c != '\n') {
        any = true;
        if (length < answer_size - 1) answer[length++] = char(c);
    }
    answer[length] = '\0';
    // What was typed at a terminal stands on the PC's screen too, as the console echoed it.
    if ((any || c == '\n') && isatty(STDIN_FILENO)) {
        console_show(answer, size_t(length));
        console_show("\n", 1);
    }
    return any || c == '\n'; // a last line without its line break still counts
}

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
