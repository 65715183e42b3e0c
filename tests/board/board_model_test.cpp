// The board end to end through its ports and window, as the programs see it.
#include "board/board.h"
#include "board/board_state.h"
#include "board_support.h"
#include "program_run.h"
#include "pc/bus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// What a Hann window makes of a sine delta lines off the centre of a line (scalloping).
double hann_response(double delta) {
    // sin(x) / x is 0 / 0 at the centre, so the limit is returned directly. A delta of 1 or -1
    // would also divide by zero; callers stay within half a line. For 0.4 the result is about
    // 0.90.
    if (delta == 0.0) return 1.0;
    double x = M_PI * delta;
    return std::sin(x) / x / (1.0 - delta * delta);
}

void load_fft512() { put_image(read_image(generated_image("fft512.hex"))); }
} // namespace

// Reading base + 6 is the start strobe and the value read does not matter. With an empty window
// the strobe must neither set the board running nor count an acquisition.
TEST(BoardModel, PowerOnHoldsNoProgramAndNeverAnswers) {
    power("tone:1000", "fast");
    const uint8_t* window = board_window_bytes();
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(window[i], 0) << i;
    program_timer(1250);
    inp(test_port + 6);
    EXPECT_FALSE(poll_ready(20));
    EXPECT_FALSE(board_running());
    EXPECT_EQ(board_acquisitions(), 0u);
}

// Each case spoils a fresh copy of the same image, so a refusal can only come from that one
// change. The lambdas capture nothing, which lets them be held as plain function pointers.
TEST(BoardModel, OnlyAValidImageRuns) {
    struct image_case {
        const char* what;
        void (*spoil)(std::vector<uint16_t>&);
    };
    const image_case cases[] = {
        {"valid", [](std::vector<uint16_t>&) {}},
        {"one table word changed", [](std::vector<uint16_t>& w) { w[900] ^= 0x0100; }},
        {"header word changed", [](std::vector<uint16_t>& w) { w[5] = 8192; }},
        {"words not swapped",
         [](std::vector<uint16_t>& w) {
             // Exchanges the two bytes of each word, as if the image had been copied in the wrong
             // byte order.
             for (auto& x : w) x = uint16_t(x << 8 | x >> 8);
         }},
        {"no image at all", [](std::vector<uint16_t>& w) { std::fill(w.begin(), w.end(), 0); }},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Powering on again empties the window and the acquisition count, so the valid image of
        // the first case cannot help the later ones.
        power("tone:1000", "fast");
        std::vector<uint16_t> words = read_image(generated_image("fft512.hex"));
        c.spoil(words);
        put_image(words);
        program_timer(1250);
        inp(test_port + 6);
        // The expectation hangs on the label, so the good case must keep the exact text "valid".
        bool valid = std::string(c.what) == "valid";
        EXPECT_EQ(poll_ready(20), valid);
        EXPECT_EQ(board_acquisitions(), valid ? 1u : 0u);
    }
}

TEST(BoardModel, StatusReads58OnlyAfterTheBlockIsWritten) {
    power("tone:1000:0.5", "realtime");
    load_fft512();
    program_timer(1250); // 5000 Hz: 512 samples take 102.4 ms
    // The result block starts at byte 1024, 256 words long. Marking the low byte of each word
    // shows whether the board has written there yet.
    for (int k = 0; k < 256; ++k) pokeb(test_segment, uint16_t(1024 + 2 * k), 0xA5);
    // Taken before the start strobe, so the measured time cannot come out shorter than the
    // acquisition.
    auto start = std::chrono::steady_clock::now();
    inp(test_port + 6);
    EXPECT_NE(inp(test_port), 0x58);
    bool untouched = true;
    for (int k = 0; k < 256; ++k) untouched &= board_window_bytes()[1024 + 2 * k] == 0xA5;
    // On a busy machine the 102.4 ms may already be over by now, and then the marks may rightly be
    // gone. They are judged only if less than 100 ms has passed.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
        EXPECT_TRUE(untouched); // still acquiring, so the old block stands
    }
    while (inp(test_port) != 0x58) {}
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 512.0 / 5000.0);
    EXPECT_EQ(peak_line(), 102);
}

