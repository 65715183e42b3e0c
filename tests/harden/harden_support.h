// Running the built programs as a user would meet them: in a scratch folder, with answers or
// with standard input closed, under a file size limit, as an unprivileged user.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh folder under /tmp, removed with everything in it at the end of its scope.
class scratch_folder {
  public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
void copy_file(const std::string& from, const std::string& to);

std::string program_path(const std::string& name);  // a built program
std::string firmware_path(const std::string& name); // a generated program image

// vornal's run folder: board.def (d000, 300, 25e6) and fft512.hex. avgspec's: intel and ffthy.
void prepare_vornal_folder(const scratch_folder& folder);
void prepare_avgspec_folder(const scratch_folder& folder);

struct run_spec {
    std::string program = {};         // program_path(...)
    std::vector<std::string> args = {}; // after argument 0, which is the program's path
    std::optional<std::string> input = {}; // standard input; none: standard input closed
    // On top of PC_DISPLAY=none and DSPBOARD_PACE=fast; the caller's PC_* and DSPBOARD*
    // settings and DISPLAY are not passed on.
    std::vector<std::pair<std::string, std::string>> env = {};
    long file_size_limit = -1; // RLIMIT_FSIZE in bytes (writes beyond it fail: SIGXFSZ ignored)
    bool as_nobody = false;    // started as the user nobody (when the tests run as root)
    int timeout_seconds = 120;
};

struct run_result {
    int status = -1; // exit status; -1 when it ended by a signal or was stopped
    int signal = 0;  // the signal that ended it
    bool timed_out = false;
    std::string out, err;
};

// Runs spec.program in folder, without a controlling terminal, and waits for it (bounded).
run_result run_program(const std::string& folder, const run_spec& spec);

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
