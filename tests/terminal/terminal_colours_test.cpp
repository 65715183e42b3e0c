// The terminal's colours: 24-bit where the terminal gives back a 24-bit colour it was set
// (asked with the device attributes at start), otherwise 16 colours, the terminal's own set
// to the adapter's for the run and put back at the end.
#include <gtest/gtest.h>

#include <string>

#include "pty_program.h"
#include "run_folder.h"

namespace {
// vornal to its first question and out again (end of input), on a terminal that answers the
// start's questions with reply.
std::string first_question(const std::string& reply) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    pty_program p;
    p.attributes_reply = reply;
    EXPECT_TRUE(pty_start(p, folder.path(), "vornal", 100, 40, 0, 0, {}));
    EXPECT_TRUE(pty_read_until(p, "(160-40000)", 20)) << p.seen;
    EXPECT_EQ(pty_finish(p), 0);
    return p.seen;
}
} // namespace

TEST(TerminalColours, TwentyFourBitWhenTheTerminalSaysSoSixteenFixedOtherwise) {
    // The colour it was set given back as set: 24-bit, the terminal's palette left alone.
    std::string seen = first_question("\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?62;22c");
    EXPECT_NE(seen.find("\x1b[48;2;1;2;3m\x1bP$qm\x1b\\"), std::string::npos) << "the question";
    EXPECT_NE(seen.find("38;2;170;170;170"), std::string::npos) << "the text in 24-bit grey";
    EXPECT_EQ(seen.find("\x1b]4;"), std::string::npos);

    // A palette entry given back (a terminal of 256 colours): 16 colours, the adapter's.
    seen = first_question("\x1bP1$r0;48;5;16m\x1b\\\x1b[?62;22c");
    size_t set = seen.find("\x1b]4;0;rgb:00/00/00;1;rgb:aa/00/00;2;rgb:00/aa/00;3;rgb:aa/55/00;");
    EXPECT_NE(set, std::string::npos) << "the adapter's colours set";
    EXPECT_NE(seen.find("15;rgb:ff/ff/ff\x1b\\", set), std::string::npos);
    EXPECT_EQ(seen.find("38;2;"), std::string::npos);
    EXPECT_NE(seen.find("\x1b[37;40m"), std::string::npos) << "grey on black as 16 colours";
    size_t reset = seen.rfind("\x1b]104\x1b\\"), left = seen.rfind("\x1b[?1049l");
    ASSERT_NE(reset, std::string::npos) << "the terminal's own colours back";
    EXPECT_LT(reset, left);
}
