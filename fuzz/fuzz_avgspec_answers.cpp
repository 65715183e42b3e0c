// avgspec's answers: standard input scanned as its questions scan it, reals and integers in
// an order the input's first byte chooses. Every answer that is not a number must be read and
// dropped, so that the next question gets past it.
#include <cmath>
#include <cstdlib>

#include "avgspec/answers.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t order = data[0];
    fuzz_stdin(data + 1, size - 1);
    for (size_t n = 0;; ++n) {
        // Every answer, number or not, takes at least one byte of the input, so the questions
        // always reach its end (answers are read a line at a time: the file position says
        // nothing about the progress within a line).
        if (n > size) std::abort();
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
    }
    return 0;
}
