// The board's inputs: an audio file resampled to the board's rate, and inputs that cannot open.
#include "board/board.h"
#include "board_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "pc/bus.h"
#include "board/board_state.h"
#include "machine_hooks.h"
#include "vornal/display/frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <thread>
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

// An .au file cut short (an interrupted download or recording): its header declares more
// sound than it holds, up to sizes past 2^31, and what it holds is played and repeated.
TEST(BoardInput, ATruncatedFileIsPlayedAsFarAsItGoes) {
    scratch_folder scratch;
    for (uint32_t declared : {0x7FFFFFF0u, 0xC0000000u, 0x40000000u}) {
        SCOPED_TRACE(declared);
        std::string bytes;
        auto word = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char(uint8_t(v >> shift)));
        };
        for (uint32_t v : {0x2e736e64u, 24u, declared, 3u, 44100u, 1u}) word(v);
        for (int i = 0; i < 44100; ++i) { // one second of 1000 Hz
            auto v = uint16_t(int16_t(std::lround(16383.0 * std::sin(2 * M_PI * 1000.0 * i / 44100))));
            bytes.push_back(char(v >> 8));
            bytes.push_back(char(v & 0xFF));
        }
        std::string path = scratch / "cut.au";
        write_file(path, bytes);
        std::string input = "file:" + path;
        power(input.c_str(), "fast");
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(1250);
        for (int i = 0; i < 12; ++i) { // over the file's end and around again
            inp(test_port + 6);
            ASSERT_TRUE(poll_ready(1));
            ASSERT_EQ(peak_line(), 102) << i;
            EXPECT_NEAR(result_word(102), 16384 * 0.5 * 0.9, 16384 * 0.5 * 0.05) << i;
        }
    }
}

namespace {
// The board's time at the start of each block, as the processor tells its host.
std::vector<double> block_starts;
void note_block(const uint16_t*, double end_s, double rate) { block_starts.push_back(end_s - 512 / rate); }
} // namespace

// A full-scale square wave, whose resampled edges overshoot and are clipped by the converter:
// every block's words, at each pace and at a rate whose grid meets the file's samples only now
// and then, equal those of the whole file resampled once, taken at the board's grid from
// power-on (within a word), and so do the bars of the log display.
TEST(BoardInput, AFilesSamplesLieOnOneGridFromPowerOn) {
    scratch_folder scratch;
    std::string path = scratch / "square.wav";
    const int file_rate = 44100, frames = file_rate * 2;
    std::vector<float> square(frames);
    for (int i = 0; i < frames; ++i) square[size_t(i)] = std::fmod(i * 437.0 / file_rate, 1.0) < 0.5 ? 1.0f : -1.0f;
    SF_INFO info{};
    info.samplerate = file_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, square.data(), frames);
    sf_close(f);
    // What the file holds, as the board reads it back.
    f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_readf_float(f, square.data(), frames);
    sf_close(f);

    std::vector<uint16_t> image = read_image(generated_image("fft512.hex"));
    board_program program{};
    ASSERT_TRUE(transform_check_program(window_bytes(image).data(), program));
    const struct {
        const char* pace;
        uint16_t divisor; // of 6.25 MHz
        double seconds;   // of blocks taken
    } cases[] = {{"fast", 1250, 1.8}, {"fast", 781, 1.8}, {"realtime", 1250, 1.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pace) + " " + std::to_string(c.divisor));
        power(("file:" + path).c_str(), c.pace);
        put_image(image);
        program_timer(c.divisor);
        double rate = 25e6 / 4 / c.divisor;
        std::vector<float> whole(size_t(frames * rate / file_rate) + 16);
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        size_t made = 0;
        ASSERT_EQ(soxr_oneshot(file_rate, rate, 1, square.data(), size_t(frames), nullptr,
                               whole.data(), whole.size(), &made, &io, &quality, nullptr),
                  nullptr);
        block_starts.clear();
        machine_host.block_done = note_block;
        int worst = 0, worst_log = 0, blocks = 0;
        while (block_starts.empty() || block_starts.back() + 512 / rate < c.seconds) {
            inp(test_port + 6);
            ASSERT_TRUE(poll_ready(100000));
            ASSERT_FALSE(block_starts.empty());
            auto first = size_t(std::ceil(block_starts.back() * rate - 1e-6));
            ASSERT_LE(first + 512, made);
            uint16_t expected[256];
            transform_block(program, whole.data() + first, expected);
            for (int k = 0; k < 256; ++k) {
                int word = result_word(k), line_expected = expected[k];
                worst = std::max(worst, std::abs(word - line_expected));
                int low = log_lookup(int16_t(std::max(line_expected - 1, 0)));
                int high = log_lookup(int16_t(std::min(line_expected + 1, 32767)));
                int bar = log_lookup(int16_t(word));
                worst_log = std::max(worst_log, std::max(low - bar, bar - high));
            }
            ++blocks;
        }
        machine_host.block_done = [](const uint16_t*, double, double) {};
        EXPECT_GT(blocks, 5);
        EXPECT_LE(worst, 1) << "words apart from the whole file resampled once";
        EXPECT_LE(worst_log, 0) << "pixels apart on the log display";
    }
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