// Four blocks of 512 samples at 5000 Hz use 0.41 s of the one-second sweep. It does not reach its
// end, so the peak must rise with every block.
TEST(BoardModel, FastPaceIsReadyAtOnceAndAdvancesTheInput) {
    power("sweep:100:2400:1", "fast");
    load_fft512();
    program_timer(1250);
    int previous = -1;
    for (int i = 0; i < 4; ++i) {
        inp(test_port + 6);
        EXPECT_EQ(inp(test_port), 0x58); // the first status read after the start strobe
        inp(test_port + 7);
        int peak = peak_line(); // the sweep moves on by 512 samples each time
        EXPECT_GT(peak, previous);
        previous = peak;
    }
    EXPECT_EQ(board_acquisitions(), 4u);
}

TEST(BoardModel, MagnitudesFollowTheDocumentedScale) {
    struct tone_case {
        double frequency, amplitude;
        int line;
    };
    const tone_case cases[] = {
        {1000.0, 0.5, 102},                 // 102.4 lines: off centre by 0.4
        {100 * 5000.0 / 512, 0.25, 100},    // centred on line 100
        {200 * 5000.0 / 512, 1.0, 200},     // full scale
    };
    for (const tone_case& c : cases) {
        SCOPED_TRACE(c.frequency);
        std::string input = "tone:" + std::to_string(c.frequency) + ":" + std::to_string(c.amplitude);
        power(input.c_str(), "fast");
        load_fft512();
        program_timer(1250);
        inp(test_port + 6);
        ASSERT_TRUE(poll_ready(1));
        EXPECT_EQ(peak_line(), c.line);
        // The first case expects 16384 * 0.5 * 0.90, about 7380; the full-scale tone on its line
        // expects 16384.
        double expected = 16384.0 * c.amplitude * hann_response(c.frequency * 512 / 5000 - c.line);
        EXPECT_NEAR(result_word(c.line), expected, 0.02 * expected);
    }
    // With no signal each result word must be exactly 0, with no tolerance.
    power("tone:0:0", "fast"); // silence
    load_fft512();
    program_timer(1250);
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    for (int k = 0; k < 256; ++k) EXPECT_EQ(result_word(k), 0) << k;
}

// A control byte at base + 7 picks the timer, then the divisor follows low byte first, at base + 4
// for timer 0 and base + 6 for timer 2. Loading one must leave the other alone. Ports 6 and 7 are
// missing from the list of silent ports because reading them starts and stops the board.
TEST(BoardModel, TimerPortsAndStrobes) {
    power("tone:1000", "fast");
    EXPECT_EQ(board_timer_divisor(0), -1);
    outp(test_port + 7, 0x34);
    outp(test_port + 4, 0x00);
    EXPECT_EQ(board_timer_divisor(0), -1); // the high byte is still to come
    outp(test_port + 4, 0x00);
    EXPECT_EQ(board_timer_divisor(0), 65536); // a divisor of 0 counts 65536
    EXPECT_DOUBLE_EQ(board_sample_rate(), 6250000.0 / 65536);
    outp(test_port + 7, 0xB4);
    outp(test_port + 6, 0xE2);
    outp(test_port + 6, 0x04);
    EXPECT_EQ(board_timer_divisor(2), 1250);
    EXPECT_EQ(board_timer_divisor(0), 65536);
    // Ports the board does not answer, within its eight and beside them.
    for (int p : {1, 2, 3, 4, 5, 8}) EXPECT_EQ(inp(uint16_t(test_port + p)), 0xFF) << p;
}

