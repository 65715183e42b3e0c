/*
 * Runs the built vornal on the given answers, hands the outcome back as a child_result, and builds
 * the texts of its dialogue. The question constants are bare; real_prompt and int_prompt add the
 * padding and the default value around them.
 */
#include "vornal_run.h"

#include "program_run.h"

#include <cstdio>

const char* const rate_question = "enter sample rate in Hz (160-40000)";
const char* const log_question = "log display (1/0)";
const char* const shift_question = "enter shift count (0-7)";
const char* const grid_question = "enter grid spacing in Hertz";
const std::string banner = "\nvornal 18 August 1987\n";
const std::string ctrl_c_line = "\npress Ctrl C to exit to dos ...\n";
const std::string loaded_line = "\ntms320 loaded ...\n";

std::string real_prompt(const char* prompt, double value) {
    char text[200];
    // The question is right-aligned in 40 columns and the value in 12, so 5000 is printed as
    // 5000.00000 after two blanks.
    std::snprintf(text, sizeof text, "\n%40s {%12.5f}  : ", prompt, value);
    return text;
}

std::string int_prompt(const char* prompt, long long value) {
    char text[200];
    std::snprintf(text, sizeof text, "\n%40s {%12lld}  : ", prompt, value);
    return text;
}

std::string actual_rate_line(double rate) {
    char text[200];
    // Resolution is the rate over 512: 5000 Hz gives 9.765625, printed as 9.766.
    std::snprintf(text, sizeof text, "\nactual sample rate will be %f Hz, resolution %.3f Hz\n",
                  rate, rate / 512.0);
    return text;
}

child_result run_vornal(const std::string& folder, const std::string& answers,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    program_run how;
    how.program = built_program("vornal");
    how.argument0 = "vornal";
    how.input = answers;
    how.env = {{"DSPBOARD_INPUT", "tone:1000:0.5"}};
    how.env.insert(how.env.end(), env.begin(), env.end());
    how.timeout_seconds = 60;
    program_result run = run_built_program(folder, how);
    // Filled by position, so the order must stay that of child_result's fields.
    return {run.status, run.out, run.err};
}

std::string describe(const child_result& result) {
    return "status " + std::to_string(result.status) + ", standard error: " + result.err;
}
