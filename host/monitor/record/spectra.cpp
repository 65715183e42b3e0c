// The spectra file: a header line naming the columns, then for each finished block the
// board's time at its last sample (seconds), the actual sample rate (Hz) and the 256 output
// words as the board writes them into its window.
//
// Each line goes to the file whole as soon as its block is finished, so a run killed at any
// moment leaves every finished line. A write that fails (a full disk) is said once; the file
// is cut back to its last whole line and closed, and the analyser goes on without it.
//
// A FIFO is a live stream, which never holds the machine up: it is opened without waiting,
// each reader gets the header line and then the rows as they come, and a row that the reader
// has no room for (a slow reader), or that comes while there is none, is dropped and counted.
// A line is shorter than the pipe's atomic write, so a row goes in whole or not at all.
#include "monitor/record/spectra.h"

#include "clock/write_all.h"
#include "machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* spectra_variable = "DSPBOARD_SPECTRA";
constexpr int block_words = 256;

int fd = -1;
std::string path;
off_t whole = 0; // bytes of whole lines in the file
std::string header;
// A FIFO: its reader, if any, and the rows it did not get.
bool stream = false;
bool had_reader = false;
uint64_t rows = 0, rows_dropped = 0;

bool ends_with_csv(const char* name) {
    size_t n = std::strlen(name);
    if (n <= 4) return false;
    const char* tail = name + n - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'c' && (tail[2] | 0x20) == 's' &&
           (tail[3] | 0x20) == 'v';
}

bool write_line(const std::string& line) {
    if (!write_all(fd, line.data(), line.size())) return false;
    whole += off_t(line.size());
    return true;
}

void say(const char* format, const char* a) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: ", machine_program_name(), machine_setting_name(spectra_variable));
    std::fprintf(stderr, format, a);
    std::fputc('\n', stderr);
}

// A reader of the FIFO, if one has opened it since.
bool stream_reader() {
    if (fd >= 0) return true;
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false; // ENXIO: no reader yet
    had_reader = true;
    return true;
}

// One line into the FIFO, whole or not at all; false when the reader has gone. SIGPIPE, which
// a write to a FIFO without a reader raises, is held back and taken here: the reader's going
// is no end of the analyser.
bool stream_line(const std::string& line, bool& taken) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    ssize_t n;
    do n = write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec none = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    taken = n == ssize_t(line.size());
    return !(n < 0 && error == EPIPE);
}

void stream_row(const std::string& line) {
    ++rows;
    bool fresh = fd < 0;
    if (!stream_reader()) {
        ++rows_dropped;
        return;
    }
    bool taken = false;
    if ((!fresh || (stream_line(header, taken) && taken)) && stream_line(line, taken)) {
        if (!taken) ++rows_dropped;
        return;
    }
    ++rows_dropped;
    close(fd);
    fd = -1;
    say("the reader of %s went away; the spectra wait for another", path.c_str());
}

void give_up() {
    int error = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: cannot write %s: %s; the spectra file stops here\n",
                 machine_program_name(), machine_setting_name(spectra_variable), path.c_str(), std::strerror(error));
    if (ftruncate(fd, whole) != 0) {
        // What is left is a line cut short at the end, and the lines before it whole.
    }
    close(fd);
    fd = -1;
}
} // namespace

void spectra_setup() {
    const char* setting = std::getenv(spectra_variable);
    if (!setting || !*setting) return;
    if (!ends_with_csv(setting))
        machine_setting_error(spectra_variable, "'%s' is not a .csv file", setting);
    struct stat st;
    if (stat(setting, &st) == 0 && S_ISDIR(st.st_mode))
        machine_setting_error(spectra_variable, "%s is a folder", setting);
    path = setting;
    header = "board_time_s,rate_hz";
    for (int k = 0; k < block_words; ++k) header += ",w" + std::to_string(k);
    header += '\n';
    stream = stat(setting, &st) == 0 && S_ISFIFO(st.st_mode);
    if (stream) {
        had_reader = false;
        rows = rows_dropped = 0;
        if (!stream_reader())
            say("%s is a FIFO with no reader yet: the spectra wait for one, and go to it as "
                "they come", setting);
        else if (bool taken; !stream_line(header, taken) || !taken) {
            close(fd);
            fd = -1;
        }
        return;
    }
    fd = open(setting, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        machine_setting_error(spectra_variable, "cannot write %s: %s", setting,
                              std::strerror(errno));
    whole = 0;
    // A write beyond a file size limit must fail with EFBIG, not end the analyser.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!write_line(header)) give_up();
}

void spectra_block(const uint16_t* words, double board_time_s, double rate) {
    if (fd < 0 && !stream) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", board_time_s, rate);
    std::string line = text;
    line.reserve(size_t(block_words) * 6 + 32);
    for (int k = 0; k < block_words; ++k) {
        line += ',';
        line += std::to_string(words[k]);
    }
    line += '\n';
    if (stream) stream_row(line);
    else if (!write_line(line)) give_up();
}

void spectra_end() {
    if (stream && rows_dropped > 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: %llu of %llu rows dropped: %s\n", machine_program_name(),
                     machine_setting_name(spectra_variable), (unsigned long long)rows_dropped,
                     (unsigned long long)rows,
                     had_reader ? "the reader did not take them" : "no reader opened the FIFO");
    }
    stream = false;
    if (fd < 0) return;
    close(fd);
    fd = -1;
}