TEST(BoardModel, StopKeepsAFinishedBlockAndStartBeginsAFreshOne) {
    power("tone:1000:0.5", "fast");
    load_fft512();
    program_timer(1250);
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    inp(test_port + 7);
    // The stop strobe must not withdraw a block that is already complete: status and data both
    // stay readable.
    EXPECT_EQ(inp(test_port), 0x58);
    EXPECT_EQ(peak_line(), 102);
    // Realtime: a stop before the samples are in leaves no block.
    power("tone:1000:0.5", "realtime");
    // Powering on cleared the window and the timers, so the image and the divisor have to be given
    // again.
    load_fft512();
    program_timer(39062); // 160 Hz: 3.2 seconds an acquisition
    inp(test_port + 6);
    // Stops at once, long before 512 samples at 160 Hz could be in.
    inp(test_port + 7);
    EXPECT_FALSE(poll_ready(3));
    EXPECT_EQ(board_acquisitions(), 0u);
}

// Each bad setting must end the program with code 2 and a message naming the variable and the
// offending text. EXPECT_EXIT runs every case in its own child process, so none leaves the board
// half set up for the next.
TEST(BoardModelDeathTest, MalformedSettingsEndTheProgram) {
    struct setting_case {
        const char *jumpers, *input, *pace, *message;
    };
    // A null pointer leaves that setting out. Segment ff00 fails because 0xFF000 + 8192 = 0x101000
    // lies beyond the first megabyte. Messages are regular expressions: the dot in 'tone:1000.'
    // matches the plus sign, which would otherwise mean repetition.
    const setting_case cases[] = {
        {"port=300,window=a000", nullptr, nullptr, "DSPBOARD: window a000.*overlaps display memory"},
        {"window=b900", nullptr, nullptr, "DSPBOARD: window b900.*overlaps display memory"},
        {"window=ff00", nullptr, nullptr, "DSPBOARD: window ff00.*past the end"},
        {"port=3c0", nullptr, nullptr, "DSPBOARD: port 3c0.*display adapter"},
        {"port=30g", nullptr, nullptr, "DSPBOARD: port '30g' is not"},
        {"clock=fast", nullptr, nullptr, "DSPBOARD: clock 'fast' is not"},
        {"irq=5", nullptr, nullptr, "DSPBOARD: 'irq=5' is not a setting"},
        {nullptr, nullptr, "slow", "DSPBOARD_PACE: 'slow' is not a pace"},
        {nullptr, "fog", nullptr, "DSPBOARD_INPUT: 'fog' is not an input"},
        // A known input with fields missing or left over says which.
        {nullptr, "tone", nullptr, "DSPBOARD_INPUT: 'tone': FREQ is missing \\(tone:FREQ\\[:AMPL\\]\\)"},
        {nullptr, "sweep:100:200", nullptr,
         "DSPBOARD_INPUT: 'sweep:100:200': SECONDS is missing \\(sweep:FROM:TO:SECONDS\\[:AMPL\\]\\)"},
        {nullptr, "sweep", nullptr, "DSPBOARD_INPUT: 'sweep': FROM is missing"},
        {nullptr, "noise:0.1:2", nullptr,
         "DSPBOARD_INPUT: 'noise:0.1:2': one field too many \\(noise\\[:AMPL\\]\\)"},
        {nullptr, "tone:1:0.1:2:3", nullptr, "DSPBOARD_INPUT: 'tone:1:0.1:2:3': 2 fields too many"},
        {nullptr, "tone:1k", nullptr, "DSPBOARD_INPUT: 'tone:1k': frequency '1k'"},
        {nullptr, "tone:1000:2", nullptr, "DSPBOARD_INPUT: 'tone:1000:2': amplitude '2'"},
        {nullptr, "tone:1000+", nullptr, "DSPBOARD_INPUT: 'tone:1000.': frequency '1000.' is not"},
        {nullptr, "sweep:1:2:0", nullptr, "DSPBOARD_INPUT: 'sweep:1:2:0': sweep time"},
        {nullptr, "file:", nullptr, "DSPBOARD_INPUT: 'file:' names no audio file"},
        {nullptr, "capture:", nullptr, "DSPBOARD_INPUT: 'capture:' names no source"},
    };
    for (const setting_case& c : cases)
        EXPECT_EXIT(board_power_on(c.jumpers, c.input, c.pace), testing::ExitedWithCode(2),
                    c.message)
            << c.message;
}

