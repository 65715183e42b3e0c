// The folders end-to-end tests run programs in: a fresh scratch folder per test, filled as a
// user's folder is before the program starts.
#pragma once
#include <string>

// A fresh folder under the temporary folder; at the end of its scope it is removed with
// everything in it, unless the test has failed: then it is kept, and named on standard error,
// for a look at what the program left.
class scratch_folder {
  public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Makes it the working folder until its end, for code run inside the test program.
    void enter();

  private:
    std::string path_;
    std::string previous_; // the working folder before enter(); empty when not entered
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path); // "" when it cannot be read
void copy_file(const std::string& from, const std::string& to); // replaces to

// vornal's board.def for the board as the machine models it by default.
extern const std::string usual_board_def; // "d000\n300\n25e6\n": window, port, clock

// Puts what program finds beside it when a user starts it into folder: for "vornal" its
// board.def (with the text given) and the generated fft512.hex; for "avgspec" the built
// loader intel and the generated ffthy. Files already there are replaced.
void prepare_run_folder(const std::string& folder, const std::string& program,
                        const std::string& board_def = usual_board_def);
