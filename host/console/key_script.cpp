/*
 * Turns the PC_KEYS text into a list of steps and hands their keys out one at a time.
 * key_script_parse cuts the text at commas and checks each step through parse_key and parse_count;
 * key_script_setup puts the result into the global key_script. From then on key_script_test and
 * key_script_take share one position and one miss counter, so keyboard tests and blocking waits
 * draw on the same sequence. Setup comes before either, as it resets both.
 */
#include "console/key_script.h"

#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

key_script_state key_script;

namespace {
struct key_name {
    const char* name;
    uint16_t key;
};
constexpr key_name key_names[] = {
    {"space", ' '},
    {"comma", ','},
    {"enter", 13},
    {"esc", 27},
    {"F1", key_f1},
    {"F2", key_f1 + 1},
    {"F3", key_f1 + 2},
    {"F4", key_f1 + 3},
    {"F5", key_f1 + 4},
    {"F6", key_f1 + 5},
    {"F7", key_f1 + 6},
    {"F8", key_f1 + 7},
    {"F9", key_f1 + 8},
    {"F10", key_f1 + 9},
    {"up", key_up},
    {"down", key_down},
    {"left", key_left},
    {"right", key_right},
    {"pgup", key_pgup},
    {"pgdn", key_pgdn},
    {"home", key_home},
    {"end", key_end},
    {"ctrl-c", key_interrupt},
};

constexpr const char* key_list = "a key is one printable character or one of space, comma, "
                                 "enter, esc, F1-F10, up, down, left, right, pgup, pgdn, "
                                 "home, end, ctrl-c (names in any case)";

// One printable character that is not the step separator (itself, case kept), or a name in
// any case: Up, PgUp and Enter as the key tables spell them, up, pgup and enter alike.
bool parse_key(const std::string& text, uint16_t& key) {
    // A single byte is decided here and never reaches the table, so a space can only be written by
    // its name.
    if (text.size() == 1) {
        unsigned char c = static_cast<unsigned char>(text[0]);
        if (c > ' ' && c < 0x7F) { // ',' cannot reach here: it separates steps
            key = c;
            return true;
        }
        return false;
    }
    for (const key_name& n : key_names)
        if (strcasecmp(text.c_str(), n.name) == 0) {
            key = n.key;
            return true;
        }
    return false;
}

// Digits only: an empty text, a sign or a blank is refused. Ten characters are enough for
// 4294967295 and keep the sum far from 64-bit overflow, so 4294967296 is caught by the range check
// instead of wrapping to 0.
bool parse_count(const std::string& text, uint32_t& count) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > UINT32_MAX) return false;
    count = uint32_t(value);
    return true;
}

// Control characters in a bad step are shown as \xNN so the message stays on one line.
std::string shown(const std::string& step) {
    std::string out;
    // Unsigned, so that a byte such as 0xE9 compares as 233 and prints as \xE9, not as a
    // sign-extended negative number.
    for (unsigned char c : step) {
        if (c < ' ' || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}
} // namespace

bool key_script_parse(const std::string& text, std::vector<key_step>& steps,
                      std::string& error) {
    steps.clear();
    if (text.empty()) return true; // no keys at all, as if unset
    size_t start = 0;
    for (int number = 1;; ++number) {
        size_t comma = text.find(',', start);
        std::string step = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start);
        // Drops the steps gathered so far, so a failed parse leaves steps empty, and returns the
        // false that the caller passes on.
        auto fail = [&](const char* what) {
            error = "step " + std::to_string(number) + " \"" + shown(step) + "\": " + what;
            steps.clear();
            return false;
        };
        // A trailing comma ends here too: "a," gives an empty step 2.
        if (step.empty()) return fail("empty step (steps are KEY or KEY@N, separated by commas)");
        key_step s{0, 0};
        // "@" alone is the key @; otherwise the last @ after the first character starts N.
        size_t at = step.size() > 1 ? step.rfind('@') : std::string::npos;
        // "@@5" has its last @ at 1, so it is the key @ with count 5. "@5" has it at 0 with no key
        // before it, so the whole text is looked up as a key and refused.
        if (at == 0) at = std::string::npos;
        std::string key_text = at == std::string::npos ? step : step.substr(0, at);
        if (!parse_key(key_text, s.key)) {
            std::string what = "unknown key \"" + shown(key_text) + "\" (" + key_list + ")";
            return fail(what.c_str());
        }
        if (at != std::string::npos && !parse_count(step.substr(at + 1), s.misses))
            return fail("the count after @ must be a whole number from 0 to 4294967295");
        steps.push_back(s);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

void key_script_setup() {
    key_script = key_script_state{};
    const char* text = std::getenv("PC_KEYS");
    if (!text) return;
    std::string error;
    if (!key_script_parse(text, key_script.steps, error))
        machine_setting_error("PC_KEYS", "%s", error.c_str());
}

bool key_script_used_up() { return key_script.next >= key_script.steps.size(); }

// With up@2 the first two tests return -1 and the third returns up; the counter then starts again
// from 0 for the next step.
int key_script_test() {
    if (key_script_used_up()) return -1;
    const key_step& step = key_script.steps[key_script.next];
    if (key_script.misses < step.misses) {
        ++key_script.misses;
        return -1;
    }
    ++key_script.next;
    key_script.misses = 0;
    return step.key;
}

// Ignores what is left of the step's count: up@5 after three empty tests comes at once, and the
// reset keeps those three from counting towards the following step.
int key_script_take() {
    if (key_script_used_up()) return -1;
    key_script.misses = 0;
    return key_script.steps[key_script.next++].key;
}
