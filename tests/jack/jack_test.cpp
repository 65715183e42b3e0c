// JACK capture against a private jackd with the dummy driver (a server name of its own, so
// nothing else is touched) and tone clients built with the tests (jack_tone); and through
// PipeWire's JACK.
#include "board/board.h"
#include "board_support.h"
#include "pc/bus.h"
#include "program_run.h"
#include "run_folder.h"
#include "png_read.h"
#include "sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using clock_type = std::chrono::steady_clock;

// A process of its own group, its output into log.
pid_t start_process(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void end_process(pid_t& pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    kill(-pid, signal);
    auto give_up = clock_type::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (clock_type::now() > give_up) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// A jackd of the test's own, named in JACK_DEFAULT_SERVER for this process and the programs
// it starts; ended with its clients when the record goes.
struct jack_server {
    scratch_folder scratch;
    std::string name = "vornal-test-" + std::to_string(getpid());
    pid_t server = -1;
    std::vector<pid_t> clients;

    jack_server() {
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }
    ~jack_server() {
        stop();
        // A killed server leaves its entry in jackd's registry of servers, which has room
        // for eight; a server of the same name takes it over, and ended in order frees it.
        if (killed && start()) stop();
        unsetenv("JACK_DEFAULT_SERVER");
    }
    static std::string unavailable() {
        if (shell_output("command -v jackd >/dev/null && command -v jack_lsp >/dev/null && "
                         "echo yes") != "yes\n")
            return "jackd or jack_lsp is not installed (jackd2)";
        return "";
    }
    std::string ports() { return shell_output("timeout 5 jack_lsp -c 2>/dev/null"); }
    // Waits (bounded) until the port is listed.
    bool has_port(const std::string& port) {
        auto give_up = clock_type::now() + std::chrono::seconds(5);
        while (clock_type::now() < give_up) {
            if (ports().find(port + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool start() {
        killed = false;
        server = start_process({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                               scratch / "jackd.log");
        return has_port("system:capture_1");
    }
    // A tone client: NAME:out plays the first frequency, NAME:out2 the second.
    bool tone(const std::string& client, std::vector<std::string> freqs) {
        std::vector<std::string> args = {built_program("jack_tone"), client};
        args.insert(args.end(), freqs.begin(), freqs.end());
        clients.push_back(start_process(args, scratch / "tone.log"));
        return has_port(client + ":out");
    }
    void stop(bool hard = false) {
        for (pid_t& c : clients) end_process(c, hard ? SIGKILL : SIGTERM);
        clients.clear();
        killed = killed || (hard && server > 0);
        end_process(server, hard ? SIGKILL : SIGTERM);
    }
    bool killed = false; // since the last start
    std::string log() { return read_file(scratch / "jackd.log") + read_file(scratch / "tone.log"); }
    // The ports that port is connected to, as jack_lsp -c lists them under it.
    std::vector<std::string> connections(const std::string& port) {
        std::string all = ports();
        std::vector<std::string> found;
        size_t at = all.find(port + "\n");
        if (at == std::string::npos) return found;
        at += port.size() + 1;
        while (at < all.size() && all.compare(at, 3, "   ") == 0) {
            size_t end = all.find('\n', at);
            found.push_back(all.substr(at + 3, end - at - 3));
            at = end + 1;
        }
        return found;
    }
};

class Jack : public testing::Test {
protected:
    jack_server jack;

    void SetUp() override {
        std::string why = jack_server::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(jack.start()) << jack.log();
    }
    void TearDown() override { board_power_off(); }

    void begin(const char* input) {
        power(input, "realtime");
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(1250); // 5000 Hz: 1000 Hz on line 102, 1500 Hz on 154
    }
    // Takes spectra until the lines all stand above level, for at most a few seconds.
    bool tones_found(std::vector<int> lines, double level, double seconds = 10) {
        auto start = clock_type::now();
        while (clock_type::now() - start < std::chrono::duration<double>(seconds)) {
            inp(test_port + 6);
            if (!poll_ready(3000)) return false;
            bool all = true;
            for (int line : lines) all = all && result_word(line) > level;
            if (all) return true;
        }
        return false;
    }
};
} // namespace

// The client "in" is connected to the port named, and the board hears it; repatched to
// another port by hand, it hears that one.
TEST_F(Jack, TheNamedPortIsConnectedAndHeardUntilRepatched) {
    ASSERT_TRUE(jack.tone("tone", {"1000"}) && jack.tone("other", {"1500"})) << jack.log();
    begin("capture:jack:tone:out");
    EXPECT_EQ(jack.connections("tone:out"), std::vector<std::string>{"pc:in"});
    EXPECT_EQ(jack.connections("other:out"), std::vector<std::string>{});
    EXPECT_TRUE(tones_found({102}, 16384 * 0.5 * 0.6));
    shell_output("jack_disconnect tone:out pc:in; jack_connect other:out pc:in");
    EXPECT_TRUE(tones_found({154}, 16384 * 0.5 * 0.6));
    EXPECT_LT(result_word(102), 200);
}

// Two ports are mixed to mono, each at half its height; plain capture:jack takes the
// physical capture ports.
TEST_F(Jack, SeveralPortsAreMixedAndPlainJackTakesThePhysicalOnes) {
    ASSERT_TRUE(jack.tone("tone", {"1000", "1500"})) << jack.log();
    begin("capture:jack:tone:out,tone:out2");
    EXPECT_TRUE(tones_found({102, 154}, 16384 * 0.25 * 0.6));
    EXPECT_LT(result_word(102), 16384 * 0.25 * 1.2);
    board_power_off();
    begin("capture:jack");
    EXPECT_EQ(jack.connections("system:capture_1"), std::vector<std::string>{"pc:in"});
    EXPECT_EQ(jack.connections("system:capture_2"), std::vector<std::string>{"pc:in"});
    EXPECT_EQ(jack.connections("tone:out"), std::vector<std::string>{});
}

// A server that is killed: the blocks go on, silent; once it is back with the tone's client,
// the port is connected again. Each way is said once.
TEST_F(Jack, AServerThatDiesAndComesBackIsSaidOnceEachWay) {
    ASSERT_TRUE(jack.tone("tone", {"1000"})) << jack.log();
    begin("capture:jack:tone:out");
    ASSERT_TRUE(tones_found({102}, 16384 * 0.5 * 0.6));
    testing::internal::CaptureStderr();
    jack.stop(true);
    auto away = clock_type::now();
    bool blocks = true;
    while (blocks && clock_type::now() - away < std::chrono::milliseconds(1500)) {
        inp(test_port + 6);
        blocks = poll_ready(3000);
    }
    bool back = jack.start() && jack.tone("tone", {"1000"});
    bool resumed = back && tones_found({102}, 16384 * 0.5 * 0.6);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(blocks);
    ASSERT_TRUE(back) << jack.log();
    EXPECT_TRUE(resumed) << said;
    EXPECT_EQ(count_of(said, "capture from JACK port 'tone:out' is lost"), 1) << said;
    EXPECT_EQ(count_of(said, "capture from JACK port 'tone:out' is back"), 1) << said;
}

// A client that stalls the server's cycle makes the server report xruns: they are counted
// with the stream's drops in the run's report.
TEST_F(Jack, TheServersXrunsAreCountedWithTheDrops) {
    ASSERT_TRUE(jack.tone("tone", {"1000"})) << jack.log();
    begin("capture:jack:tone:out");
    ASSERT_TRUE(tones_found({102}, 16384 * 0.5 * 0.6));
    board_report(); // what the start cost, if anything
    testing::internal::CaptureStderr();
    kill(-jack.clients[0], SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(-jack.clients[0], SIGCONT);
    bool resumed = tones_found({102}, 16384 * 0.5 * 0.6);
    board_report();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(resumed);
    EXPECT_NE(said.find("drop"), std::string::npos) << said << jack.log();
}

// vornal as a user runs it: the tone's bar is the tallest on its screen; --list-inputs lists
// the tone's port; a port or a server that is not there is a setting error naming it.
TEST_F(Jack, VornalShowsTheToneListsThePortAndNamesWhatIsMissing) {
    ASSERT_TRUE(jack.tone("tone", {"1000"})) << jack.log();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    program_run how;
    how.program = built_program("vornal");
    how.argument0 = "vornal";
    how.input = "\n\n7\n\n"; // shift 7: a tone at half scale stands at a quarter height
    how.args = {"--input=capture:jack:tone:out", "--snapshots=shots", "--keys=x@25"};
    how.env = {{"DSPBOARD_PACE", "realtime"}};
    how.timeout_seconds = 60;
    program_result r = run_built_program(folder.path(), how);
    ASSERT_EQ(r.status, 0) << describe(r);
    png_picture shot;
    ASSERT_TRUE(read_png(folder / "shots/screen-001.png", shot));
    // Bars stand on row 299, two columns apart from column 64; green, or yellow on the grid.
    int best_column = -1, best_height = 0;
    for (int x = 64; x < 576; x += 2) {
        int h = 0;
        while (h < 256 && ((shot.at(x, 299 - h) >> 8) & 0xFF) > 0x80) ++h;
        if (h > best_height) best_height = h, best_column = x;
    }
    EXPECT_GT(best_height, 30);
    EXPECT_NEAR((best_column - 64) / 2 * (5000.0 / 512.0), 1000.0, 10.0);

    how.args = {"--list-inputs"};
    r = run_built_program(folder.path(), how);
    EXPECT_NE(r.out.find("\n  tone:out\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  system:capture_1  [physical: capture:jack]\n"), std::string::npos);

    struct {
        const char* input;
        const char* server;
        const char* said;
    } faults[] = {
        {"capture:jack:tone:out,nope:out", nullptr,
         "vornal: --input: cannot capture from JACK ports 'tone:out', 'nope:out': the JACK "
         "server has no output port 'nope:out'\n"},
        {"capture:jack", "nobody-here",
         "vornal: --input: cannot capture from JACK's physical capture ports: no JACK server "
         "'nobody-here' is running\n"},
        {"capture:jack:tone:out,", nullptr, "names an empty port"},
    };
    for (const auto& f : faults) {
        how.args = {std::string("--input=") + f.input};
        how.env = {{"DSPBOARD_PACE", "realtime"}};
        if (f.server) how.env.push_back({"JACK_DEFAULT_SERVER", f.server});
        r = run_built_program(folder.path(), how);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
    }
}

// PipeWire's JACK: vornal started through pw-jack hears a tone client of PipeWire's graph.
TEST(JackOnPipeWire, VornalHearsAToneClient) {
    sound_server server;
    server.kind = server_kind::pipewire;
    std::string why = server.unavailable();
    if (why.empty() && shell_output("command -v pw-jack").empty())
        why = "pw-jack is not installed (pipewire-jack)";
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server.start()) << server.log();
    unsetenv("JACK_DEFAULT_SERVER"); // PipeWire's own, the default
    pid_t tone = start_process({"pw-jack", built_program("jack_tone"), "tone", "1000"},
                               server.folder + "/tone.log");
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        listed = shell_output("timeout 5 pw-jack jack_lsp 2>/dev/null").find("tone:out\n") !=
                 std::string::npos;
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listed) << server.log();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    program_run how;
    std::string pw_jack = shell_output("command -v pw-jack");
    how.program = pw_jack.substr(0, pw_jack.find('\n'));
    how.argument0 = "pw-jack";
    how.args = {built_program("vornal"), "--input=capture:jack:tone:out", "--keys=x@20",
                "--spectra=spectra.csv"};
    how.input = "\n\n7\n\n";
    how.env = {{"DSPBOARD_PACE", "realtime"}};
    how.timeout_seconds = 60;
    program_result r = run_built_program(folder.path(), how);
    end_process(tone);
    ASSERT_EQ(r.status, 0) << describe(r);
    // The last block's strongest line is the tone's.
    std::ifstream in(folder / "spectra.csv");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    for (char& c : last)
        if (c == ',') c = ' ';
    std::istringstream fields(last);
    double time_s, rate;
    fields >> time_s >> rate;
    std::vector<long> words;
    for (long w; fields >> w;) words.push_back(w);
    ASSERT_EQ(words.size(), 256u) << last;
    size_t peak = 0;
    for (size_t k = 0; k < words.size(); ++k)
        if (words[k] > words[peak]) peak = k;
    EXPECT_EQ(peak, 102u);
}
