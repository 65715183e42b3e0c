// avgspec end to end: the built program in a scratch folder holding the loader and its
// program image, answers on standard input, keys from PC_KEYS, the board at fast pace on a
// generator input, and the pictures it leaves behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/font_8x8.h"
#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"

namespace fs = std::filesystem;

namespace {

struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> lit; // 1 where the pixel is white
    bool at(int x, int y) const { return lit[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

class AvgspecRun : public ::testing::Test {
protected:
    scratch_folder scratch;
    const std::string folder = scratch.path();
    std::string program = built_program("avgspec");

    // avgspec runs the loader beside its own executable: a copy of it in the folder runs the
    // folder's intel, for a test that puts another loader there.
    void run_own_copy() {
        copy_file(program, folder + "/avgspec");
        program = folder + "/avgspec";
    }

    void SetUp() override {
        prepare_run_folder(folder, "avgspec");
        fs::create_directory(folder + "/snapshots");
    }

    program_result run(const std::string& answers, const std::string& keys,
                       const std::string& input = "tone:976.5625:0.5+noise:0.05") {
        program_run how;
        how.program = program;
        how.argument0 = "/opt/analysers/avgspec"; // the program path avgspec hands to the loader
        how.input = answers;
        how.env = {{"DSPBOARD_INPUT", input}, {"PC_SNAPSHOTS", "snapshots"}, {"PC_KEYS", keys}};
        return run_built_program(folder, how);
    }

    std::vector<std::string> snapshots() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder + "/snapshots"))
            names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

bool read_picture(const std::string& path, picture& p) {
    png_picture png;
    if (!read_png(path, png)) return false;
    p.width = png.width;
    p.height = png.height;
    p.lit.resize(png.rgb.size());
    for (size_t i = 0; i < png.rgb.size(); i++) p.lit[i] = png.rgb[i] == 0xFFFFFF;
    return true;
}

// The text of count 8 x 8 cells from text position (row, column); '?' where no glyph fits.
std::string read_text(const picture& p, int row, int column, int count) {
    std::string text;
    for (int c = column; c < column + count; c++) {
        uint8_t seen[8];
        for (int i = 0; i < 8; i++) {
            seen[i] = 0;
            for (int b = 0; b < 8; b++)
                if (p.at(c * 8 + b, row * 8 + i)) seen[i] = uint8_t(seen[i] | (0x80 >> b));
        }
        char found = '?';
        for (int g = 32; g < 127; g++)
            if (std::memcmp(font_8x8[g], seen, 8) == 0) {
                found = char(g);
                break;
            }
        text += found;
    }
    return text;
}

// The row of the dot in column x within rows from..to, or -1 when there is none.
int dot_row(const picture& p, int x, int from = 16, int to = 183) {
    for (int y = from; y <= to; y++)
        if (p.at(x, y)) return y;
    return -1;
}

// The (scale, tconst) of every live status line in standard output, in order, with
// repeats of the same pair left out.
std::vector<std::string> status_settings(const std::string& out) {
    std::vector<std::string> seen;
    std::regex status("Rate= +[0-9]+ Hz Scale= ([0-9]+) tconst= +([0-9.]+) sampl=");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), status);
         it != std::sregex_iterator(); ++it) {
        std::string pair = (*it)[1].str() + " " + (*it)[2].str();
        if (seen.empty() || seen.back() != pair) seen.push_back(pair);
    }
    return seen;
}

} // namespace

