// The analyser's arithmetic: sample-rate acceptance, the timer, the reference, the averaging
// rows and the key commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avgspec/averaging.h"
#include "avgspec/avg_state.h"
#include "avgspec/board_access.h"
#include "avgspec/program_flow.h"
#include "avgspec/reference.h"
#include "fake_devices.h"
#include "pc/keyboard.h"
#include "host/console/keys.h"
#include "machine.h"

namespace {

// Reads text with %f, the conversion that rounds to a 32-bit real. A failed scan is reported but
// not fatal, and then the -1.0 set beforehand comes back. "nan" and "inf" scan successfully, so
// they reach the acceptance check as values.
float scan_real(const char* text) {
    float v = -1.0f;
    EXPECT_EQ(std::sscanf(text, "%f", &v), 1) << text;
    return v;
}

// The field is seven wide and padded on the left, so 100.0 gives " 100.00" with its leading space
// while 5000.0 fills it exactly. The expected strings below must keep that padding.
std::string format_rate(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%7.2f", double(rate));
    return text;
}

} // namespace

TEST(SampleRate, AcceptanceAtTheLimitsAsThe32BitRealHoldsTheAnswer) {
    struct row {
        const char* answer;
        bool accepted;
    };
    const row table[] = {
        {"79.9", false},     {"79.99999", false}, {"40000.1", false}, {"40000.2", false},
        {"80", true},        {"79.999999", true}, {"40000", true},    {"40000.09", true},
        {"40000.09765625", true}, {"nan", false}, {"inf", false},     {"-5000", false},
    };
    for (const row& r : table)
        EXPECT_EQ(sample_rate_acceptable(scan_real(r.answer)), r.accepted) << r.answer;
    // Shows that rounding in the scan, not a tolerance in the check, lets 79.999999 through.
    EXPECT_EQ(scan_real("79.999999"), 80.0f);
}

// Follows an answer through timer_divisor and program_timer. The divisor is 6250000 / answer with
// its fraction dropped: 95.4 gives 65513.6, hence 65513. The rate is then worked out again from
// that divisor, so 40000 gives 156 and comes back as 40064.10 rather than as the rate asked for.
TEST(Timer, DivisorBytesAndRate) {
    avg_state_start();
    // Takes the four ports 0x304 to 0x307, so that what program_timer writes ends up in
    // port_writes.
    bus_claim_ports(0x304, 4, no_port_read, record_port_write);
    struct row {
        float answer;
        int32_t divisor;
        uint8_t low, high;
        float rate;
        const char* printed;
    };
    const row table[] = {
        {5000.0f, 1250, 0xE2, 0x04, 5000.0f, "5000.00"},
        {40000.0f, 156, 0x9C, 0x00, 40064.1015625f, "40064.10"},
        {40000.09765625f, 156, 0x9C, 0x00, 40064.1015625f, "40064.10"},
        {100.0f, 62500, 0x24, 0xF4, 100.0f, " 100.00"},
        // Below about 95.37 Hz the divisor would not fit the counters: held at 65535, so
        // the rate printed is the rate the board runs at.
        {80.0f, 65535, 0xFF, 0xFF, float(6250000.0 / 65535), "  95.37"},
        {95.0f, 65535, 0xFF, 0xFF, float(6250000.0 / 65535), "  95.37"},
        {95.4f, 65513, 0xE9, 0xFF, float(6250000.0 / 65513), "  95.40"},
    };
    for (const row& r : table) {
        // The recorder appends, so the writes of the row before must go or the count of six below
        // would fail.
        port_writes.clear();
        int32_t d = timer_divisor(r.answer);
        EXPECT_EQ(d, r.divisor) << r.answer;
        float rate = 0.0f;
        program_timer(d, double(timer_input_frequency), rate);
        EXPECT_EQ(rate, r.rate) << r.answer;
        EXPECT_EQ(format_rate(rate), r.printed);
        // Fatal on purpose: the loop below indexes six entries and would read past the end of a
        // shorter list.
        ASSERT_EQ(port_writes.size(), 6u);
        // Order counts as much as value: a write to 0x307 comes first, then the low byte and the
        // high byte on one port. Both groups carry the same divisor, for example 1250 = 0x04E2 as
        // 0xE2, then 0x04.
        const port_write expected[6] = {{0x307, 0x34}, {0x304, r.low}, {0x304, r.high},
                                        {0x307, 0xB4}, {0x306, r.low}, {0x306, r.high}};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(port_writes[i].port, expected[i].port) << r.answer << " write " << i;
            EXPECT_EQ(port_writes[i].value, expected[i].value) << r.answer << " write " << i;
        }
    }
    bus_release_ports(0x304, 4);
}

