// Measures the page server on loud noise at 40 kHz, as its users run it, and prints a table:
//   - vornal's pace (its own report over the board's limit, rate / 512) without viewers, and
//     with twenty viewers reading the screen stream and one that never reads;
//   - per viewer: bytes a second, and CPU seconds per wall second (the run with viewers less
//     the run without, over twenty);
//   - in a real browser (chromium through tests/web/driver): the time from the page's request
//     to its first picture, and from the machine's hand-over of a screen to its draw.
// Usage: web_measure [SECONDS]   (each run's live display, default 20)
#include "program_run.h"
#include "run_folder.h"
#include "served_program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr double board_limit = 40064.1026 / 512; // blocks a second at the rate 40000 comes to

double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0.0;
    for (int k = 3; k <= 15 && fields >> f; ++k)
        if (k == 14 || k == 15) ticks += std::atof(f.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct run_figures {
    double pace = 0.0, cpu_per_wall = 0.0, bytes_per_viewer = 0.0;
};

// vornal on loud noise at 40 kHz for seconds of live display, with readers and a stuck viewer.
run_figures served_run(int seconds, int readers, bool stuck) {
    run_figures f;
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    int passes = int(board_limit * seconds + 0.5);
    served_program p(folder.path(), built_program("vornal"),
                     {"--serve=0", "--pace=realtime", "--input=noise:0.5",
                      "--keys=x@" + std::to_string(passes)},
                     {}, std::string("40000\n0\n1\n\n"), folder / "out.txt");
    if (!p.serving()) {
        std::fprintf(stderr, "web_measure: vornal did not serve: %s\n", p.err().c_str());
        std::exit(1);
    }
    std::string token = "?token=" + p.token();
    std::unique_ptr<web_socket> stuck_one;
    if (stuck) stuck_one = std::make_unique<web_socket>(p.port(), "/screen" + token, "");
    std::vector<std::unique_ptr<web_socket>> viewers;
    for (int k = 0; k < readers; ++k)
        viewers.push_back(std::make_unique<web_socket>(p.port(), "/screen" + token, ""));
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_seconds(p.pid());
    double cpu_end = cpu_start, wall = 0.0;
    for (;;) {
        for (auto& v : viewers) v->read_some(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double c = cpu_seconds(p.pid());
        if (p.ended()) break;
        cpu_end = c;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (wall > seconds + 30) break;
    }
    p.wait(10);
    f.cpu_per_wall = wall > 0 ? (cpu_end - cpu_start) / wall : 0.0;
    long bytes = 0;
    for (auto& v : viewers) bytes += v->total();
    f.bytes_per_viewer = readers ? double(bytes) / readers / wall : 0.0;
    std::smatch m;
    std::string out = read_file(folder / "out.txt");
    static const std::regex rate(R"(execution rate was *([0-9.]+))");
    if (std::regex_search(out, m, rate)) f.pace = std::atof(m[1].str().c_str()) / board_limit;
    return f;
}

// The browser's figures: the first picture and the hand-over to draw times, from the driver.
std::string browser_figures(int seconds) {
    std::string driver = std::string(VORNAL_SOURCE_DIR) + "/tests/web/driver";
    if (!std::filesystem::exists(driver + "/node_modules/playwright-core") ||
        std::system("command -v node >/dev/null && command -v chromium >/dev/null") != 0)
        return "";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    served_program p(folder.path(), built_program("vornal"),
                     {"--serve=0", "--pace=realtime", "--input=noise:0.5"}, {},
                     std::string("40000\n0\n1\n\n"));
    if (!p.serving()) return "";
    std::string command = "node '" + driver + "/page_check.js' '" + p.link() +
                          "' 1280 800 wait:2000 measure:" + std::to_string(seconds) + " 2>&1";
    return shell_output(command);
}

double json_number(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 3);
}

void row(const char* what, const std::string& figure, const char* goal) {
    std::printf("| %-58s | %-12s | %-22s |\n", what, figure.c_str(), goal);
}

std::string fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}
} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) seconds = 20;
    std::fprintf(stderr, "web_measure: %d s of live display without viewers...\n", seconds);
    run_figures alone = served_run(seconds, 0, false);
    std::fprintf(stderr, "web_measure: ... with 20 viewers reading and one stuck...\n");
    run_figures watched = served_run(seconds, 20, true);
    std::fprintf(stderr, "web_measure: ... and in chromium\n");
    std::string browser = browser_figures(seconds / 2 > 0 ? seconds / 2 : 1);

    double per_viewer_cpu = (watched.cpu_per_wall - alone.cpu_per_wall) / 20;
    std::printf("| %-58s | %-12s | %-22s |\n|%s|%s|%s|\n", "page server, 40000 Hz, noise:0.5",
                "figure", "goal", std::string(60, '-').c_str(), std::string(14, '-').c_str(),
                std::string(24, '-').c_str());
    row("pace, no viewer", fixed(alone.pace, 4), "");
    row("pace, 20 viewers reading and one stuck", fixed(watched.pace, 4),
        watched.pace >= 0.995 ? "met (>= 0.995)" : "NOT met (>= 0.995)");
    row("CPU s per wall s, no viewer", fixed(alone.cpu_per_wall, 4), "");
    row("CPU s per wall s, 20 viewers and one stuck", fixed(watched.cpu_per_wall, 4), "");
    row("per viewer: bytes per s", fixed(watched.bytes_per_viewer, 0),
        watched.bytes_per_viewer < 200000 ? "met (< 200000)" : "NOT met (< 200000)");
    row("per viewer: CPU s per wall s", fixed(per_viewer_cpu, 4),
        per_viewer_cpu < 0.02 ? "met (< 0.02)" : "NOT met (< 0.02)");
    if (browser.find("\"lag_median_ms\"") == std::string::npos) {
        row("browser figures", "skipped", "no node, chromium or driver");
        if (!browser.empty()) std::fprintf(stderr, "web_measure: %s\n", browser.c_str());
        return 0;
    }
    double first = json_number(browser, "first_picture_ms");
    double median = json_number(browser, "lag_median_ms"), p95 = json_number(browser, "lag_p95_ms");
    row("browser: request to first picture, ms", fixed(first, 0), first < 1000 ? "met (< 1000)" : "NOT met (< 1000)");
    row("browser: hand-over to draw, median ms", fixed(median, 1),
        median <= 16.7 ? "met (<= 16.7)" : "NOT met (<= 16.7)");
    row("browser: hand-over to draw, 95th percentile ms", fixed(p95, 1), "");
    row("browser: pictures drawn per s", fixed(json_number(browser, "frames") / (seconds / 2), 1), "");
    row("browser: bytes per s", fixed(json_number(browser, "bytes") / (seconds / 2), 0), "");
    return 0;
}
