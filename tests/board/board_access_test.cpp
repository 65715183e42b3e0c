// vornal's board access routines against the board model and a port recorder.
#include "board/board.h"
#include "board_support.h"
#include "program_run.h"
#include "vornal/analyser_state.h"
#include "vornal/display/board_access.h"
#include "pc/bus.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {
// Keeps port and value in the order written, since the timer takes its two divisor bytes through
// one port and only their order tells them apart.
std::vector<std::pair<uint16_t, uint8_t>> writes;
uint8_t ignore_read(uint16_t) { return 0xFF; }
void record_write(uint16_t port, uint8_t value) { writes.emplace_back(port, value); }

// analyser_state is shared by the tests, and some point it at port 0x280 with other clocks. Call
// this after power() and before any access routine that should reach the board model.
void vornal_board() {
    analyser_state.iobase = test_port;
    analyser_state.membase = test_segment;
    analyser_state.clock = 25e6;
}
} // namespace

TEST(BoardAccess, SetSampleRateWritesTheTimerInOrder) {
    struct rate_case {
        double requested, clock;
        uint8_t low, high;
        double actual;
    };
    // The divisor is a quarter of the clock over the requested rate, cut to a whole number: 25e6 /
    // 4 / 40000 = 156.25 gives 156, or 0x9C, and the rate really obtained is 6250000 / 156 =
    // 40064.1026 Hz.
    const rate_case cases[] = {
        {5000.0, 20e6, 0xE8, 0x03, 5000.0},
        {40000.0, 25e6, 0x9C, 0x00, 40064.1026},
        {160.0, 25e6, 0x96, 0x98, 160.0020}, // 39062, above 32767
        {5000.0, 25e6, 0xE2, 0x04, 5000.0},
    };
    for (const rate_case& c : cases) {
        SCOPED_TRACE(c.requested);
        analyser_state.iobase = 0x280;
        analyser_state.clock = c.clock;
        writes.clear();
        bus_claim_ports(0x280, 8, ignore_read, record_write);
        double actual = set_sample_rate(c.requested);
        bus_release_ports(0x280, 8);
        // The expected rates are written to four decimals, hence a tolerance of half the last one.
        EXPECT_NEAR(actual, c.actual, 5e-5);
        std::vector<std::pair<uint16_t, uint8_t>> expected = {
            {0x287, 0x34}, {0x284, c.low}, {0x284, c.high},
            {0x287, 0xB4}, {0x286, c.low}, {0x286, c.high}};
        EXPECT_EQ(writes, expected);
    }
    // The board model takes the same bytes as its divisor.
    power("tone:1000", "fast");
    // The loop left the state at port 0x280, where nothing answers any more. The divisor 39062
    // must survive as an unsigned value; in a signed 16-bit word it would be negative.
    vornal_board();
    set_sample_rate(160.0);
    EXPECT_EQ(board_timer_divisor(0), 39062);
    EXPECT_EQ(board_timer_divisor(2), 39062);
}

// Each statement runs in a child process, so the exit does not end the test run. The divisor must
// fit the two bytes sent to the timer, and 0 and 125000 fall on either side of that range.
TEST(BoardAccessDeathTest, ADivisorOutOfRangeNamesTheClock) {
    analyser_state.iobase = 0x280;
    analyser_state.clock = 1e4; // 2500 Hz timer: 5000 Hz would need a divisor of 0
    EXPECT_EXIT(set_sample_rate(5000.0), testing::ExitedWithCode(255),
                "abort: board clock 10000 Hz cannot give 5000.00 Hz");
    analyser_state.clock = 25e6; // 50 Hz would need 125000
    EXPECT_EXIT(set_sample_rate(50.0), testing::ExitedWithCode(255),
                "abort: board clock 25000000 Hz cannot give 50.00 Hz");
}

