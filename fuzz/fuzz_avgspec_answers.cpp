// avgspec's answers: standard input scanned as its questions scan it, reals and integers in
// an order the input's first byte chooses. Every answer, a number or not, takes at least one
// character of the input, so that the next question gets past it: more answers than
// characters would be a question asked for ever.
#include <cmath>
#include <cstdlib>

#include "avgspec/answers.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    set_answer_echo(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t order = data[0];
    fuzz_stdin(data + 1, size - 1);
    for (size_t n = 0;; ++n) {
        answer got;
        if (order >> (n % 8) & 1) {
            float value = 0.0f;
            got = read_real_answer(value);
            if (got == answer::number && std::isnan(value)) std::abort();
        } else {
            int32_t value = 0;
            got = read_integer_answer(value);
        }
        if (got == answer::end_of_input) break;
        if (n >= size) std::abort(); // an answer that took nothing
    }
    return 0;
}