TEST_F(AvgspecRun, ReferenceAndLiveTraceWithTheirStatusLines) {
    program_result r = run("5000\n4\n1\n", "space,F3@40");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\x1b[2JInput desired sample rate in Hz \nRate = 5000.000000 "),
              std::string::npos);
    EXPECT_NE(r.out.find(" 5000.00 Hz     "), std::string::npos);
    // The reference counter counts 0 to n - 1.
    for (const char* n : {"    0  ", "    1  ", "    2  ", "    3  "})
        EXPECT_NE(r.out.find(n), std::string::npos) << n;
    EXPECT_NE(r.out.find("\nReference spectrum --- Hit any character when ready"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n How many samples for each displayed spectrum? \x1b[=6h"),
              std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "\x1b[=3h");

    // Snapshots: the reference screen (left by the clear), the question's screen (left by
    // the mode set), the live screen (left by F3's text mode).
    std::vector<std::string> shots = snapshots();
    ASSERT_EQ(shots.size(), 3u);
    picture reference, live;
    ASSERT_TRUE(read_picture(shots[0], reference));
    ASSERT_TRUE(read_picture(shots[2], live));
    ASSERT_EQ(reference.width, 640);
    ASSERT_EQ(reference.height, 200);

    // The reference status line was printed at row 24 and scrolled up one row by the
    // prompt's line feed; the prompt stands below it.
    EXPECT_EQ(read_text(reference, 23, 1, 20), "Rate = 5000.00 Hz   ");
    EXPECT_EQ(read_text(reference, 23, 44, 5), "freq=");
    EXPECT_EQ(read_text(reference, 24, 0, 18), "Reference spectrum");
    // The peak of the reference (line 100 smoothed) reaches row 80, moved up 8 by the
    // scroll; lines below 6 lie on the zero row 180, also moved up.
    EXPECT_EQ(dot_row(reference, 200, 0, 191), 72);
    EXPECT_EQ(dot_row(reference, 8, 0, 191), 172);

    EXPECT_EQ(read_text(live, 24, 1, 40), "Rate=  5000 Hz Scale= 5 tconst=  0.5000 ");
    EXPECT_EQ(read_text(live, 24, 41, 9), "sampl= 1 ");
    // Pass counter at the top left.
    EXPECT_EQ(read_text(live, 1, 1, 2), "  ");
    // Lines without a factor (below 31) lie on the zero row, offset 180; lines near the
    // reference's peak are normalised to a finite row above it.
    EXPECT_EQ(dot_row(live, 20, 0, 191), 180);
    int peak_row = dot_row(live, 200, 0, 191);
    EXPECT_GE(peak_row, 1);
    EXPECT_LT(peak_row, 180);
}

TEST_F(AvgspecRun, KeyCommandsThroughTheKeyScript) {
    // Answers: rate, reference count, display count, the two F10 values, then the same
    // three again after F4.
    const std::string answers = "5000\n1\n1\n0\n5\n5000\n1\n1\n";
    std::string keys = "space,pgdn@3,F1@3,F2@3,F2@3,F2@3,F10@3,F1@3,F2@3,F10@3";
    for (int i = 0; i < 6; i++) keys += ",up@3";
    for (int i = 0; i < 16; i++) keys += ",down@3";
    keys += ",a@3";
    for (int i = 0; i < 19; i++) keys += ",pgup@3";
    keys += ",pgdn@3,pgdn@3";
    for (int i = 0; i < 8; i++) keys += ",up@3";
    keys += ",F4@3,space,F3@5";
    program_result r = run(answers, keys);
    ASSERT_EQ(r.status, 0) << r.err;

    std::vector<std::string> expected = {
        "5 0.5000", "5 0.2500", "5 0.5000", "5 1.0000", // F1, F2, F2, F2 at the limit
        "5 0.0001", "5 0.0002", "5 1.0000",             // F10 0, F1 at the floor, F2, F10 5
    };
    for (int s : {4, 3, 2, 1, 0}) expected.push_back(std::to_string(s) + " 1.0000");
    for (int s = 1; s <= 15; s++) expected.push_back(std::to_string(s) + " 1.0000");
    for (int s = 14; s >= 7; s--) expected.push_back(std::to_string(s) + " 1.0000");
    EXPECT_EQ(status_settings(r.out), expected);

    EXPECT_NE(r.out.find("\x1b[2J 68\n tconst currently = 1.0000000 --- Enter new value: "),
              std::string::npos);
    EXPECT_NE(r.out.find("\x1b[2J 68\n tconst currently = 0.0002000 --- Enter new value: "),
              std::string::npos);
    // F4 ran the whole start-up again, loader and reference included.
    EXPECT_EQ(count_of(r.out, "Input desired sample rate in Hz "), 2);
    EXPECT_EQ(count_of(r.out, "Reference spectrum --- Hit any character when ready"), 2);

    // Pictures: reference, question, live before each F10 clear and the F10 screen after
    // it (twice), live before F4, then the second reference, question and the live screen.
    std::vector<std::string> shots = snapshots();
    ASSERT_EQ(shots.size(), 10u);
    picture before_f10, f10_screen, last;
    ASSERT_TRUE(read_picture(shots[2], before_f10));
    ASSERT_TRUE(read_picture(shots[3], f10_screen));
    ASSERT_TRUE(read_picture(shots[9], last));
    EXPECT_EQ(dot_row(before_f10, 20, 0, 191), 180); // PgDn at 180 kept the zero line
    EXPECT_EQ(read_text(f10_screen, 0, 0, 3), " 68");
    EXPECT_EQ(read_text(f10_screen, 1, 0, 20), " tconst currently = ");
    EXPECT_EQ(dot_row(last, 20, 0, 191), 20); // nineteen PgUp to 0, two PgDn
    EXPECT_EQ(read_text(last, 24, 1, 40), "Rate=  5000 Hz Scale= 7 tconst=  1.0000 ");
}

TEST_F(AvgspecRun, LoaderGetsItsCommandLine) {
    run_own_copy();
    fs::rename(folder + "/intel", folder + "/intel.real");
    copy_file(built_program("avgspec_loader_spy"), folder + "/intel");
    program_result r = run("5000\n1\n1\n", "space,F3@2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(folder + "/loader-args.txt"),
              "/opt/analysers/avgspec\nffthy\nd000\n300\n0\n");
    EXPECT_EQ(snapshots().size(), 3u);
}

// A restart (F4) goes on when the program file has gone since the first start: the board
// still holds the program, and the loader's outcome is ignored as always.
TEST_F(AvgspecRun, ARestartGoesOnWhenTheProgramFileHasGone) {
    run_own_copy();
    fs::rename(folder + "/intel", folder + "/intel.real");
    // The real loader, then the program file taken away behind it.
    write_file(folder + "/intel", "#!/bin/sh\n\"$(dirname \"$0\")/intel.real\" \"$@\"\n"
                                  "status=$?\nrm -f ffthy\nexit $status\n");
    fs::permissions(folder + "/intel", fs::perms::owner_all);
    program_result r = run("5000\n1\n1\n5000\n1\n1\n", "space,F4@3,space,F3@3");
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(fs::exists(folder + "/ffthy"));
    EXPECT_EQ(count_of(r.out, "Reference spectrum --- Hit any character when ready"), 2);
    // Only the loader itself says what it missed; avgspec says nothing of it.
    EXPECT_EQ(r.err.find("avgspec:"), std::string::npos) << r.err;
}

// Without the loader there is nothing to wait for: said at once, with where it belongs.
TEST_F(AvgspecRun, WithoutTheLoaderTheStartEndsWithAMessage) {
    run_own_copy();
    fs::remove(folder + "/intel");
    program_result r = run("5000\n1\n1\n", "space,F3@2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\navgspec: cannot start the loader " + folder + "/intel" +
                         ": No such file or directory.\n"
                         "avgspec: the loader comes with avgspec: beside it in a build, in "
                         "libexec/vornal/ when installed.\n");
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "\x1b[=3h"); // back in text mode
    EXPECT_EQ(r.out.find("How many samples"), std::string::npos);
}

TEST_F(AvgspecRun, AnswersThatAreNotTakenAreAskedAgain) {
    program_result r = run("79.9 abc 40000.1 5000 0 -3 x 2 0 1\n", "space,F3@3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "\x1b[2JInput desired sample rate in Hz "), 4);
    EXPECT_EQ(count_of(r.out, "\n How many samples in reference spectrum? "), 4);
    EXPECT_EQ(count_of(r.out, "\n How many samples for each displayed spectrum? "), 2);
    EXPECT_NE(r.out.find("    1  "), std::string::npos); // the reference counter reached 1
    EXPECT_NE(r.out.find("sampl= 1 "), std::string::npos);
}

TEST_F(AvgspecRun, SilentReferenceIsRefusedAndEndOfInputEndsNormally) {
    // 80 Hz asks for a divisor above 65535: held at 65535, the rate printed is the rate run.
    program_result r = run("80\n2\n", "space", "noise:0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nRate = 95.368889 "), std::string::npos);
    EXPECT_NE(r.out.find("  95.37 Hz     "), std::string::npos);
    EXPECT_NE(r.out.find("The reference spectrum holds no signal"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "Input desired sample rate in Hz "), 2);
    EXPECT_EQ(r.out.substr(r.out.size() - 5), "\x1b[=3h");
    EXPECT_TRUE(snapshots().empty()); // it never left the text screen
}

TEST_F(AvgspecRun, AFailingLoaderIsNamedWhenTheBoardNeverAnswers) {
    write_file(folder + "/ffthy", ":0");
    program_result r = run("5000\n1\n1\n", "space,F3@2");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("intel: ffthy"), std::string::npos) << r.err; // the loader's own word
    EXPECT_NE(r.err.find("avgspec: the loader " + built_program("intel") +
                         " ended with status 1."),
              std::string::npos)
        << r.err;
}

namespace {
// The state letter of a process (R, S, Z, ...), or 0 when there is no such process.
char process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The loader started in folder (its working folder, ffthy its first argument), or 0.
pid_t loader_in(const std::string& folder) {
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(e.path() / "cwd", error) != folder || error) continue;
        std::string line = read_file(e.path() / "cmdline");
        size_t first = line.find('\0');
        if (first != std::string::npos && line.compare(first + 1, 6, std::string("ffthy\0", 6)) == 0)
            return pid_t(std::stoi(name));
    }
    return 0;
}

