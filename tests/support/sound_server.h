// A private sound server for the capture tests: PulseAudio, or PipeWire with its session
// manager and its PulseAudio service. Each lives in a folder of its own (runtime folder,
// socket, home), with a null sink "vsink" whose monitor the board captures, and is ended with
// all its processes when the record goes, whatever the test did.
#pragma once
#include "run_folder.h"

#include <string>
#include <sys/types.h>
#include <vector>

enum class server_kind { pulseaudio, pipewire };

struct sound_server {
    server_kind kind = server_kind::pulseaudio;
    scratch_folder scratch; // kept when the test fails, for the server's log
    std::string folder;
    std::vector<pid_t> processes; // the server's, each in a process group of its own
    pid_t player = -1;            // the tone played into the sink

    ~sound_server();
    // Why it cannot run here (a program missing), or empty.
    std::string unavailable() const;
    // Starts the server (in a fresh folder the first time, the same one after a stop) with
    // the null sink at rate and channels, and sets PULSE_SERVER and its friends in this
    // process's environment. False when it does not answer within five seconds.
    bool start(int rate = 48000, int channels = 1);
    // Plays a sine of freq Hz at half scale into the sink, for seconds.
    bool play_tone(double freq, int seconds);
    void stop_tone();
    void stop(bool hard = false); // SIGKILL when hard, as a crash does
    // Waits (at most the seconds given) until a program records from the server; true then.
    bool wait_for_recording(int seconds);
    std::string log() const;
    int rate = 48000, channels = 1;
};

const char* server_name(server_kind kind);
