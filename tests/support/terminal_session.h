// A built program on a pseudo-terminal of its own, as on the operator's terminal: the test
// types at it, reads what it shows, looks at the terminal's modes and waits for its end.
#pragma once
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

using session_clock = std::chrono::steady_clock;
constexpr auto session_patience = std::chrono::seconds(30); // a bound for failures, not a pace

struct terminal_run {
    std::string program = {};           // path of the program (built_program(...))
    std::vector<std::string> args = {}; // after argument 0, the program's path
    std::vector<std::pair<std::string, std::string>> env = {}; // see test_environment
    winsize size = {};                  // rows, columns (and pixels); zero: as openpty leaves it
};

class on_terminal {
  public:
    on_terminal() = default;
    on_terminal(const on_terminal&) = delete;
    on_terminal& operator=(const on_terminal&) = delete;
    ~on_terminal(); // a program still running is killed

    // Starts the program in folder as the leader of a session whose controlling terminal is
    // the pseudo-terminal (standard input, output and error), with the signals a test runner
    // may ignore back at their defaults.
    bool start(const std::string& folder, const terminal_run& how);

    // Reads the program's output until text appears after from (false after the bound).
    bool wait_for(const std::string& text, size_t from = 0);
    void type(const std::string& bytes);
    // Keeps reading for a while: a display run's passes show as output.
    void let_run(int milliseconds);
    // Waits until the program has the terminal in its key modes (no line editing, no echo),
    // or, with keys false, back in line modes; false after the bound.
    bool wait_key_modes(bool keys = true);
    // The terminal goes away: its master side is closed.
    void hang_up();
    void send(int signal);

    // The wait status once the program has ended and everything it wrote has been read, or
    // -1 when it did not end within the bound (it is killed then).
    int end_status();

    void expect_modes_as_at_start() const;
    const std::string& output() const { return output_; }

  private:
    void drain(int timeout_ms);
    void read_to_the_end();

    int master_ = -1;
    pid_t child_ = -1;
    termios start_modes_{};
    std::string output_;
};