// Comparing the whole vector fixes the number and order of the words as well as their text. The
// path given must come first, unchanged.
TEST(Loader, CommandLineForTheFixedBoardValues) {
    avg_state_start();
    std::vector<std::string> words = loader_command_line("/some/folder/avgspec");
    std::vector<std::string> expected = {"/some/folder/avgspec", "ffthy", "d000", "300", "0"};
    EXPECT_EQ(words, expected);
}

// The steps work in place on avg_state.reference, so their order matters: add_to_reference sums
// spectra into it, smooth_reference replaces the sums with seven-line means and returns the peak,
// and reference_rows_and_factors draws those means and then overwrites them with factors.
class Reference : public ::testing::Test {
protected:
    void SetUp() override { avg_state_start(); }
    // One spectrum of n at line and 0 elsewhere, added to the cleared reference.
    void add_line(int line, int16_t n) {
        // Without this a second add_line would add the first line again, and a test with two lines
        // would count the earlier one twice.
        std::memset(avg_state.raw_spectrum, 0, sizeof avg_state.raw_spectrum);
        avg_state.raw_spectrum[line] = n;
        add_to_reference();
    }
};

TEST_F(Reference, SingleLineIsSmoothedOverSevenLinesAndBecomesFactorsOfOne) {
    add_line(100, 700);
    reference_peak peak = smooth_reference();
    EXPECT_EQ(peak.value, 100.0f);
    EXPECT_EQ(peak.line, 97); // the first of the equal maxima
    for (int k = 0; k < 256; k++)
        EXPECT_EQ(avg_state.reference[k], (k >= 97 && k <= 103) ? 100.0f : 0.0f) << k;
    reference_rows_and_factors(peak.value);
    for (int k = 0; k < 256; k++) {
        bool lit = k >= 97 && k <= 103;
        EXPECT_EQ(avg_state.trace_rows[2 * k], lit ? 80 : 180) << k;
        EXPECT_EQ(avg_state.reference[k], lit ? 1.0f : 0.0f) << k;
    }
    EXPECT_EQ(avg_state.trace_rows[193], 130); // midpoint of lines 96 and 97
    EXPECT_EQ(avg_state.trace_rows[195], 80);
    // Odd entries lie halfway between two lines, but the last has no line after it and repeats its
    // neighbour.
    EXPECT_EQ(avg_state.trace_rows[511], avg_state.trace_rows[510]);
}

TEST_F(Reference, LowLinesAreDrawnButGetNoFactor) {
    add_line(20, 700);
    reference_peak peak = smooth_reference();
    EXPECT_EQ(peak.value, 100.0f);
    EXPECT_EQ(peak.line, 17);
    reference_rows_and_factors(peak.value);
    EXPECT_EQ(avg_state.trace_rows[40], 80);
    for (int k = 0; k < 256; k++) EXPECT_EQ(avg_state.reference[k], 0.0f) << k;
}

TEST_F(Reference, FactorOnlyStrictlyAboveAFiftiethOfThePeak) {
    struct row {
        int16_t weak;
        float factor;
    };
    // 14 / 7 = 2 is exactly 100 / 50 and gets nothing, while 15 / 7 = 2.14 gets about 46.67. The
    // expected factor is rounded to a real at the same stages as the computed one, because the
    // comparison is exact.
    const row table[] = {{14, 0.0f}, {15, float(100.0f / float(15 / 7.0))}};
    for (const row& r : table) {
        // The factors left by the row before sit in the same array and would otherwise be added to
        // as if they were sums.
        std::memset(avg_state.reference, 0, sizeof avg_state.reference);
        add_line(100, 700);
        add_line(200, r.weak); // smoothed to weak / 7 at lines 197..203; 14 gives M / 50
        reference_peak peak = smooth_reference();
        reference_rows_and_factors(peak.value);
        EXPECT_EQ(avg_state.reference[200], r.factor) << r.weak;
        EXPECT_EQ(avg_state.reference[100], 1.0f);
    }
}

