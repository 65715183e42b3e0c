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
    for (unsigned n = 0;; ++n) {
        long before = std::ftell(stdin);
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
        if (got == answer::not_a_number && std::ftell(stdin) <= before) std::abort(); // no progress
    }
    return 0;
}
