// The loader intel, run as a child through the machine: it loads the parent's board.
#include "board/board.h"
#include "board_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "pc/bus.h"
#include "pc/child.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const std::string intel = built_program("intel");

// Runs intel with the arguments given; its standard error lands in *error.
int run_intel(std::vector<std::string> args, std::string* error = nullptr) {
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    std::string err_path = folder + "/stderr";
    // The pointers lead into the strings of args, so the program name is inserted first and args
    // stays unchanged until the child has ended. The closing null marks the end of the list.
    std::vector<char*> argv;
    args.insert(args.begin(), "intel");
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Text still buffered must go to the old standard error before descriptor 2 is turned to the
    // file. The child inherits descriptor 2, so the file receives what it writes.
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    int status = run_child_program(intel.c_str(), argv.data());
    // Restored before anything is reported, so that later messages of the test reach the real
    // standard error again.
    dup2(saved, 2);
    close(saved);
    if (error) *error = read_file(err_path);
    return status;
}

void fill_window(uint8_t value) {
    // The read is made for its effect on the board and its value is dropped; it comes before the
    // bytes are written through the bus.
    inp(test_port + 7);
    for (uint32_t i = 0; i < 8192; ++i) pokeb(test_segment, uint16_t(i), value);
}

// Looks at this process's own board memory, not through the bus, and stops at the first byte that
// differs.
bool window_is(uint8_t value) {
    for (int i = 0; i < 8192; ++i)
        if (board_window_bytes()[i] != value) return false;
    return true;
}
} // namespace

TEST(Loader, LoadsTheBoardThatItsParentThenStarts) {
    setenv("PC_DISPLAY", "none", 1);
    power("tone:1000:0.5", "fast");
    // A pattern other than 0, so that zeros found after the load must come from the loader.
    fill_window(0x5A);
    program_timer(1250);
    ASSERT_EQ(run_intel({generated_image("ffthy"), "d000", "300", "0"}), 0);
    // The image is in the window in PC byte order, words no record names are 0.
    std::vector<uint16_t> image = read_image(generated_image("ffthy"));
    for (int k = 0; k < 4096; ++k) {
        // The low byte stands at the even address: bytes 34h, 12h make the word 1234h.
        uint16_t w = uint16_t(board_window_bytes()[2 * k] | board_window_bytes()[2 * k + 1] << 8);
        ASSERT_EQ(w, image[k]) << k;
    }
    EXPECT_FALSE(board_running()); // "0": left stopped
    inp(test_port + 6);
    ASSERT_TRUE(poll_ready(1));
    EXPECT_EQ(peak_line(), 102);

    // A program started any other way powers on a board of its own.
    fill_window(0x5A);
    scratch_folder scratch;
    program_result alone = run_built_program(
        scratch.path(), {.program = intel, .args = {generated_image("ffthy"), "d000", "300", "0"}});
    ASSERT_EQ(alone.status, 0) << describe(alone);
    // Exit status 0 with the pattern intact shows that the load went to another board than this
    // one.
    EXPECT_TRUE(window_is(0x5A));

    // Any other flag starts the board after loading.
    fill_window(0);
    ASSERT_EQ(run_intel({generated_image("fft512.hex"), "D000", "300", "1"}), 0);
    EXPECT_TRUE(board_block_ready());
}

