// The host's keys F11 and F12, on the machine's thread (the window's events and the terminal's
// keys are taken at its poll points), so the screen is read as the other monitors read it.
// Both files are numbered in the snapshot folder, else the folder the program was started in.
#include "monitor/record/monitor_keys.h"

#include "monitor/record/recorder.h"
#include "monitor/record/snapshot.h"
#include "machine.h"

#include <cstdio>
#include <string>

// Each key says what it did in one line on standard error (which the terminal monitor keeps
// back while it draws, and shows at the end), so the operator knows which file it was.
namespace {
void say(const char* key, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", machine_program_name(), key, what.c_str());
}
} // namespace

void monitor_key_snapshot() {
    std::string path, why;
    if (snapshot_take_now(recorder_numbered_path("screen", "png"), path, why))
        say("F11", "snapshot " + path + " written");
    else
        say("F11", "cannot write " + path + ": " + why);
}

void monitor_key_record() {
    std::string stopping = recorder_recording_path();
    std::string started = recorder_toggle();
    if (!stopping.empty()) say("F12", "recording " + stopping + " stopped");
    else if (!started.empty()) say("F12", "recording into " + started + " (F12 again stops it)");
    // A recording that could not start has said why.
}