namespace {
// The blocks of a 1000 Hz stream at 5 kHz (line 102), up to most of them or until three silent
// ones follow its tone: how many carried the tone, and how many were silent after it.
struct stream_blocks {
    int tone = 0, silent_after = 0;
};
void count_stream_blocks(int most, stream_blocks& b) {
    for (int i = 0; i < most && b.silent_after < 3; ++i) {
        inp(test_port + 6);
        ASSERT_TRUE(poll_ready(100000)) << i;
        bool tone = peak_line() == 102 && result_word(102) > 16384 * 0.5 * 0.8;
        if (tone) ++b.tone;
        if (!tone && b.tone > 0 && result_word(102) < 50) ++b.silent_after;
    }
}

// A writer of a sound stream into a FIFO, as a program that makes sound in real time does: an
// .au header with no length, then seconds of a 1000 Hz tone at 44.1 kHz, at the pace given
// (0: as fast as the reader takes it).
void write_tone_stream(const std::string& fifo, double seconds, double pace) {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    auto word = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {0x2e736e64u, 24u, 0xffffffffu, 3u, 44100u, 1u}) word(header, v);
    ssize_t ignored = write(fd, header.data(), header.size());
    const int chunk = 441; // 10 ms
    auto start = std::chrono::steady_clock::now();
    for (int at = 0; at < int(seconds * 44100); at += chunk) {
        std::vector<uint8_t> bytes;
        for (int i = at; i < at + chunk; ++i) {
            auto v = int16_t(std::lround(16383.0 * std::sin(2 * M_PI * 1000.0 * i / 44100)));
            bytes.push_back(uint8_t(uint16_t(v) >> 8));
            bytes.push_back(uint8_t(v & 0xFF));
        }
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) break;
        if (pace > 0)
            std::this_thread::sleep_until(start + std::chrono::duration<double>((at + chunk) / 44100.0 / pace));
    }
    (void)ignored;
    close(fd);
}
} // namespace

