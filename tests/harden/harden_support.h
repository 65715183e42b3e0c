// Running the built programs as a user would meet them: in a scratch folder, with answers or
// with standard input closed, under a file size limit, as an unprivileged user.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "run_folder.h"

inline std::string program_path(const std::string& name) { return built_program(name); }
inline std::string firmware_path(const std::string& name) { return generated_image(name); }
inline void prepare_vornal_folder(const scratch_folder& folder) {
    prepare_run_folder(folder.path(), "vornal");
}
inline void prepare_avgspec_folder(const scratch_folder& folder) {
    prepare_run_folder(folder.path(), "avgspec");
}

// Runs the program in folder, without a controlling terminal, and waits for it (bounded).
using run_spec = program_run;
using run_result = program_result;
inline run_result run_program(const std::string& folder, const run_spec& how) {
    return run_built_program(folder, how);
}

// Why a test that needs a file to be unreadable cannot run here, or "" when it can: as root the
// program is started as nobody (run_spec::as_nobody), which needs that user and a program and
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
