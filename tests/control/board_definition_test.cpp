// board.def: the three lines, the warnings, the report and every way the file is refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "vornal/analyser_state.h"
#include "vornal/control/board_definition.h"
#include "in_child.h"
#include "run_folder.h"

namespace {
const std::string report_d000_300_25e6 =
    "\nmembase is d000\n iobase is 300\n clock is 25000000.0 Hz\n";
std::string aborted(const std::string& message) { return "\n\nabort: " + message + "\n\n"; }
} // namespace

TEST(BoardDefinition, FilesAgainstReportsWarningsAndAborts) {
    struct row {
        const char* what;
        std::string file; // "(none)": no board.def at all
        std::string out;
        std::string err;
        int status;
    };
    const std::string padded_d000 = "d000" + std::string(75, ' '); // 79 characters
    const row rows[] = {
        {"usual values", "d000\n300\n25e6\n", report_d000_300_25e6, "", 0},
        {"upper case, 20 MHz", "D000\n300\n20000000\n",
         "\nmembase is d000\n iobase is 300\n clock is 20000000.0 Hz\n", "", 0},
        {"a000, leading blanks, text after the numbers", " A000 window\n\t310 ports\n  \t25000000 Hz\n",
         "\nmembase is a000\n iobase is 310\n clock is 25000000.0 Hz\n", "", 0},
        {"0x prefix reads as 0", "0xd000\n300\n25e6\n",
         "\nwarning membase not a000 or d000\n"
         "\nmembase is 0\n iobase is 300\n clock is 25000000.0 Hz\n",
         "", 0},
        {"unusual window and clock are used", "C800\n2A0\n24000000\n",
         "\nwarning membase not a000 or d000\n\nclock not 20.0e6 or 25.0e6\n"
         "\nmembase is c800\n iobase is 2a0\n clock is 24000000.0 Hz\n",
         "", 0},
        {"third line without line end", "d000\n300\n25e6", report_d000_300_25e6, "", 0},
        {"later lines never read", "d000\n300\n25e6\n\nxyz\n", report_d000_300_25e6, "", 0},
        {"CRLF line ends", "d000\r\n300\r\n25e6\r\n", report_d000_300_25e6, "", 0},
        // Lines are the file's lines: a line's characters beyond the buffer are text after
        // its number, and the next line is the file's next line.
        {"79 characters, then the line end", padded_d000 + "\n300\n25e6\n", report_d000_300_25e6,
         "", 0},
        {"a long line's rest is ignored", padded_d000 + "300 and more\n300\n25e6\n",
         report_d000_300_25e6, "", 0},
        {"the line after a long line is named as such", padded_d000 + "\n\n25e6\n", "",
         aborted("no number in line 2 of file: board.def"), 255},
        {"a long line as the last", "d000\n300\n" + padded_d000 + "\n", "",
         aborted("no number in line 3 of file: board.def"), 255},
        // The message as it always was, then where to run the program.
        {"missing file", "(none)", "",
         aborted("cannot find board def file: board.def\nrun vornal in a folder holding "
                 "board.def and fft512.hex (the current folder is )"),
         255},
        {"two lines", "d000\n300\n", "", aborted("error reading file: board.def"), 255},
        {"empty file", "", "", aborted("error reading file: board.def"), 255},
        {"empty port line", "d000\n\n25e6\n", "", aborted("no number in line 2 of file: board.def"),
         255},
        {"text for a clock", "d000\n300\nfast\n", "",
         aborted("no number in line 3 of file: board.def"), 255},
        {"window beyond 16 bits", "1d000\n300\n25e6\n", "",
         aborted("number too large in line 1 of file: board.def"), 255},
    };
    for (const row& r : rows) {
        scratch_folder scratch;
        scratch.enter();
        if (r.file != "(none)") write_file(scratch / "board.def", r.file);
        child_result result = run_in_child(read_board_definition);
        std::string err = r.err;
        size_t at = err.find("(the current folder is )");
        if (at != std::string::npos) err.insert(at + 23, scratch.path());
        EXPECT_EQ(result.out, r.out) << r.what;
        EXPECT_EQ(result.err, err) << r.what;
        EXPECT_EQ(result.status, r.status) << r.what;
    }
}

TEST(BoardDefinition, ValuesReachTheAnalyserState) {
    scratch_folder scratch;
    scratch.enter();
    write_file(scratch / "board.def", "-3000\nFFFF\n-1.5e3\n");
    child_result result = run_in_child([] {
        read_board_definition();
        std::printf("%x %x %g\n", analyser_state.membase, analyser_state.iobase,
                    analyser_state.clock);
    });
    EXPECT_EQ(result.out, "\nclock not 20.0e6 or 25.0e6\n"
                          "\nmembase is d000\n iobase is ffff\n clock is -1500.0 Hz\n"
                          "d000 ffff -1500\n");
    EXPECT_EQ(result.status, 0);
}

// Files that are no board definition, and an open that fails for another reason than a
// missing file: each is refused at once, with its reason (a read of /dev/zero never ends, a
// FIFO with no writer holds the open, a huge file takes its time).
TEST(BoardDefinition, WhatIsNoBoardDefinitionIsRefusedAtOnceWithItsReason) {
    struct row {
        const char* what;
        std::function<void(const scratch_folder&)> make;
        std::string err;
        bool few_descriptors = false;
    };
    const row rows[] = {
        {"a link to /dev/zero",
         [](const scratch_folder& s) { ASSERT_EQ(symlink("/dev/zero", (s / "board.def").c_str()), 0); },
         aborted("error reading file: board.def (it is not a plain file)")},
        {"a FIFO that nobody writes",
         [](const scratch_folder& s) { ASSERT_EQ(mkfifo((s / "board.def").c_str(), 0600), 0); },
         aborted("error reading file: board.def (it is not a plain file)")},
        {"a folder", [](const scratch_folder& s) { ASSERT_EQ(mkdir((s / "board.def").c_str(), 0700), 0); },
         aborted("error reading file: board.def (it is a folder)")},
        {"4 GiB, sparse",
         [](const scratch_folder& s) {
             write_file(s / "board.def", "d000");
             ASSERT_EQ(truncate((s / "board.def").c_str(), off_t(1) << 32), 0);
         },
         aborted("error reading file: board.def (it is far larger than any such file)")},
        {"there, but no descriptor left to open it",
         [](const scratch_folder& s) { write_file(s / "board.def", usual_board_def); },
         aborted("cannot open board def file: board.def (Too many open files)"), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_folder scratch;
        scratch.enter();
        r.make(scratch);
        child_result result = run_in_child([&] {
            alarm(20); // a read that never ends ends here, as a failure
            if (r.few_descriptors) {
                static rlimit usual;
                getrlimit(RLIMIT_NOFILE, &usual);
                rlimit three = {3, usual.rlim_max}; // standard input, output and error
                setrlimit(RLIMIT_NOFILE, &three);
                // The end of the process may need a descriptor (a sanitizer's report does).
                std::atexit([] { setrlimit(RLIMIT_NOFILE, &usual); });
            }
            read_board_definition();
        });
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, r.err);
        EXPECT_EQ(result.status, 255);
    }
}