// A FIFO is a stream: the board starts at once, with no writer yet, and says that it waits for
// one; what the writer sends is analysed as it comes (in fast pace every sample in order, in
// realtime the samples that arrive during each acquisition); at the end the input is silent,
// and said so. A writer that sends all it has before the board's first acquisition (into the
// pipe's buffer, then held there) loses nothing in fast pace either.
TEST(BoardInput, AFifoIsAStreamAnalysedAsItArrives) {
    const struct {
        const char* pace;
        bool writer_first;
    } cases[] = {{"fast", false}, {"realtime", false}, {"fast", true}};
    for (const auto& c : cases) {
        const char* pace = c.pace;
        SCOPED_TRACE(std::string(pace) + (c.writer_first ? ", the writer first" : ""));
        scratch_folder scratch;
        std::string fifo = scratch / "sound";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> started{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 1000 && !started; ++i) usleep(10000);
            if (!started) {
                std::fprintf(stderr, "the board's power-on waits for the FIFO's writer\n");
                _exit(1);
            }
        });
        testing::internal::CaptureStderr();
        bool fast = std::string(pace) == "fast";
        std::thread writer;
        if (c.writer_first) writer = std::thread(write_tone_stream, fifo, 2.0, 0.0);
        power(("file:" + fifo).c_str(), pace);
        started = true;
        watchdog.join();
        if (c.writer_first) usleep(300000); // the pipe is full, the writer held
        put_image(read_image(generated_image("fft512.hex")));
        program_timer(1250); // 5 kHz: 1000 Hz is line 102
        if (!c.writer_first) writer = std::thread(write_tone_stream, fifo, 2.0, fast ? 0.0 : 1.0);
        stream_blocks b;
        ASSERT_NO_FATAL_FAILURE(count_stream_blocks(60, b));
        int tone_blocks = b.tone, silent_after = b.silent_after;
        writer.join();
        std::string said = testing::internal::GetCapturedStderr();
        // Two seconds at 5 kHz are 19.5 blocks: in fast pace every one of them is analysed; in
        // realtime the acquisitions take what comes while they run.
        if (fast) EXPECT_NEAR(tone_blocks, 19, 1);
        else EXPECT_GE(tone_blocks, 5);
        EXPECT_EQ(silent_after, 3) << "the input is silent after the stream's end";
        if (!c.writer_first) {
            EXPECT_NE(said.find("sound is a stream: it is analysed as it arrives; waiting for its "
                                "writer\n"), std::string::npos) << said;
        }
        EXPECT_NE(said.find("sound has ended: the input is silent from here\n"),
                  std::string::npos) << said;
        power("noise:0", "fast"); // the stream closed
    }
}

// A decoder writing into the FIFO (sox here), which writes as fast as the pipe takes it: in
// realtime it is held back to the board's pace, so that its two seconds are analysed as they
// come, block after block, and its end is said once, after them.
TEST(BoardInput, ADecoderFasterThanTheBoardIsHeldBack) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    scratch_folder scratch;
    std::string fifo = scratch / "song";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    power(("file:" + fifo).c_str(), "realtime");
    put_image(read_image(generated_image("fft512.hex")));
    program_timer(1250); // 5 kHz: 1000 Hz is line 102
    std::thread writer([&] {
        std::string command = "sox -q -n -t wav - synth 2 sine 1000 vol 0.5 > '" + fifo + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    });
    stream_blocks b;
    ASSERT_NO_FATAL_FAILURE(count_stream_blocks(80, b));
    int tone_blocks = b.tone, silent_after = b.silent_after;
    writer.join();
    power("noise:0", "fast"); // the stream closed
    std::string said = testing::internal::GetCapturedStderr();
    // Two seconds at 5 kHz are 19.5 blocks, back to back here: the first may begin before the
    // sound, the last end after it.
    EXPECT_GE(tone_blocks, 17) << said;
    EXPECT_EQ(silent_after, 3) << "the input is silent after the stream's end";
    size_t ended = said.find("song has ended: the input is silent from here\n");
    EXPECT_NE(ended, std::string::npos) << said;
    EXPECT_EQ(said.find("has ended", ended + 20), std::string::npos) << said; // said once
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
    // A header's rate that no sound file has (here 1 GHz over a sparse gigabyte) is refused
    // before a sample is read, rather than taken as ten minutes' worth to read.
    std::string huge = folder + "/huge.au";
    std::string header;
    for (uint32_t v : {0x2e736e64u, 24u, 0xffffffffu, 3u, 1000000000u, 1u})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(char(uint8_t(v >> shift)));
    write_file(huge, header);
    ASSERT_EQ(truncate(huge.c_str(), off_t(1) << 30), 0);
    EXPECT_EXIT(power(("file:" + huge).c_str(), "fast"), testing::ExitedWithCode(2),
                "DSPBOARD_INPUT: audio file '.*huge.au' declares a rate of 1000000000 Hz: no sound "
                "file has a rate above 768000 Hz\n");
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
