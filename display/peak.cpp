// The peak readout: the largest word and the frequency of its line.
#include "control/analyser_state.h"
#include "display/display_loop.h"
#include "ega/text.h"

// The first of equal maxima wins. When no value exceeds -32767 (every value -32768 or
// -32767) the peak stays at line 0, 0 Hz.
double show_peak(const int16_t* values, int16_t count) {
    int16_t best = -32767;
    int16_t index = 0;
    for (int16_t i = 0; i < count; i++) {
        if (values[i] > best) {
            best = values[i];
            index = i;
        }
    }
    set_text_cursor(300, 32, 2, 0);
    gprintf("%05d", best);
    return index * analyser_state.resolution;
}