pid_t parent_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos ? 0 : pid_t(std::atoi(stat.c_str() + close + 4));
}

bool wait_until(const std::function<bool()>& done, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
} // namespace

// A loader that cannot finish (its program file a FIFO that nobody writes) and avgspec ended
// by a signal meanwhile, SIGKILL among them, which avgspec cannot catch: the loader ends with
// it, and is not left running without a parent.
TEST_F(AvgspecRun, ASignalEndsTheLoaderThatIsWaitedFor) {
    const struct {
        int signal, status, by_signal;
    } cases[] = {{SIGTERM, -1, SIGTERM}, {SIGINT, 130, 0}, {SIGHUP, -1, SIGHUP},
                 {SIGKILL, -1, SIGKILL}};
    fs::remove(folder + "/ffthy");
    ASSERT_EQ(mkfifo((folder + "/ffthy").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        program_result r;
        program_run how{.program = program, .input = "5000\n1\n1\n", .timeout_seconds = 30};
        std::thread run([&] { r = run_built_program(folder, how); });
        pid_t loader = 0, avgspec = 0;
        EXPECT_TRUE(wait_until([&] { return (loader = loader_in(folder)) != 0; }, 20));
        if (loader) avgspec = parent_of(loader);
        if (avgspec > 0) kill(avgspec, c.signal);
        // avgspec has ended (its zombie waits for the runner) ...
        EXPECT_TRUE(wait_until([&] { return avgspec <= 0 || process_state(avgspec) == 'Z' ||
                                            process_state(avgspec) == 0; }, 20));
        // ... and its loader with it (the kernel's signal to an orphan takes a moment).
        char left = 0;
        wait_until([&] { return (left = loader ? process_state(loader) : 0) == 0 || left == 'Z'; },
                   5);
        EXPECT_TRUE(left == 0 || left == 'Z') << "the loader runs on, state " << left;
        if (left != 0 && left != 'Z') kill(loader, SIGKILL);
        run.join();
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_EQ(r.signal, c.by_signal);
    }
}
