// PC_KEYS: keys typed by a script instead of a person.
//
// The script is comma-separated steps KEY or KEY@N. N counts the keyboard tests that find no
// key before this key arrives, counted from the previous scripted key; a blocking key wait
// takes the next scripted key at once.
#pragma once
#include "pc/key_codes.h"

#include <cstdint>
#include <string>
#include <vector>

struct key_step {
    uint16_t key;
    uint32_t misses; // keyboard tests that find no key before it arrives
    bool operator==(const key_step&) const = default;
};

// Parses a script. On success fills steps and returns true; otherwise returns false with a
// message naming the bad step in error ("step 2 \"f1\": unknown key ...").
bool key_script_parse(const std::string& text, std::vector<key_step>& steps, std::string& error);

// The script of this run (PC_KEYS, parsed by keyboard_setup).
struct key_script_state {
    std::vector<key_step> steps;
    size_t next = 0;        // the step still to come
    uint32_t misses = 0;    // keyboard tests that found no key since the previous scripted key
};
extern key_script_state key_script;

// Reads PC_KEYS; a malformed script ends the program through machine_setting_error.
void key_script_setup();
// True when the script has no step left.
bool key_script_used_up();
// A keyboard test found no key in the other sources: returns the scripted key that arrives
// now, or -1 when this test finds nothing (and is counted).
int key_script_test();
// A blocking wait: the next scripted key at once, or -1 when the script is used up.
int key_script_take();
