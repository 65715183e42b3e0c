#include "answers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "pc/console.h"

namespace {

struct input_record {
    std::string line; // the line being read from, with its line feed
    size_t at = 0;    // the first character not yet read
};
input_record input;

bool next_line() {
    input.at = 0;
    return console_read_line(input.line);
}

// Skips white space across lines; false at the end of the input.
bool skip_space() {
    for (;;) {
        while (input.at < input.line.size() && std::isspace(uint8_t(input.line[input.at])))
            input.at++;
        if (input.at < input.line.size()) return true;
        if (!next_line()) return false;
    }
}

// Drops the rest of a refused answer, up to the next white space.
void drop_word() {
    while (input.at < input.line.size() && !std::isspace(uint8_t(input.line[input.at])))
        input.at++;
}

} // namespace

void set_answer_echo(bool echo) { console_set_line_echo(echo); }

answer read_real_answer(float& value) {
    std::fflush(stdout);
    if (!skip_space()) return answer::end_of_input;
    float v = 0.0f;
    int used = 0;
    if (std::sscanf(input.line.c_str() + input.at, "%f%n", &v, &used) != 1 || std::isnan(v)) {
        drop_word();
        return answer::not_a_number;
    }
    input.at += size_t(used);
    value = v;
    return answer::number;
}

answer read_integer_answer(int32_t& value) {
    std::fflush(stdout);
    if (!skip_space()) return answer::end_of_input;
    const std::string& s = input.line;
    size_t i = input.at;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    if (i >= s.size() || !std::isdigit(uint8_t(s[i]))) {
        drop_word();
        return answer::not_a_number;
    }
    int64_t v = 0;
    for (; i < s.size() && std::isdigit(uint8_t(s[i])); i++)
        if (v < int64_t(1) << 32) v = v * 10 + (s[i] - '0');
    input.at = i;
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = int32_t(v);
    return answer::number;
}