TEST_F(Reference, EdgesZeroedAfterThePeakSearchAndLines249And250KeepTheirSums) {
    add_line(4, 700);   // smoothed into lines 3..5 (then zeroed), 6 and 7
    add_line(250, 350); // line 250 keeps its sum; lines 247 and 248 are smoothed from it
    reference_peak peak = smooth_reference();
    EXPECT_EQ(peak.value, 100.0f);
    EXPECT_EQ(peak.line, 3); // found before lines 3 to 5 were zeroed
    for (int k : {0, 1, 2, 3, 4, 5, 251, 252, 253, 254, 255})
        EXPECT_EQ(avg_state.reference[k], 0.0f) << k;
    EXPECT_EQ(avg_state.reference[7], 100.0f);
    EXPECT_EQ(avg_state.reference[8], 0.0f);
    EXPECT_EQ(avg_state.reference[248], 50.0f);
    EXPECT_EQ(avg_state.reference[249], 0.0f);
    EXPECT_EQ(avg_state.reference[250], 350.0f);
}

TEST_F(Reference, WithoutEnergyThePeakIsNotAboveZero) {
    add_line(252, 700); // only lines beyond 248: nothing smoothed
    EXPECT_EQ(smooth_reference().value, 0.0f);
    std::memset(avg_state.reference, 0, sizeof avg_state.reference);
    add_line(100, -700);
    EXPECT_EQ(smooth_reference().value, 0.0f); // lines 0..2 hold 0.0, the largest
}

// The row is offset - (average >> scale). The fraction goes before the shift: 319.9 becomes 319,
// 319 >> 5 = 9, row 171. The shift rounds downwards, so -100 >> 5 is -4 and gives 184. Cut to 16
// bits, 75574 would be 10038 and land on row 171 instead of 107.
TEST(Averaging, RowsFromAverages) {
    struct row {
        double average;
        int16_t scale, offset, expected;
    };
    const row table[] = {
        {320.0, 5, 180, 170},  {-100.0, 5, 180, 184},  {10000.0, 0, 180, 1},
        {0.0, 5, 120, 120},    {319.9, 5, 180, 171},   {-31.9, 5, 180, 181},
        // Averages beyond 16 bits are shifted whole, so a larger scale still tells them
        // apart; rows above the screen become 1, rows below it are held in 16 bits.
        {75574.0, 10, 180, 107}, {68200.0, 10, 180, 114}, {75574.0, 5, 180, 1},
        {1e9, 15, 180, 1},     {1e9, 0, 180, 1},       {-1e9, 0, 180, 32767},
        {-1e9, 15, 0, 30518},  {-40000.0, 8, 0, 157},
    };
    for (const row& r : table)
        EXPECT_EQ(average_row(r.average, r.scale, r.offset), r.expected) << r.average;
}

// Runs consider_spectrum on global state, one spectrum per call. The expected rows depend on the
// scale of 5 and offset of 180 in force after SetUp.
class Pass : public ::testing::Test {
protected:
    void SetUp() override {
        avg_state_start();
        // The running averages and the unfinished group carry over from pass to pass, so they must
        // not carry over from test to test.
        std::memset(&avg_loop, 0, sizeof avg_loop);
        avg_state.rate = 5000.0f;
        avg_state.sampl = 1;
        avg_state.reference[100] = 1.0f;
        // Displayed rows are held to 1 or more, so -7 marks an entry that has not been drawn.
        for (int k = 0; k < 512; k++) avg_state.trace_rows[k] = -7;
    }
    void spectrum_with(int16_t at_test_lines, int16_t at_100) {
        std::memset(avg_state.raw_spectrum, 0, sizeof avg_state.raw_spectrum);
        for (int k = 100; k <= 150; k += 10) avg_state.raw_spectrum[k] = at_test_lines;
        avg_state.raw_spectrum[100] = at_100;
    }
    std::string run_pass() {
        testing::internal::CaptureStdout();
        consider_spectrum();
        return testing::internal::GetCapturedStdout();
    }
};

// A spectrum is used when its six test lines add up to more than 3: five ones and -1 make 4 and
// pass, five ones and -2 make 3 and do not.
TEST_F(Pass, SpectrumWithoutSignalInTheTestBandIsSkippedButCounted) {
    struct row {
        int16_t each, at_100;
        bool used;
    };
    const row table[] = {
        {0, 3, false}, {0, 4, true}, {1, -1, true}, {1, -2, false},
        {20000, 20000, false}, // the six add up in 16 bits: 120000 wraps to -11072
    };
    for (const row& r : table) {
        avg_loop.group_count = 0;
        // With a group of two, an accepted spectrum leaves the count at 1. With a group of one it
        // would complete the group and the count would be back at 0, just as for a skipped
        // spectrum.
        avg_state.sampl = 2;
        spectrum_with(r.each, r.at_100);
        int32_t passes = avg_settings.pass_count;
        run_pass();
        EXPECT_EQ(avg_loop.group_count, r.used ? 1 : 0) << r.each << " " << r.at_100;
        EXPECT_EQ(avg_settings.pass_count, passes + 1);
    }
}

