#include "control/program_entry.h"

#include "analyser_state.h"
#include "control/board_definition.h"
#include "control/console.h"
#include "control/dialogue.h"

void program_entry() {
    console_print("\nvornal 18 August 1987\n");
    read_board_definition();
    analyser_state.sample_rate = 5000.0;
    analyser_state.log_display = 0;
    analyser_state.shift_count = 1;
    // The operator ends the program with Ctrl C; the answers running out end it too.
    for (;;) settings_dialogue();
}
