// The spectra file: a header line naming the columns, then for each finished block the
// board's time at its last sample (seconds), the actual sample rate (Hz) and the 256 output
// words as the board writes them into its window.
//
// Each line goes to the file whole as soon as its block is finished, so a run killed at any
// moment leaves every finished line. A write that fails (a full disk) is said once; the file
// is cut back to its last whole line and closed, and the analyser goes on without it.
#include "monitor/record/spectra.h"

#include "clock/write_all.h"
#include "machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* spectra_variable = "DSPBOARD_SPECTRA";
constexpr int block_words = 256;

int fd = -1;
std::string path;
off_t whole = 0; // bytes of whole lines in the file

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
    fd = open(setting, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        machine_setting_error(spectra_variable, "cannot write %s: %s", setting,
                              std::strerror(errno));
    path = setting;
    whole = 0;
    // A write beyond a file size limit must fail with EFBIG, not end the analyser.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string header = "board_time_s,rate_hz";
    for (int k = 0; k < block_words; ++k) header += ",w" + std::to_string(k);
    header += '\n';
    if (!write_line(header)) give_up();
}

void spectra_block(const uint16_t* words, double board_time_s, double rate) {
    if (fd < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f,%.6f", board_time_s, rate);
    std::string line = text;
    line.reserve(size_t(block_words) * 6 + 32);
    for (int k = 0; k < block_words; ++k) {
        line += ',';
        line += std::to_string(words[k]);
    }
    line += '\n';
    if (!write_line(line)) give_up();
}

void spectra_end() {
    if (fd < 0) return;
    close(fd);
    fd = -1;
}
