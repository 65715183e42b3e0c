// The board's inputs: an audio file resampled to the board's rate, and inputs that cannot open.
#include "board/board.h"
#include "board_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "pc/bus.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
void write_tone_file(const std::string& path, int rate, int channels, double frequency, double amplitude) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(size_t(rate) * size_t(channels)); // one second
    for (int i = 0; i < rate; ++i)
        for (int c = 0; c < channels; ++c)
            frames[size_t(i * channels + c)] = float(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    sf_writef_float(f, frames.data(), rate);
    sf_close(f);
}
} // namespace

TEST(BoardInput, AnAudioFileIsResampledToTheBoardsRate) {
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    std::string path = folder + "/tone.wav";
    write_tone_file(path, 44100, 2, 1000.0, 0.5);
    std::string input = "file:" + path;
    power(input.c_str(), "fast");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    // Ten acquisitions walk through the one-second file and around its end again.
    for (int i = 0; i < 12; ++i) {
        inp(test_port + 6);
        ASSERT_TRUE(poll_ready(1));
        ASSERT_EQ(peak_line(), 102) << i;
        EXPECT_NEAR(result_word(102), 16384 * 0.5 * 0.9, 16384 * 0.5 * 0.05) << i;
    }
    // Another rate, the same tone: 1000 Hz at 8000 Hz is line 64 exactly.
    program_timer(781); // 8002.56 Hz
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    EXPECT_EQ(peak_line(), 64);
}

TEST(BoardInput, ASampleThatIsNoNumberDoesNotSpoilTheBlock) {
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    std::string path = folder + "/float.wav";
    SF_INFO info{};
    info.samplerate = 5000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> samples(5000);
    for (int i = 0; i < 5000; ++i) samples[size_t(i)] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / 5000));
    samples[100] = NAN;
    sf_writef_float(f, samples.data(), 5000);
    sf_close(f);
    std::string input = "file:" + path;
    power(input.c_str(), "fast");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    EXPECT_EQ(peak_line(), 102);
    EXPECT_LT(result_word(200), 2000);
}

TEST(BoardInputDeathTest, InputsThatCannotOpenEndTheProgram) {
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    write_file(folder + "/noise.wav", "this is not a sound file\n");
    std::string bad = "file:" + folder + "/noise.wav";
    std::string absent = "file:" + folder + "/absent.flac";
    EXPECT_EXIT(power(bad.c_str(), "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: cannot read audio file '.*noise.wav'");
    EXPECT_EXIT(power(absent.c_str(), "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: cannot open .*absent.flac: No such file or directory\n");
    EXPECT_EXIT(power(("file:" + folder).c_str(), "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: cannot open .*: Is a directory\n");
    std::string server = "unix:" + folder + "/no-such-server";
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_EXIT(power("capture:vsink.monitor", "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: cannot capture from source 'vsink.monitor'");
    EXPECT_EXIT(power("capture", "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: cannot capture from the sound server's default source");
}

TEST(BoardInput, TheDemonstrationMixShowsOnTheBarGraphsScale) {
    power(nullptr, "fast");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250);
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    // Its strongest tone, 1000 Hz, stands near the top of a linear shift-1 bar (510), the noise
    // floor a few pixels high, and the six test lines of the averaging analyser carry signal.
    EXPECT_EQ(peak_line(), 102);
    EXPECT_GT(result_word(102), 380);
    EXPECT_LT(result_word(102), 510);
    int test_lines = 0;
    for (int k = 100; k <= 150; k += 10) test_lines += result_word(k);
    EXPECT_GT(test_lines, 3);
    EXPECT_LT(result_word(180), 40);
}
