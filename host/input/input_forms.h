// The forms of the board's input (DSPBOARD_INPUT, --input) in one table, which --list-inputs,
// the help, the message for a setting that is none of them and the check of the manual pages
// all read. A new form is one row of input_forms (input_forms.cpp).
#pragma once
#include <cstdio>
#include <string>

struct input_form {
    const char* form;       // as it is typed, its fields in capitals: "tone:FREQ[:AMPL]"
    const char* what;       // what it is, as --list-inputs says it
    bool generator = false; // summed with the other generators by '+'
    bool example = false;   // a case of the form above it: listed, but no form of its own
};

extern const input_form input_forms[];
extern const int input_form_count;

// The forms in one run of text, "demo, tone:FREQ[:AMPL], ... or raw:...", the last two joined
// by last_join (", " or " or "); mark_sums notes after the generators that they are summed.
std::string input_forms_in_short(const char* last_join, bool mark_sums);
// The generators' names, "tone, noise and sweep".
std::string input_generator_names();

// Prints text from column at on, broken at spaces before width columns, the lines after the
// first indented by indent; ends the line.
void print_wrapped(std::FILE* out, const std::string& text, int at, int indent, int width = 80);
