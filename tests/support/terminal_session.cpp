#include "terminal_session.h"

#include "program_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

on_terminal::~on_terminal() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool on_terminal::start(const std::string& folder, const terminal_run& how) {
    std::vector<std::string> env_text = test_environment(how.env);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text = {how.program};
    arg_text.insert(arg_text.end(), how.args.begin(), how.args.end());
    std::vector<char*> argv;
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int slave = -1;
    winsize size = how.size;
    if (openpty(&master_, &slave, nullptr, nullptr, how.size.ws_row ? &size : nullptr) != 0)
        return false;
    // Neither side goes to another program the test process starts (an X server, a run in a
    // thread): the terminal must end when this program's side of it does.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    bool ok = tcgetattr(slave, &start_modes_) == 0;
    if (ok) child_ = fork();
    if (child_ == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (chdir(folder.c_str()) != 0) _exit(126);
        // As in a fresh terminal session, whatever the test runner ignores.
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
        execve(how.program.c_str(), argv.data(), env.data());
        _exit(127);
    }
    // The test keeps no slave side open: once the program (and whatever it started) has
    // closed the terminal, reading it ends with EIO after the last byte written.
    close(slave);
    return ok && child_ > 0;
}

void on_terminal::drain(int timeout_ms) {
    if (master_ < 0) {
        usleep(unsigned(timeout_ms) * 1000);
        return;
    }
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, size_t(n));
    else usleep(unsigned(timeout_ms) * 1000); // the program's side is closed: EIO
}

bool on_terminal::wait_for(const std::string& text, size_t from) {
    auto until = session_clock::now() + session_patience;
    while (output_.find(text, from) == std::string::npos) {
        if (session_clock::now() > until || master_ < 0) return false;
        drain(100);
    }
    return true;
}

void on_terminal::type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

void on_terminal::let_run(int milliseconds) {
    auto until = session_clock::now() + std::chrono::milliseconds(milliseconds);
    while (session_clock::now() < until) drain(10);
}

// The master side reads and sets the modes of the terminal it drives (the slave side's).
bool on_terminal::wait_key_modes(bool keys) {
    auto until = session_clock::now() + session_patience;
    for (;;) {
        termios t;
        if (tcgetattr(master_, &t) != 0) return false;
        if ((!(t.c_lflag & ICANON) && !(t.c_lflag & ECHO)) == keys) return true;
        if (session_clock::now() > until) return false;
        drain(10);
    }
}

void on_terminal::hang_up() {
    close(master_);
    master_ = -1;
}

void on_terminal::send(int signal) { kill(child_, signal); }

void on_terminal::read_to_the_end() {
    auto until = session_clock::now() + session_patience;
    while (master_ >= 0 && session_clock::now() < until) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue; // something the program started still holds it
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return; // EIO: every slave side closed, nothing left unread
        output_.append(buffer, size_t(n));
    }
}

int on_terminal::end_status() {
    auto until = session_clock::now() + session_patience;
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) {
        if (session_clock::now() > until) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
            child_ = -1;
            return -1;
        }
        drain(10);
    }
    child_ = -1;
    // What it wrote just before it ended may not have been read yet: a poll that timed out
    // just before its last line, then its exit seen.
    read_to_the_end();
    return status;
}

void on_terminal::expect_modes_as_at_start() const {
    termios t;
    ASSERT_EQ(tcgetattr(master_, &t), 0);
    EXPECT_EQ(t.c_lflag, start_modes_.c_lflag) << "local modes";
    EXPECT_EQ(t.c_iflag, start_modes_.c_iflag) << "input modes";
    EXPECT_EQ(t.c_oflag, start_modes_.c_oflag) << "output modes";
    EXPECT_EQ(t.c_cc[VMIN], start_modes_.c_cc[VMIN]);
    EXPECT_EQ(t.c_cc[VTIME], start_modes_.c_cc[VTIME]);
}
