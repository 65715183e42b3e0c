// Runs the built vornal in a scratch folder with answers on standard input.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"

// Runs vornal in folder with answers as standard input, no window, the board at fast pace on
// a tone, and settings given in env (NAME, value) added or replaced. A run that has not ended
// after a minute is killed (status -1).
child_result run_vornal(const std::string& folder, const std::string& answers,
                        const std::vector<std::pair<std::string, std::string>>& env = {});

// The exit status of a run, with its standard error, for messages in test failures.
std::string describe(const child_result& result);

// The texts of the dialogue.
std::string real_prompt(const char* prompt, double value);
std::string int_prompt(const char* prompt, long long value);
std::string actual_rate_line(double actual_sample_rate);

extern const char* const rate_question;
extern const char* const log_question;
extern const char* const shift_question;
extern const char* const grid_question;
extern const std::string banner;
extern const std::string ctrl_c_line;
extern const std::string loaded_line;
