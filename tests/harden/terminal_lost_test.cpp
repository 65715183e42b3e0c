// The operator's terminal lost at a question, under tmux as a user meets it: the session
// killed while the program waits for an answer, with the hang-up signal ignored (nohup, a
// shell's trap) or never sent (a program in a session of its own, with no controlling
// terminal). The program must notice that the terminal is gone and end, with one line and
// status 1, instead of polling a dead terminal for ever.
#include "program_run.h"
#include "run_folder.h"
#include "x_server.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace {
using clock_type = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30); // a bound for failures, not a pace

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A tmux server of the test's own (a private socket), with one session running a script.
class tmux_session {
  public:
    explicit tmux_session(const std::string& name) : socket_(name) {}
    ~tmux_session() { kill_server(); }
    bool start(const std::string& command) {
        return tmux("-f /dev/null new-session -d -s s -x 120 -y 40 '" + command + "'") == 0;
    }
    std::string screen() {
        return shell_output("tmux -L " + socket_ + " capture-pane -p -t s 2>/dev/null");
    }
    bool wait_for(const std::string& text) {
        auto until = clock_type::now() + patience;
        while (screen().find(text) == std::string::npos) {
            if (clock_type::now() > until) return false;
            usleep(50000);
        }
        return true;
    }
    void send_keys(const std::string& keys) { tmux("send-keys -t s " + keys); }
    void kill_server() {
        if (!killed_) tmux("kill-server");
        killed_ = true;
    }

  private:
    int tmux(const std::string& arguments) {
        return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string socket_;
    bool killed_ = false;
};

// Stops whatever the script started and still runs (the program, when it did not end).
void stop_children(const std::string& pid_file) {
    std::string shell = read_text(pid_file);
    if (shell.empty()) return;
    int pid = std::stoi(shell);
    std::istringstream children(read_text("/proc/" + std::to_string(pid) + "/task/" +
                                          std::to_string(pid) + "/children"));
    for (int child; children >> child;) kill(child, SIGKILL);
}
} // namespace

namespace {
// The script a session runs: the program in folder with display, its status and its standard
// error left in files there.
void write_script(const scratch_folder& folder, const std::string& program,
                  const std::string& display, const std::string& x_display) {
    write_file(folder / "run.sh",
               "unset PC_KEYS PC_SNAPSHOTS PC_CONSOLE DSPBOARD DSPBOARD_INPUT "
               "WAYLAND_DISPLAY SDL_VIDEODRIVER\n"
               "echo $$ > pid\n"
               "DISPLAY=" + x_display + " PC_DISPLAY=" + display +
                   " DSPBOARD_PACE=fast " + built_program(program) + " 2>err\n"
               "echo $? > status\n");
}

// After the session is gone: the program has ended with status 1 and one line that says so.
void expect_ended_with_one_line(const scratch_folder& folder, const std::string& program) {
    auto until = clock_type::now() + std::chrono::seconds(10);
    while (read_text(folder / "status").empty() && clock_type::now() < until) usleep(20000);
    std::string status = read_text(folder / "status");
    if (status.empty()) {
        stop_children(folder / "pid");
        ADD_FAILURE() << "still running after its terminal was lost";
        return;
    }
    EXPECT_EQ(status, "1\n");
    std::string err = read_text(folder / "err");
    EXPECT_NE(err.find(program + ": the terminal"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

const struct way {
    const char* name;
    const char* prefix; // before the script: how the session's end reaches the program
} ways[] = {{"hang-up ignored", "trap \"\" HUP; sh"}, {"no controlling terminal", "setsid -w sh"}};
} // namespace

// avgspec waiting for a key before its reference, the keys read from the terminal (no window).
TEST(TerminalLost, AtAKeyWaitTheRunEndsWithOneLine) {
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "avgspec");
        write_script(folder, "avgspec", "none", "");
        tmux_session session("vornal-lost-keys-" + std::to_string(getpid()));
        ASSERT_TRUE(session.start("cd " + folder.path() + " && " + w.prefix + " run.sh"));
        ASSERT_TRUE(session.wait_for("sample rate in Hz")) << session.screen();
        session.send_keys("5000 Enter");
        ASSERT_TRUE(session.wait_for("reference spectrum?")) << session.screen();
        session.send_keys("2 Enter");
        ASSERT_TRUE(session.wait_for("Hit any character when ready")) << session.screen();
        usleep(200000);
        session.kill_server();
        expect_ended_with_one_line(folder, "avgspec");
    }
}

TEST(TerminalLost, AtAQuestionTheRunEndsWithOneLine) {
    x_server server; // for the window's case; without one only the terminal's are run
    for (const char* program : {"vornal", "avgspec"})
        for (const char* display : {"terminal", "window"})
            for (const way& w : ways) {
                SCOPED_TRACE(std::string(program) + ", PC_DISPLAY=" + display + ", " + w.name);
                if (std::string(display) == "window" && !server.running()) continue;
                scratch_folder folder;
                prepare_run_folder(folder.path(), program);
                write_script(folder, program, display, server.name());
                tmux_session session("vornal-lost-" + std::to_string(getpid()));
                ASSERT_TRUE(session.start("cd " + folder.path() + " && " + w.prefix + " run.sh"));
                ASSERT_TRUE(session.wait_for(std::string(program) == "vornal" ? "(160-40000)"
                                                                              : "sample rate in Hz"))
                    << session.screen();
                usleep(200000); // into the wait for the answer
                session.kill_server();
                expect_ended_with_one_line(folder, program);
            }
}