// The group's sum is not divided by its size: two spectra of 350 enter as 700. The frequency shown
// is 100 * 5000 / 512 = 976.6, printed as 977, and the entry between rows 1 and 180 is 90, the
// half dropped.
TEST_F(Pass, GroupIsDisplayedWhenCompleteWithItsStatusLine) {
    avg_settings.tconst = 1.0f;
    avg_state.sampl = 2;
    spectrum_with(0, 350);
    std::string first = run_pass();
    EXPECT_EQ(first.find("Rate="), std::string::npos);
    EXPECT_EQ(avg_state.trace_rows[200], -7); // nothing shown yet
    std::string second = run_pass();
    EXPECT_EQ(avg_loop.group_count, 0);
    // x = 1.0 * 700 * 10.0 = 7000; row 180 - (7000 >> 5) is above the top: 1.
    EXPECT_EQ(avg_loop.average[100], 7000.0f);
    EXPECT_EQ(avg_state.trace_rows[200], 1);
    EXPECT_EQ(avg_state.trace_rows[202], 180);
    EXPECT_EQ(avg_state.trace_rows[201], 90);
    EXPECT_EQ(avg_state.trace_rows[511], 180);
    EXPECT_EQ(avg_loop.group_sum[100], 0.0f);
    EXPECT_NE(second.find("Rate=  5000 Hz Scale= 5 tconst=  1.0000 sampl= 2 freq=  977 "
                          "amp= 7000  "),
              std::string::npos)
        << second;
}

// Counts of 0 and -5 act as 1. Each round gives 32 * 10 = 320, and 320 >> 5 = 10 puts the row at
// 170.
TEST_F(Pass, CountsOfOneOrLessDisplayEveryAcceptedSpectrum) {
    for (int sampl : {1, 0, -5}) {
        avg_state.sampl = int16_t(sampl);
        avg_settings.tconst = 1.0f;
        avg_loop.average[100] = 12345.0f; // with tconst 1.0 the past does not count
        spectrum_with(0, 32);
        std::string out = run_pass();
        EXPECT_NE(out.find("Rate="), std::string::npos) << sampl;
        EXPECT_EQ(avg_loop.average[100], 320.0f) << sampl;
        EXPECT_EQ(avg_state.trace_rows[200], 170) << sampl;
    }
}

// The first pass starts from an average of zero: 0.25 * 320 = 80. These fractions are exact in
// binary, so exact comparison is sound.
TEST_F(Pass, ExponentialAverageWithTconst) {
    avg_settings.tconst = 0.25f;
    spectrum_with(0, 32); // x = 320
    run_pass();
    EXPECT_EQ(avg_loop.average[100], 80.0f);
    run_pass();
    EXPECT_EQ(avg_loop.average[100], 140.0f); // 0.25 * 320 + 0.75 * 80
    EXPECT_EQ(avg_state.trace_rows[200], 180 - (140 >> 5));
}

TEST_F(Pass, NoPositiveAverageShowsLine64AndAmpZero) {
    avg_state.reference[100] = 0.0f;
    spectrum_with(0, 50);
    std::string out = run_pass();
    EXPECT_NE(out.find("freq=  625 amp=   0  "), std::string::npos) << out;
}

TEST_F(Pass, PeakSearchStartsAtLine41) {
    avg_settings.tconst = 1.0f;
    avg_state.reference[40] = 1.0f;
    avg_state.reference[41] = 1.0f;
    spectrum_with(0, 10);
    avg_state.raw_spectrum[40] = 100;
    avg_state.raw_spectrum[41] = 20;
    std::string out = run_pass();
    // Line 41: 41 * 5000 / 512 = 400.4 Hz; amp 200.
    EXPECT_NE(out.find("freq=  400 amp= 200  "), std::string::npos) << out;
}

// The counter is printed before it is advanced, so 32675 still appears and 0 comes next. The
// spectrum is empty, which shows that skipped passes print and count too.
TEST_F(Pass, PassCounterWrapsAfter32675) {
    avg_settings.pass_count = 32675;
    spectrum_with(0, 0);
    EXPECT_NE(run_pass().find("32675   "), std::string::npos);
    EXPECT_EQ(avg_settings.pass_count, 0);
    EXPECT_NE(run_pass().find("    0   "), std::string::npos);
    EXPECT_EQ(avg_settings.pass_count, 1);
}

