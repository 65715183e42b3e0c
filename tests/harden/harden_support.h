// What only the fault tests need: whether a file can be made unreadable here, and a sound
// server of their own.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"

// Why a test that needs a file to be unreadable cannot run here, or "" when it can: as root the
// program is started as nobody (program_run::as_nobody), which needs that user and a program and
// folder it may reach; otherwise the test's own user must be refused by the permission bits.
// Makes folder reachable for nobody.
std::string unreadable_skip_reason(const scratch_folder& folder, const std::string& program);

// A private sound server (PulseAudio) with a null sink, for the length of a test.
class sound_server {
  public:
    sound_server(); // check running() afterwards
    ~sound_server();
    bool running() const { return pid_ > 0; }
    const std::string& why_not() const { return why_not_; }
    // The settings a program needs to reach it.
    std::vector<std::pair<std::string, std::string>> env() const;

  private:
    scratch_folder folder_;
    int pid_ = -1;
    std::string why_not_;
};