TEST(BoardAccess, FetchSpectrumCopiesTheBlockAndRestartsTheBoard) {
    power("tone:1000:0.25", "fast");
    vornal_board();
    analyser_state.actual_sample_rate = set_sample_rate(5000.0);
    std::vector<uint16_t> image = read_image(generated_image("fft512.hex"));
    // The board is stopped while its program is copied in, and started only once the whole image
    // is there.
    board_stop();
    copy_to_board(0, test_segment, image.data(), uint16_t(image.size()));
    board_start();
    fetch_spectrum();
    EXPECT_TRUE(board_running()); // restarted for the next spectrum
    int peak = 0;
    for (int k = 0; k < 256; ++k)
        if (analyser_state.spectrum[k] > analyser_state.spectrum[peak]) peak = k;
    EXPECT_EQ(peak, 102);
    // Full scale is 16384, so amplitude 0.25 gives 4096. Being 0.4 of a line off centre leaves
    // about 0.90 of that, near 3690.
    EXPECT_GT(analyser_state.spectrum[102], 3500);
    // There is no board_start() before this second fetch: it depends on the restart made by the
    // first.
    fetch_spectrum();
    EXPECT_EQ(board_acquisitions(), 2u);
}

TEST(BoardAccessDeathTest, FetchSpectrumGivesUpOnASilentBoard) {
    power("tone:1000", "fast");
    vornal_board();
    analyser_state.actual_sample_rate = set_sample_rate(5000.0);
    board_start(); // no program loaded
    // The expected text is a regular expression, so its brackets are escaped. The port appears in
    // hexadecimal.
    EXPECT_EXIT(fetch_spectrum(), testing::ExitedWithCode(255),
                "abort: the board at port 300 delivered no spectrum within 2.0 seconds \\(no "
                "program loaded, wrong port or window\\)");
}

TEST(BoardAccess, CopiesSwapsAndTicks) {
    power("tone:1000", "fast");
    uint16_t words[3] = {0x1234, 0xABCD, 0x0001};
    // The count is in words, so the third word must stay as it was, and a count of 0 changes
    // nothing.
    swap_bytes(words, 2);
    EXPECT_EQ(words[0], 0x3412);
    EXPECT_EQ(words[1], 0xCDAB);
    EXPECT_EQ(words[2], 0x0001);
    swap_bytes(words, 0);
    EXPECT_EQ(words[0], 0x3412);
    EXPECT_EQ(swap_word(0x00FF), 0xFF00);

    copy_to_board(512, test_segment, words, 2); // word index 512 is byte offset 1024
    // The copy itself swaps nothing: 0x3412 goes out low byte first, as 0x12 and then 0x34.
    EXPECT_EQ(board_window_bytes()[1024], 0x12);
    EXPECT_EQ(board_window_bytes()[1025], 0x34);
    uint16_t back[2] = {7, 7};
    copy_from_board(512, test_segment, back, 0);
    EXPECT_EQ(back[0], 7);
    copy_from_board(512, test_segment, back, 2);
    EXPECT_EQ(back[0], 0x3412);
    EXPECT_EQ(back[1], 0xCDAB);

    // The end lies below the start, so midnight came between: 1573040 - 1573000 = 40 ticks before
    // it and 20 after, 60 in all.
    EXPECT_DOUBLE_EQ(elapsed_seconds(1573000, 20), 60 * 54.92540954 / 1000.0);
    EXPECT_NEAR(elapsed_seconds(1573000, 20), 3.2955, 5e-5);
    EXPECT_EQ(elapsed_seconds(1234, 1234), 0.0);
    EXPECT_NEAR(elapsed_seconds(0, 1573040 / 24), 3600.0, 0.1);
}

TEST(BoardAccess, TicksCountFromLocalMidnight) {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    uint32_t ticks = read_ticks();
    EXPECT_LT(ticks, 1573040u);
    // A day has 1573040 ticks, about 18.2 a second, so the 40 allowed below are some 2.2 seconds.
    double expected = seconds * 1573040.0 / 86400.0;
    // Allow for the second that may turn between the two readings, and for midnight.
    EXPECT_TRUE(std::abs(double(ticks) - expected) < 40.0 || ticks < 40) << ticks;
}
