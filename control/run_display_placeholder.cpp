// A stand-in for the live display until it lands: the graphics screen, one key, board stopped.
#include "display/board_access.h"
#include "display/display_loop.h"
#include "ega/ega_hw.h"
#include "pc/keyboard.h"

void run_display() {
    set_video_mode(0x10);
    read_key();
    board_stop();
}
