#include "board_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "avg_state.h"
#include "program_flow.h"
#include "pc/bus.h"
#include "pc/child.h"
#include "machine.h"
#include "machine_start.h"

namespace {

std::string program_path = "avgspec";
// What became of the last loader run, for the message when the board never answers:
// -2 not run yet, -1 could not be started (or was stopped for hanging), otherwise its exit
// status.
int loader_result = -2;
int loader_signal = 0; // the signal that ended it, 0 when it ended by itself

[[noreturn]] void board_never_answered(double seconds) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "\n%s: the DSP board at port %Xh finished no spectrum within %.1f s: no "
                 "processor program is running on it, or no board answers there.\n",
                 machine_program_name(), unsigned(avg_state.iobase), seconds);
    const char* loader = machine_loader_path();
    if (loader_result == -1)
        std::fprintf(stderr, "%s: the loader %s could not be started, or was stopped.\n",
                     machine_program_name(), loader);
    else if (loader_signal > 0)
        std::fprintf(stderr, "%s: the loader %s was killed by signal %d.\n",
                     machine_program_name(), loader, loader_signal);
    else if (loader_result > 0)
        std::fprintf(stderr, "%s: the loader %s ended with status %d.\n",
                     machine_program_name(), loader, loader_result);
    end_program(1);
}

// The program file must be in the current folder; a run started elsewhere is told so at
// once rather than after the wait for a board that nothing has loaded.
[[noreturn]] void run_folder_lacks(const char* what, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s: cannot %s: %s.\n", machine_program_name(), what,
                 std::strerror(error));
    std::error_code ignored;
    std::string here = std::filesystem::current_path(ignored).string();
    std::fprintf(stderr, "%s: run it in a folder holding ffthy, such as the run folder that "
                         "make run prepares (the current folder is %s).\n",
                 machine_program_name(), here.c_str());
    end_program(1);
}

// The loader is the one installed with avgspec: a current folder's intel is never run, as it
// may be anyone's.
[[noreturn]] void loader_missing(const char* loader, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s: cannot start the loader %s: %s.\n", machine_program_name(),
                 *loader ? loader : "intel", std::strerror(error));
    std::fprintf(stderr, "%s: the loader comes with avgspec: beside it in a build, in "
                         "libexec/vornal/ when installed.\n",
                 machine_program_name());
    end_program(1);
}
// 0 when path is a file that may be used as access_mode says, else why not (an errno value).
int file_unusable(const char* path, int access_mode) {
    struct stat st;
    if (stat(path, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (access(path, access_mode) != 0) return errno;
    return 0;
}

void check_run_folder() {
    const char* loader = machine_loader_path();
    if (int error = *loader ? file_unusable(loader, X_OK) : ENOENT) loader_missing(loader, error);
    if (int error = file_unusable("ffthy", R_OK)) run_folder_lacks("read the program file ffthy", error);
}

// Polls the status port for 58h. The bound is far above one acquisition at the rate now
// set, so only a board without a running program reaches it.
void wait_for_ready() {
    const uint16_t status_port = avg_state.iobase;
    if (inp(status_port) == board_ready_status) return;
    const double limit = board_wait_limit();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(limit);
    for (uint32_t polls = 1;; polls++) {
        if (inp(status_port) == board_ready_status) return;
        if ((polls & 1023) == 0) {
            machine_poll();
            if (std::chrono::steady_clock::now() >= deadline) board_never_answered(limit);
            // A board that is slow to answer is waited for without burning a core.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

} // namespace

void start_strobe() { (void)inp(avg_state.start_port); }
void stop_strobe() { (void)inp(avg_state.stop_port); }

int32_t timer_divisor(float r) {
    double q = double(timer_input_frequency) / double(r);
    if (!(q < 65535.0)) return 65535;
    int32_t divisor = int32_t(q);
    if (divisor < 2) divisor = 2;
    return divisor;
}

void program_timer(int32_t divisor, double input_frequency, float& rate) {
    const uint8_t low = uint8_t(divisor & 0xFF);
    const uint8_t high = uint8_t((divisor >> 8) & 0xFF);
    outp(avg_state.control_port, 0x34); // counter 0: low then high byte, mode 2, binary
    outp(avg_state.counter0_port, low);
    outp(avg_state.counter0_port, high);
    outp(avg_state.control_port, 0xB4); // counter 2, the same
    outp(avg_state.counter2_port, low);
    outp(avg_state.counter2_port, high);
    rate = float(input_frequency / divisor);
}

void set_loader_program_path(const char* path) { program_path = path ? path : "avgspec"; }

std::vector<std::string> loader_command_line(const char* path) {
    char window[8], ports[8];
    std::snprintf(window, sizeof window, "%x", unsigned(avg_state.membase));
    std::snprintf(ports, sizeof ports, "%x", unsigned(avg_state.iobase));
    return {path, "ffthy", window, ports, "0"};
}

void start_loader() {
    std::vector<std::string> words = loader_command_line(program_path.c_str());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    loader_result = run_child_program(machine_loader_path(), argv.data());
    loader_signal = child_end_signal;
}

void board_start_up() {
    stop_strobe();
    // Checked only while nothing has been loaded: on a restart (F4) the board still holds its
    // program, and the loader's outcome is ignored there as it always is.
    static bool loaded_once = false;
    if (!loaded_once) check_run_folder();
    start_loader();
    loaded_once = true;
    start_strobe();
    wait_for_ready();
    stop_strobe(); // the spectrum the board has finished is not read
}

void fetch_raw_spectrum() {
    wait_for_ready();
    stop_strobe();
    uint16_t words[256];
    far_read_words(make_far(avg_state.membase, 1024), words, 256);
    for (int k = 0; k < 256; k++) avg_state.raw_spectrum[k] = int16_t(words[k]);
    start_strobe();
}

double board_wait_limit() {
    double rate = avg_state.rate > 1.0f ? double(avg_state.rate) : 95.0;
    return 5.0 + 4.0 * 512.0 / rate;
}
