/*
 * Reads one typed number from standard input, as a float or as a clamped 32-bit integer, and tells
 * a number, a refused word and the end of input apart. Both readers flush pending output first and
 * write the caller's value only when they accept a number.
 */
#include "avgspec/answers.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Drops the rest of a refused answer, up to the next white space.
void drop_word() {
    int c;
    while ((c = std::getchar()) != EOF && !std::isspace(c)) {
    }
    if (c != EOF) std::ungetc(c, stdin);
}

} // namespace

answer read_real_answer(float& value) {
    std::fflush(stdout);
    float v;
    int got = std::scanf("%f", &v);
    if (got == EOF) return answer::end_of_input;
    if (got != 1 || std::isnan(v)) {
        drop_word();
        return answer::not_a_number;
    }
    value = v;
    return answer::number;
}

answer read_integer_answer(int32_t& value) {
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c)) {
    }
    if (c == EOF) return answer::end_of_input;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getchar();
    }
    if (c == EOF || !std::isdigit(c)) {
        // Handing the character back lets drop_word stop at white space: "- 5" loses only the
        // sign, and 5 is left for the next read.
        if (c != EOF) std::ungetc(c, stdin);
        drop_word();
        return answer::not_a_number;
    }
    int64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        // Beyond 2^32 further digits are read but not added, so v cannot overflow and still
        // clamps: 99999999999 stops at 9999999999 and gives INT32_MAX.
        if (v < int64_t(1) << 32) v = v * 10 + (c - '0');
        c = std::getchar();
    }
    if (c != EOF) std::ungetc(c, stdin);
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = int32_t(v);
    return answer::number;
}