TEST(BoardModel, SettingsParseWithTheirDefaultsAndBlanks) {
    // The port is read as hexadecimal without a prefix, and blanks around names, values and commas
    // are ignored. An empty pace means real time, as the test for the fast pace below shows.
    board_power_on(" port = 2a0 , clock=20e6", "", "");
    EXPECT_EQ(board_port_base(), 0x2A0);
    EXPECT_EQ(board_window_segment(), 0xD000);
    EXPECT_EQ(board_clock(), 20e6);
    EXPECT_FALSE(board_pace_fast());
    EXPECT_EQ(inp(0x300), 0xFF); // nothing at the default port now
    EXPECT_NE(inp(0x2A0), 0xFF);

    power("tone:1e+3:0.25 + noise:0.001+tone:2000:0.25", "fast");
    load_fft512();
    program_timer(1250);
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    EXPECT_GT(result_word(102), 3000);
    EXPECT_GT(result_word(205), 3000);
    EXPECT_LT(result_word(150), 100);
}

TEST(BoardModel, RealtimeStatusReadsSleepInsteadOfSpinning) {
    power("tone:1000:0.5", "realtime");
    load_fft512();
    program_timer(156); // 40064 Hz: a first, short acquisition plans the transform
    inp(test_port + 6);
    while (inp(test_port) != 0x58) {}
    // 6250000 / 6250 = 1000 Hz, so 512 samples take 0.512 s, long enough to compare processor time
    // with elapsed time.
    program_timer(6250); // 1000 Hz: half a second
    // Reads the processor time used by the whole process, which stands still while it sleeps.
    auto cpu = [] {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    double cpu_before = cpu();
    auto start = std::chrono::steady_clock::now();
    inp(test_port + 6);
    // Starts at 1 because the read that ends the loop is not counted inside it.
    int reads = 1;
    while (inp(test_port) != 0x58) ++reads;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 0.512);
    EXPECT_LT(cpu() - cpu_before, wall / 2); // a spinning poll would use all of it
    // Fewer than 200 reads in at least 0.512 s means each one waits more than 2.5 ms on average.
    EXPECT_LT(reads, 200);
}

// The processor's arithmetic alone, with no clock, no bus and no input: an image's window
// bytes checked, then a sine centred on a line transformed, as a test hands them over.
TEST(BoardModel, TheTransformWorksWithoutAClock) {
    // Needs neither power() nor a claimed port, because the image's bytes go straight to the
    // check. transform_block then takes the program that the check accepted.
    std::vector<uint8_t> window = window_bytes(read_image(generated_image("fft512.hex")));
    board_program program{};
    ASSERT_TRUE(transform_check_program(window.data(), program));
    float samples[image_fft_length];
    for (int n = 0; n < image_fft_length; ++n)
        samples[n] = float(0.25 * std::sin(2 * M_PI * 100 * n / image_fft_length));
    uint16_t result[image_result_words];
    transform_block(program, samples, result);
    // Amplitude 0.25 should give 4096, and 2 percent allows about 82 either way.
    EXPECT_NEAR(result[100], 16384.0 * 0.25, 0.02 * 16384.0 * 0.25);
    EXPECT_EQ(*std::max_element(result, result + image_result_words), result[100]);

    // The signature's place is counted in words, hence the doubling for a byte index. One flipped
    // bit must be enough for the image to be refused.
    window[2 * image_signature_word] ^= 1; // one bit of the signature wrong
    EXPECT_FALSE(transform_check_program(window.data(), program));
}
