/*
 * Checks how bytes typed at a terminal become PC key codes, first by handing byte strings to
 * terminal_decode, then by running KEY_PROBE on a pseudo-terminal and comparing what it prints. A
 * probe test passes a string of step letters, waits for "ready" and, where the modes matter, waits
 * for those too before it types; otherwise the terminal's own echo or line editing could act on
 * the bytes. At the end the status is collected before the modes are compared with those at the
 * start, so the comparison sees what the finished program left behind.
 */
#include "pc/key_codes.h"
#include "host/terminal_modes/terminal.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "terminal_session.h"

namespace {
// used is the number of leading bytes the key takes. In the terminal_incomplete rows it is a
// filler that the loop does not compare.
struct decode_case {
    const char* bytes;
    int key;
    size_t used;
};

TEST(TerminalDecode, SequencesOfTheCommonTerminals) {
    // An Esc with nothing after it is undecided, as a sequence may follow: it gives
    // terminal_incomplete, while Esc and then x gives 27 and takes one byte. A finished sequence
    // with no key still reports its full length, such as 6 for the paste start, so that its tail
    // does not turn up as typed characters.
    const decode_case cases[] = {
        {"a", 'a', 1}, {"\r", 13, 1}, {"\x7f", 8, 1}, {"\x08", 8, 1}, {"\t", 9, 1},
        {"\x1b" "x", 27, 1},                                       // Esc, then x on its own
        {"\x1bOP", key_f1, 3}, {"\x1bOQ", key_f1 + 1, 3},         // xterm F1-F4
        {"\x1bOR", key_f1 + 2, 3}, {"\x1bOS", key_f1 + 3, 3},
        {"\x1b[11~", key_f1, 5}, {"\x1b[14~", key_f1 + 3, 5},     // VT220 F1-F4
        {"\x1b[15~", key_f1 + 4, 5}, {"\x1b[17~", key_f1 + 5, 5}, // F5, F6 (16 is skipped)
        {"\x1b[18~", key_f1 + 6, 5}, {"\x1b[19~", key_f1 + 7, 5},
        {"\x1b[20~", key_f1 + 8, 5}, {"\x1b[21~", key_f1 + 9, 5},
        {"\x1b[[A", key_f1, 4}, {"\x1b[[E", key_f1 + 4, 4},       // Linux console F1, F5
        {"\x1b[A", key_up, 3}, {"\x1b[B", key_down, 3}, {"\x1b[C", key_right, 3},
        {"\x1b[D", key_left, 3}, {"\x1bOA", key_up, 3}, {"\x1bOD", key_left, 3},
        {"\x1b[H", key_home, 3}, {"\x1b[F", key_end, 3}, {"\x1bOH", key_home, 3},
        {"\x1b[1~", key_home, 4}, {"\x1b[4~", key_end, 4}, {"\x1b[7~", key_home, 4},
        {"\x1b[8~", key_end, 4}, {"\x1b[5~", key_pgup, 4}, {"\x1b[6~", key_pgdn, 4},
        {"\x1b[2~", key_insert, 4}, {"\x1b[3~", key_delete, 4},
        {"\x1b[1;2P", key_extended | 0x54, 6},  // Shift F1
        {"\x1b[15;5~", key_extended | 0x62, 7}, // Ctrl F5
        {"\x1b[21;3~", key_extended | 0x71, 7}, // Alt F10
        {"\x1b[1;5A", key_up, 6},               // Ctrl Up reads as Up
        {"\x1bOM", 13, 3},
        {"\x1b[24~", terminal_f12, 5},         // F12: no PC key, the host's own
        {"\x1b[200~", terminal_unknown, 6},     // bracketed paste start
        {"\x1b[?1;2c", terminal_unknown, 7},
        {"\x1b[[Z", terminal_unknown, 4},
        {"\x1b", terminal_incomplete, 0}, {"\x1b[", terminal_incomplete, 0},
        {"\x1b[1", terminal_incomplete, 0}, {"\x1b[1;5", terminal_incomplete, 0},
        {"\x1bO", terminal_incomplete, 0}, {"\x1b[[", terminal_incomplete, 0},
        {"\x1bOPx", key_f1, 3},                 // the next key stays for later
    };
    for (const decode_case& c : cases) {
        // No row expects 99, so a decode that returns a key without setting used fails below.
        size_t used = 99;
        int key = terminal_decode(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes),
                                  used);
        EXPECT_EQ(key, c.key) << testing::PrintToString(std::string(c.bytes));
        if (c.key != terminal_incomplete) {
            EXPECT_EQ(used, c.used) << testing::PrintToString(std::string(c.bytes));
        }
    }
}

// key_probe on a pseudo-terminal of its own, as a program on the operator's terminal.
void start_probe(on_terminal& t, const char* steps) {
    // A fatal assertion returns from this helper, not from the test, which meets a failed start
    // again at its own wait for "ready".
    ASSERT_TRUE(t.start(".", {.program = KEY_PROBE, .args = {steps}}));
}