// Each row sets all three settings and checks all three, so a key that disturbs another setting is
// caught. F1 halves tconst down to tconst_floor and F2 doubles it up to 1.0: 0.6 ends at 1.0, not
// 1.2. Scale moves by 1 within 0 to 15, offset by 10 within 0 to 180. The keys that return an
// action change no setting.
TEST(Keys, CommandsAndTheirLimits) {
    avg_state_start();
    struct row {
        uint8_t key;
        float tconst_before;
        int16_t scale_before, offset_before;
        float tconst_after;
        int16_t scale_after, offset_after;
        key_action action;
    };
    const row table[] = {
        {scan_f1, 0.5f, 5, 180, 0.25f, 5, 180, key_action::none},
        {scan_f1, 0.0002f, 5, 180, tconst_floor, 5, 180, key_action::none},
        {scan_f1, tconst_floor, 5, 180, tconst_floor, 5, 180, key_action::none},
        {scan_f2, 0.6f, 5, 180, 1.0f, 5, 180, key_action::none},
        {scan_f2, 0.25f, 5, 180, 0.5f, 5, 180, key_action::none},
        {scan_up, 0.5f, 0, 180, 0.5f, 0, 180, key_action::none},
        {scan_up, 0.5f, 5, 180, 0.5f, 4, 180, key_action::none},
        {scan_down, 0.5f, 15, 180, 0.5f, 15, 180, key_action::none},
        {scan_down, 0.5f, 5, 180, 0.5f, 6, 180, key_action::none},
        {scan_pgup, 0.5f, 5, 0, 0.5f, 5, 0, key_action::none},
        {scan_pgup, 0.5f, 5, 180, 0.5f, 5, 170, key_action::none},
        {scan_pgdn, 0.5f, 5, 180, 0.5f, 5, 180, key_action::none},
        {scan_pgdn, 0.5f, 5, 0, 0.5f, 5, 10, key_action::none},
        {0x1E, 0.5f, 5, 180, 0.5f, 5, 180, key_action::none}, // scan code of A
        {0, 0.5f, 5, 180, 0.5f, 5, 180, key_action::none},
        {scan_f3, 0.5f, 5, 180, 0.5f, 5, 180, key_action::exit},
        {scan_f4, 0.5f, 5, 180, 0.5f, 5, 180, key_action::restart},
        {scan_f10, 0.5f, 5, 180, 0.5f, 5, 180, key_action::enter_tconst},
    };
    for (const row& r : table) {
        avg_settings.tconst = r.tconst_before;
        avg_settings.scale = r.scale_before;
        avg_settings.offset = r.offset_before;
        EXPECT_EQ(key_command(r.key), r.action) << int(r.key);
        EXPECT_EQ(avg_settings.tconst, r.tconst_after) << int(r.key);
        EXPECT_EQ(avg_settings.scale, r.scale_after) << int(r.key);
        EXPECT_EQ(avg_settings.offset, r.offset_after) << int(r.key);
    }
    avg_settings.offset = 180;
    // Repeated presses build on one another: 18 steps of 10 take 180 exactly to 0.
    for (int i = 0; i < 18; i++) key_command(scan_pgup);
    EXPECT_EQ(avg_settings.offset, 0);
}

// Zero must not survive as a weight: the average would keep all of its past and take in nothing
// new. Values within the limits, the limit 1.0 included, come through unchanged.
TEST(Keys, EnteredTconstIsClamped) {
    const float table[][2] = {{5.0f, 1.0f}, {0.0f, tconst_floor}, {-3.0f, tconst_floor},
                              {0.3f, 0.3f}, {1.0f, 1.0f}};
    for (auto& r : table) {
        avg_settings.tconst = r[0];
        clamp_tconst();
        EXPECT_EQ(avg_settings.tconst, r[1]) << r[0];
    }
}

// The prompt's key is read whole: an extended key leaves nothing behind for the next read.
TEST(Keys, TheKeyAtAPromptIsReadWhole) {
    // The script has to be in the environment before keys_setup. F1 and up each read as a single
    // 0. Had their second byte been left waiting, the next read would return it in place of 'a' or
    // 'b'.
    setenv("PC_KEYS", "F1,a,up,b", 1);
    keys_setup();
    EXPECT_EQ(wait_key(), 0);
    EXPECT_EQ(wait_key(), 'a');
    EXPECT_EQ(wait_key(), 0);
    EXPECT_EQ(wait_key(), 'b');
    // The environment belongs to the whole process, so the script is taken out again for the tests
    // that follow.
    unsetenv("PC_KEYS");
}
