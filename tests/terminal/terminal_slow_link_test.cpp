// The terminal as the monitor never slows the machine: on a terminal that takes only 20 kB a
// second (a slow link), vornal at 40000 Hz on loud noise keeps the board's pace in every form,
// the frames that the terminal cannot take left out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pty_program.h"
#include "run_folder.h"

namespace {
using clock_type = std::chrono::steady_clock;

// The rate vornal reports after the key that ends its display, read from the drawn text.
double reported_rate(const std::string& seen) {
    const std::string phrase = "execution rate was ";
    size_t at = seen.rfind(phrase);
    if (at == std::string::npos) return -1;
    return std::atof(seen.c_str() + at + phrase.size());
}
} // namespace

TEST(TerminalSlowLink, PaceHoldsOnTwentyKilobytesASecond) {
    // The board's most at 40000 Hz: 40064.1 samples a second (the timer's divisor) / 512.
    constexpr double most = 40064.1026 / 512;
    constexpr int passes = 626; // eight seconds at that pace
    for (const char* form : {"symbols", "sixel"}) {
        SCOPED_TRACE(form);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        pty_program p;
        ASSERT_TRUE(pty_start(p, folder.path(), "vornal", 100, 40, 1000, 800,
                              {{"PC_TERMINAL_GRAPHICS", form},
                               {"COLORTERM", "truecolor"},
                               {"DSPBOARD_INPUT", "noise:0.5"},
                               {"PC_KEYS", "x@" + std::to_string(passes)}}));
        ASSERT_TRUE(pty_read_until(p, "(160-40000)", 20)) << p.seen;
        pty_type(p, "40000\r0\r1\r\r");
        // 2000 bytes every 0.1 s until the rate is reported (and its number with it): at the
        // board's pace eight seconds and the time the dialogue's screen takes to come through.
        auto until = clock_type::now() + std::chrono::seconds(40);
        auto reported = [&] {
            size_t at = p.seen.rfind("execution rate was ");
            return at != std::string::npos && p.seen.find("passes", at) != std::string::npos;
        };
        while (!reported() && clock_type::now() < until) {
            if (!pty_read(p, 2000, 0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(reported()) << "no rate reported within 40 s: the display held the board back";
        double rate = reported_rate(p.seen);
        // A display that waits for the terminal holds the board to a few passes a second; the
        // bound leaves room for a busy machine (the exact pace is make measure's: vornal times
        // its run in BIOS ticks of 55 ms, and other programs take their share of the cores).
        EXPECT_GE(rate / most, 0.85) << rate << " passes per second";
        EXPECT_EQ(pty_finish(p), 0);
    }
}
