// The host's keys F11 and F12, on the machine's thread (the window's events and the terminal's
// keys are taken at its poll points), so the screen is read as the other monitors read it.
// Both files are numbered in the snapshot folder, else the folder the program was started in.
#include "monitor/record/monitor_keys.h"

#include "monitor/record/recorder.h"
#include "monitor/record/snapshot.h"
#include "machine.h"

#include <cstdio>
#include <string>

void monitor_key_snapshot() {
    std::string path, why;
    if (snapshot_take_now(recorder_numbered_path("screen", "png"), path, why)) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: F11: cannot write %s: %s\n", machine_program_name(), path.c_str(),
                 why.c_str());
}

void monitor_key_record() { recorder_toggle(); }
