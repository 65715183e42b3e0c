// Silence, until the host puts its input in place.
#include "board/board_input.h"

namespace {
// Every callback gets a default here, so the board calls through the record without null tests;
// being ready and known ahead, silence can be staged at the start strobe.
void no_setting(const char*) {}
void nothing() {}
void begins(double, int64_t) {}
bool always(bool) { return true; }
bool known() { return true; }
void silence(double, double, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
}
} // namespace

board_input_source board_input = {
    .configure = no_setting,
    .open = nothing,
    .close = nothing,
    .begin = begins,
    .ready = always,
    .known_ahead = known,
    .read = silence,
    .note_late = nothing,
    .report = nothing,
};
