// The DSP program reaching the board: byte order, all or nothing, and the generated program.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "vornal/analyser_state.h"
#include "vornal/control/code_loader.h"
#include "vornal/display/board_access.h"
#include "vornal/display/board_protocol.h"
#include "hex_records.h"
#include "pc/bus.h"
#include "host/start/entry/machine_start.h"
#include "machine.h"
#include "in_child.h"
#include "run_folder.h"

namespace {
// Runs the loader in child processes against a simulated board and checks both the image in
// analyser_state and the bytes in the memory window. The machine is started once for the suite,
// while each test begins with a stopped board and a window filled with a known pattern. The
// children inherit that state, and what they print is compared in the parent.
class CodeLoader : public testing::Test {
  protected:
    // The environment is settled before machine_start, and inherited values are overwritten or
    // removed, so the caller's shell cannot change a result. The 1000 Hz tone is what the spectrum
    // test looks for.
    static void SetUpTestSuite() {
        setenv("PC_DISPLAY", "none", 1);
        setenv("DSPBOARD_PACE", "fast", 1);
        setenv("DSPBOARD_INPUT", "tone:1000:0.5", 1);
        unsetenv("DSPBOARD");
        unsetenv("PC_KEYS");
        machine_start("vornal");
    }
    void SetUp() override {
        analyser_state.membase = 0xD000;
        analyser_state.iobase = 0x300;
        analyser_state.clock = 25e6;
        board_stop();
        // A non-zero fill tells bytes the loader cleared from bytes it never wrote.
        for (uint16_t i = 0; i < 8192; i++) pokeb(0xD000, i, 0xAA);
    }
};

std::string aborted(const std::string& message) { return "\n\nabort: " + message + "\n\n"; }
} // namespace

TEST_F(CodeLoader, FileBytesReachTheWindowAsPcWords) {
    scratch_folder scratch;
    scratch.enter();
    write_file(scratch / "fft512.hex",
               hex_record(0, 0, {0x12, 0x34}) + hex_record(8190, 0, {0xAB, 0xCD}) + end_record());
    child_result result = run_in_child([] {
        load_code_file();
        std::printf("|%04X %04X|", analyser_state.code_image[0], analyser_state.code_image[4095]);
        int others = 0;
        // Bytes no record names must read 0, not the 0xAA from SetUp: a load writes the whole
        // window, gaps included.
        for (uint16_t i = 2; i < 8190; i++) others += peekb(0xD000, i) != 0;
        std::printf("%02X %02X %02X %02X %d", peekb(0xD000, 0), peekb(0xD000, 1),
                    peekb(0xD000, 8190), peekb(0xD000, 8191), others);
    });
    EXPECT_EQ(result.out, "\ntms320 loaded ...\n|1234 ABCD|34 12 CD AB 0");
    EXPECT_EQ(result.err, "");
}

TEST_F(CodeLoader, NothingReachesTheWindowUnlessTheWholeFileWasRead) {
    scratch_folder scratch;
    scratch.enter();
    // The first record is good and the second fails its check sum, so a loader that wrote as it
    // read would already have changed bytes 0 and 1.
    write_file(scratch / "fft512.hex",
               hex_record(0, 0, {0x12, 0x34}) + hex_record(2, 0, {0x56}, 1) + end_record());
    child_result result = run_in_child([] {
        // Runs at the abort's exit: the window as the failed load left it.
        std::atexit([] {
            int untouched = 0;
            for (uint16_t i = 0; i < 8192; i++) untouched += peekb(0xD000, i) == 0xAA;
            std::printf("%d", untouched);
        });
        load_code_file();
    });
    EXPECT_EQ(result.out, "8192");
    EXPECT_EQ(result.err, aborted("check sum error in input file: fft512.hex"));
    EXPECT_EQ(result.status, 255);
}

TEST_F(CodeLoader, TheGeneratedProgramLoadsAndTheBoardDeliversSpectra) {
    scratch_folder scratch;
    scratch.enter();
    prepare_run_folder(scratch.path(), "vornal");
    child_result result = run_in_child([] {
        load_code_file();
        double actual = set_sample_rate(5000.0);
        board_start();
        // The poll limit keeps a board that never gets ready from hanging the test.
        int polls = 0;
        while (board_status() != board_ready && polls < 1000000) polls++;
        fetch_spectrum();
        board_stop();
        int peak = 0;
        for (int k = 1; k < 256; k++)
            if (analyser_state.spectrum[k] > analyser_state.spectrum[peak]) peak = k;
        std::printf("%.1f %d %d", actual, peak, analyser_state.spectrum[peak] > 4000);
    });
    // 1000 Hz at 5000 Hz lies at line 102.4.
    EXPECT_EQ(result.out, "\ntms320 loaded ...\n5000.0 102 1") << result.err;
}