TEST(TerminalProbe, FunctionCursorAndOrdinaryKeysReadWithoutEcho) {
    // The lone Esc in the last row is what terminal_decode calls incomplete; the probe must still
    // print key 27 although no byte follows it.
    const struct {
        const char* bytes;
        const char* shown;
    } keys[] = {
        {"\x1bOP", "key 0 59"},   {"\x1bOQ", "key 0 60"},   {"\x1bOR", "key 0 61"},
        {"\x1bOS", "key 0 62"},   {"\x1b[15~", "key 0 63"}, {"\x1b[17~", "key 0 64"},
        {"\x1b[18~", "key 0 65"}, {"\x1b[19~", "key 0 66"}, {"\x1b[20~", "key 0 67"},
        {"\x1b[21~", "key 0 68"}, {"\x1b[A", "key 0 72"},   {"\x1b[B", "key 0 80"},
        {"\x1b[D", "key 0 75"},   {"\x1b[C", "key 0 77"},   {"\x1b[H", "key 0 71"},
        {"\x1b[F", "key 0 79"},   {"\x1b[5~", "key 0 73"},  {"\x1b[6~", "key 0 81"},
        {"a", "key 97"},          {"Z", "key 90"},          {"\r", "key 13"},
        {" ", "key 32"},          {"\x1b", "key 27"},
    };
    // One w for each row: a key added to the table brings its own step, and "done" still comes
    // after the last key.
    std::string steps = "r" + std::string(std::size(keys), 'w');
    on_terminal t;
    start_probe(t, steps.c_str());
    ASSERT_TRUE(t.wait_for("ready\r\n"));
    for (const auto& k : keys) {
        ASSERT_TRUE(t.wait_key_modes(true)) << k.shown;
        // Taken once the key modes are in force and before typing, so the slice compared below
        // starts with this key's output. For F1 it is the 8 characters of "key 0 59" and 2 of line
        // end; an echoed byte would come first and shift it.
        size_t before = t.output().size();
        t.type(k.bytes);
        ASSERT_TRUE(t.wait_for(std::string(k.shown) + "\r\n")) << k.shown << ": " << t.output();
        // Nothing but the probe's own line: the key was not echoed.
        EXPECT_EQ(t.output().substr(before, std::strlen(k.shown) + 2),
                  std::string(k.shown) + "\r\n");
    }
    ASSERT_TRUE(t.wait_for("done"));
    EXPECT_EQ(t.end_status(), 0);
    t.expect_modes_as_at_start();
}

TEST(TerminalProbe, LineAnswersAreTypedAndEchoedBetweenKeyTests) {
    on_terminal t;
    // Each t prints a "test 0" line and r prints "ready"; then three line reads (l) alternate with
    // two key waits (w), so the modes have to change over four times.
    start_probe(t, "ttttrlwlwl");
    ASSERT_TRUE(t.wait_for("ready\r\n"));
    EXPECT_NE(t.output().find("test 0\r\ntest 0\r\ntest 0\r\ntest 0\r\n"), std::string::npos);
    ASSERT_TRUE(t.wait_key_modes(false));
    t.expect_modes_as_at_start();
    t.type("hellx\x7fo\n"); // canonical editing: the rubout takes the x back
    ASSERT_TRUE(t.wait_for("line [hello]\r\n"));
    // Echoed as typed.
    EXPECT_NE(t.output().find("hellx\b \bo\r\n"), std::string::npos) << t.output();
    ASSERT_TRUE(t.wait_key_modes(true));
    t.type("\x1b[6~");
    ASSERT_TRUE(t.wait_for("key 0 81\r\n"));
    ASSERT_TRUE(t.wait_key_modes(false));
    t.type("40000\n");
    ASSERT_TRUE(t.wait_for("line [40000]\r\n"));
    // A key and an answer typed together: the key takes only its own byte.
    ASSERT_TRUE(t.wait_key_modes(true));
    // The code of y is 121. The rest, 123 and the newline, arrives while the key modes are on and
    // must survive the change back to line input.
    t.type("y123\n");
    ASSERT_TRUE(t.wait_for("key 121\r\nline [123]\r\ndone"));
    EXPECT_EQ(t.end_status(), 0);
    t.expect_modes_as_at_start();
}

TEST(TerminalProbe, KeysPressedDuringAPollingLoopAreNotEchoed) {
    on_terminal t;
    start_probe(t, "rsl");
    ASSERT_TRUE(t.wait_for("ready\r\n"));
    ASSERT_TRUE(t.wait_key_modes(true)); // the loop's first test leaves it in key modes
    size_t before = t.output().size();
    t.type("q");
    ASSERT_TRUE(t.wait_for("key 113\r\n"));
    // The slice runs to the end of the output, so an echo fails it, and so does anything printed
    // early by the line step.
    EXPECT_EQ(t.output().substr(before), "key 113\r\n"); // no echo of the q
    ASSERT_TRUE(t.wait_key_modes(false));                 // the line read has its modes back
    t.type("5000\n");
    ASSERT_TRUE(t.wait_for("line [5000]\r\ndone"));
    EXPECT_EQ(t.end_status(), 0);
    t.expect_modes_as_at_start();
}

TEST(TerminalProbe, CtrlCEndsTheRunWithTheTerminalRestored) {
    for (const char* steps : {"rw", "rp", "rl"}) { // a key wait, a polling loop, a line read
        SCOPED_TRACE(steps);
        on_terminal t;
        start_probe(t, steps);
        ASSERT_TRUE(t.wait_for("ready"));
        if (steps[1] == 'w') {
            ASSERT_TRUE(t.wait_key_modes(true));
        }
        t.type("\x03");
        int status = t.end_status();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // 130 is 128 plus SIGINT's number, 2, given as an ordinary exit status, which is why
        // WIFEXITED has to hold first.
        EXPECT_EQ(WEXITSTATUS(status), 130);
        t.expect_modes_as_at_start();
    }
}

TEST(TerminalProbe, OtherSignalsRestoreTheTerminalToo) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        on_terminal t;
        start_probe(t, "rw");
        ASSERT_TRUE(t.wait_for("ready"));
        ASSERT_TRUE(t.wait_key_modes(true));
        t.send(signal);
        int status = t.end_status();
        // Unlike Ctrl C, these must end the process by the signal itself, so that a parent sees
        // the true cause; the modes have to be put back before that.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        t.expect_modes_as_at_start();
    }
}
} // namespace
