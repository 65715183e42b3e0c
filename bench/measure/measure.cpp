// Measures both analysers as a user runs them and prints one table, a row for each figure
// (measure_rows.cpp holds the rows, measure_runs.cpp the runs they are figured from):
//   - real-time fidelity of vornal at 40000 Hz and 5000 Hz: the execution rate vornal
//     reports over the most the board can deliver (actual sample rate / 512), and the same
//     from the wall clock of a long and a short run;
//   - CPU seconds per wall second of those runs, without a window and with one under a
//     private Xvfb server, with the recorder beside it, and in text mode waiting for an answer;
//   - the terminal as the monitor (tmux panes), and the peer cava in panes of the same sizes;
//   - free-running passes per second in fast pace, also held to two cores;
//   - instructions and allocations per pass under callgrind;
//   - live capture from a private PulseAudio and PipeWire server and from ALSA, the delay
//     from a frame's arrival to its block, and from a tone burst to its bar in the window;
//   - the generator's pace in ten tries and with every core busy, a fast-pace recording,
//     peak resident memory, and the peer cava beside vornal.
//   - the page server with twenty viewers and a stuck one and in a browser (web_measure), a
//     10-minute file rendered to .mp4 on two cores, and capture from a private jackd.
// Usage: measure [ROW...]   (a row's name, or its start up to an "_": only those rows;
//        --list: the rows' names. MEASURE_SECONDS: each long real-time run, default 20;
//        MEASURE_BIN: another build's bin folder; MEASURE_FAST_PASSES, default 200000)
#include "measure_rows.h"
#include "measure_runs.h"

#include "run_folder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
bool selected(const std::string& name, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (const auto& w : wanted)
        if (name == w || name.rfind(w + "_", 0) == 0) return true;
    return false;
}

long setting(const char* name, long usual) {
    const char* v = std::getenv(name);
    if (!v || !*v) return usual;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end || n <= 0) {
        std::fprintf(stderr, "measure: %s=%s is not a positive whole number\n", name, v);
        std::exit(2);
    }
    return n;
}

std::string cpu_model() {
    std::string info = read_file("/proc/cpuinfo");
    size_t at = info.find("model name");
    if (at == std::string::npos) return "an unknown processor";
    at = info.find(": ", at);
    return info.substr(at + 2, info.find('\n', at) - at - 2);
}

void print_table() {
    utsname host;
    uname(&host);
    char day[16];
    std::time_t now = std::time(nullptr);
    std::strftime(day, sizeof day, "%Y-%m-%d", std::gmtime(&now));
    std::string load = read_file("/proc/loadavg");
    load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
    std::printf("\nMeasured speed on %s, %ld cores (%s), %s\n", cpu_model().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), host.release, day);
    std::printf("Input %s; real-time runs of %d s (and %d s) each; fast pace %ld passes.\n",
                tone_input.c_str(), measure.seconds, measure.short_seconds, measure.fast_passes);
    std::printf("Load average at the end (the machine may be shared): %s.\n\n", load.c_str());
    std::printf("| %-64s | %-32s | %-12s |\n", "measurement", "value", "goal");
    std::printf("|%s|%s|%s|\n", std::string(66, '-').c_str(), std::string(34, '-').c_str(),
                std::string(14, '-').c_str());
    std::printf("%s", table_text().c_str());
    std::string costliest = costliest_text();
    if (!costliest.empty()) std::printf("\n%s", costliest.c_str());
}
} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            for (const auto& r : measure_table)
                std::printf("%s\n", r.name);
            return 0;
        }
        if (a == "--help" || a == "-h") {
            std::printf("usage: measure [ROW...]   (a row's name, or its start up to an \"_\"; "
                        "--list names the rows)\n");
            return 0;
        }
        bool known = false;
        for (const auto& r : measure_table)
            known = known || selected(r.name, {a});
        if (!known) {
            std::fprintf(stderr, "measure: no row is named %s (measure --list names them)\n",
                         a.c_str());
            return 2;
        }
        wanted.push_back(a);
    }
    measure.seconds = int(setting("MEASURE_SECONDS", 20));
    measure.fast_passes = setting("MEASURE_FAST_PASSES", 200000);
    const char* bin = std::getenv("MEASURE_BIN");
    measure.bin = bin && *bin ? fs::absolute(bin).string() : VORNAL_BIN_DIR;
    measure.source = VORNAL_SOURCE_DIR;
    if (access("/usr/bin/time", X_OK) != 0) {
        std::fprintf(
            stderr, "measure: /usr/bin/time is missing (scripts/install-deps bench installs it)\n");
        return 1;
    }
    for (const char* program : {"vornal", "avgspec", "intel"})
        if (access((measure.bin + "/" + program).c_str(), X_OK) != 0) {
            std::fprintf(stderr, "measure: %s/%s is missing: build first (make build)\n",
                         measure.bin.c_str(), program);
            return 1;
        }
    std::string work = (fs::temp_directory_path() / "vornal-measure.XXXXXX").string();
    if (!mkdtemp(work.data())) {
        std::perror("measure: a scratch folder");
        return 1;
    }
    measure.work = work;
    measure.run_folder = work + "/run";
    end_everything_on_interrupt();
    int status = 0;
    try {
        fs::create_directories(measure.run_folder);
        prepare_run_folder(measure.run_folder, "vornal");
        prepare_run_folder(measure.run_folder, "avgspec");
        std::set<std::string> said; // each reason once
        for (const auto& r : measure_table) {
            if (!selected(r.name, wanted)) continue;
            try {
                r.measure(r.parameter);
            } catch (const left_out& e) {
                if (said.insert(e.what()).second) note(e.what());
            } catch (const std::exception& e) {
                if (said.insert(e.what()).second) note(std::string(r.name) + ": " + e.what());
                row(r.name, "failed (see its message)");
                status = 1;
            }
        }
        print_table();
    } catch (const std::exception& e) {
        note(e.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