// File faults end with status 1, argument faults with 2. The case without an end record begins
// with a good data record, so an unchanged window also shows that nothing is written before the
// whole file has passed.
TEST(Loader, FaultsLeaveTheWindowUntouched) {
    setenv("PC_DISPLAY", "none", 1);
    power("tone:1000", "fast");
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    struct fault_case {
        const char* what;
        std::string text;
        const char* message;
    };
    // A record's bytes, checksum included, add up to 0 modulo 256: 04 + 12 + 34 + 56 + 78 = 118h,
    // so E8 is right and FF is not. In the third case two bytes start at 1FFFh, and the second
    // would fall at 2000h, just past the window.
    const fault_case cases[] = {
        {"checksum", ":0400000012345678FF\n:00000001FF\n", "line 1: checksum error"},
        {"not hex", ":04000000123456G8E8\n:00000001FF\n", "line 1: character that is not a hex digit"},
        {"past 8 KiB", ":021FFF0012349A\n:00000001FF\n", "line 1: data beyond the 8 KiB window"},
        {"no end record", ":0400000012345678E8\n", "no end record"},
        {"short count", ":0500000012345678E8\n:00000001FF\n", "line 1: record length"},
        {"junk line", "hello\n:00000001FF\n", "line 1: not a record"},
        {"extended address", ":020000040001F9\n:00000001FF\n", "line 1: extended address beyond"},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled anew for each case, so that damage done by one cannot show up in the next.
        fill_window(0x5A);
        std::string path = folder + "/image.hex";
        write_file(path, c.text);
        std::string error;
        EXPECT_EQ(run_intel({path, "d000", "300", "0"}, &error), 1);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(window_is(0x5A));
    }
    std::string error;
    fill_window(0x5A);
    EXPECT_EQ(run_intel({folder + "/absent.hex", "d000", "300", "0"}, &error), 1);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(run_intel({generated_image("ffthy"), "d000", "300"}, &error), 2);
    EXPECT_NE(error.find("wrong number of arguments"), std::string::npos) << error;
    EXPECT_EQ(run_intel({generated_image("ffthy"), "dz00", "300", "0"}, &error), 2);
    EXPECT_TRUE(window_is(0x5A));
    // A file that is fine: lower-case digits, CR LF line ends, a record ending at 8192.
    write_file(folder + "/good.hex", ":021ffe00abcd69\r\n:00000001FF\r\n");
    // The two bytes go to 1FFEh and 1FFFh, the last word of the window. Byte 0 was 5Ah before and
    // no record names it, so its 0 shows the clearing on success.
    EXPECT_EQ(run_intel({folder + "/good.hex", "d000", "300", "0"}), 0);
    EXPECT_EQ(board_window_bytes()[8190], 0xCD); // processor word ABCDh, low byte first
    EXPECT_EQ(board_window_bytes()[8191], 0xAB);
    EXPECT_EQ(board_window_bytes()[0], 0x00);
}

TEST(Loader, ChildProgramsRunFromTheCurrentFolderAndHangsAreBounded) {
    setenv("PC_DISPLAY", "none", 1);
    scratch_folder scratch;
    scratch.enter();
    // With exec the shell becomes the sleep, so the process being waited for is the one that
    // hangs.
    write_file("hang", "#!/bin/sh\nexec sleep 20\n");
    write_file("answer", "#!/bin/sh\nexit 7\n");
    fs::permissions("hang", fs::perms::owner_all);
    fs::permissions("answer", fs::perms::owner_all);
    char name[] = "answer";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(run_child_program("answer", argv), 7);
    EXPECT_EQ(child_end_signal, 0);
    write_file("killed", "#!/bin/sh\nkill -TERM $$\n");
    fs::permissions("killed", fs::perms::owner_all);
    char killed[] = "killed";
    char* killed_argv[] = {killed, nullptr};
    // Death by a signal is reported the shell's way, 128 plus its number (143 for SIGTERM), with
    // the signal itself in child_end_signal.
    EXPECT_EQ(run_child_program("killed", killed_argv), 128 + SIGTERM);
    EXPECT_EQ(child_end_signal, SIGTERM);
    EXPECT_EQ(run_child_program("absent", argv), -1);
    // The run before left SIGTERM here, so 0 shows that a failed start clears it.
    EXPECT_EQ(child_end_signal, 0);
    // Far below the 20 seconds of the sleep, so the wait must run out; that gives -1, as a failed
    // start does.
    child_wait_seconds = 0.3;
    char hang[] = "hang";
    char* hang_argv[] = {hang, nullptr};
    EXPECT_EQ(run_child_program("hang", hang_argv), -1);
}
