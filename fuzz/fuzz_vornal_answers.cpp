// vornal's answers: standard input read line by line as the dialogue reads it, each line
// taken as empty or converted as a real, an integer and (as board.def reads it) hexadecimal.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vornal/control/answers.h"
#include "vornal/control/number_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_stdin(data, size);
    auto answer = std::make_unique<char[]>(answer_size); // exactly as large as the dialogue's
    while (read_answer(answer.get())) {
        if (std::strlen(answer.get()) >= size_t(answer_size)) std::abort();
        if (answer_is_empty(answer.get())) continue;
        double real = answer_to_real(answer.get());
        int64_t integer = answer_to_integer(answer.get());
        int64_t hex;
        leading_hex(answer.get(), &hex);
        (void)real;
        (void)integer;
    }
    return 0;
}
