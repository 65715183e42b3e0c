// F11 and F12, the host's own keys in the window and the terminal: F11 writes a snapshot of
// the screen as shown, F12 starts or stops a recording. The PC's keyboard had neither key, so
// the program never sees them.
#pragma once

void monitor_key_snapshot(); // F11
void monitor_key_record();   // F12
