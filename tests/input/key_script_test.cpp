#include "pc/key_codes.h"
#include "host/console/key_script.h"
#include "pc/keyboard.h"
#include "host/console/keys.h"
#include "machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Shared by both tables: accepted scripts fill in steps, refused ones fill in error, which need
// hold just a part of the message.
struct parse_case {
    const char* script;
    std::vector<key_step> steps; // empty with error set: refused
    const char* error = nullptr;
};

TEST(KeyScript, ParsesEveryKeyNameAndCount) {
    // A space needs its name because a bare one is refused, and a comma because it separates
    // steps. "@@3" is the key @ with count 3, and 4294967295 is the largest count, one below a
    // value refused in the next test.
    const parse_case cases[] = {
        {"", {}},
        {"x", {{'x', 0}}},
        {"x@0", {{'x', 0}}},
        {"q@25,enter", {{'q', 25}, {13, 0}}},
        {"@", {{'@', 0}}},
        {"@@3", {{'@', 3}}},
        {"5@4294967295", {{'5', 4294967295u}}},
        {"~,!,z,A", {{'~', 0}, {'!', 0}, {'z', 0}, {'A', 0}}},
        {"space,comma,enter,esc", {{' ', 0}, {',', 0}, {13, 0}, {27, 0}}},
        {"F1,F2,F3,F4,F5,F6,F7,F8,F9,F10",
         {{key_extended | 0x3B, 0}, {key_extended | 0x3C, 0}, {key_extended | 0x3D, 0},
          {key_extended | 0x3E, 0}, {key_extended | 0x3F, 0}, {key_extended | 0x40, 0},
          {key_extended | 0x41, 0}, {key_extended | 0x42, 0}, {key_extended | 0x43, 0},
          {key_extended | 0x44, 0}}},
        {"up,down,left,right,pgup@2,pgdn,home,end",
         {{key_extended | 0x48, 0}, {key_extended | 0x50, 0}, {key_extended | 0x4B, 0},
          {key_extended | 0x4D, 0}, {key_extended | 0x49, 2}, {key_extended | 0x51, 0},
          {key_extended | 0x47, 0}, {key_extended | 0x4F, 0}}},
        {"ctrl-c@7", {{key_interrupt, 7}}},
        // Names in any case, as the key tables spell them; a single character is itself.
        {"Up,PgUp,Enter,f1,SPACE,Ctrl-C", {{key_extended | 0x48, 0}, {key_extended | 0x49, 0},
                                           {13, 0}, {key_extended | 0x3B, 0}, {' ', 0},
                                           {key_interrupt, 0}}},
        {"PGDN@4,Esc,a,A", {{key_extended | 0x51, 4}, {27, 0}, {'a', 0}, {'A', 0}}},
    };
    for (const parse_case& c : cases) {
        std::vector<key_step> steps;
        std::string error;
        EXPECT_TRUE(key_script_parse(c.script, steps, error)) << c.script << ": " << error;
        EXPECT_EQ(steps, c.steps) << c.script;
    }
}

TEST(KeyScript, RefusesMalformedScriptsNamingTheStep) {
    // Steps are counted from 1. The last @ splits key from count, so "enter@3@4" asks for a key
    // called "enter@3", while "@5" has no key before its @ and is taken whole. Twenty nines exceed
    // even 64 bits, so a count that wraps round would be noticed.
    const parse_case cases[] = {
        {"x,", {}, "step 2 \"\": empty step"},
        {",x", {}, "step 1 \"\": empty step"},
        {"a,,b", {}, "step 2 \"\": empty step"},
        {"f11", {}, "step 1 \"f11\": unknown key \"f11\""},
        {"x,Entr", {}, "step 2 \"Entr\": unknown key \"Entr\""},
        {"F11", {}, "step 1 \"F11\": unknown key"},
        {"F0", {}, "step 1 \"F0\": unknown key"},
        {"ab", {}, "step 1 \"ab\": unknown key \"ab\""},
        {" x", {}, "step 1 \" x\": unknown key"},
        {" ", {}, "step 1 \" \": unknown key"},
        {"\t", {}, "step 1 \"\\x09\": unknown key"},
        {"x@", {}, "step 1 \"x@\": the count after @ must be a whole number"},
        {"x@-1", {}, "step 1 \"x@-1\": the count"},
        {"x@+1", {}, "step 1 \"x@+1\": the count"},
        {"x@1.5", {}, "step 1 \"x@1.5\": the count"},
        {"x@ 1", {}, "step 1 \"x@ 1\": the count"},
        {"x@4294967296", {}, "step 1 \"x@4294967296\": the count"},
        {"x@99999999999999999999", {}, "the count"},
        {"@5", {}, "step 1 \"@5\": unknown key \"@5\""},
        {"@@", {}, "step 1 \"@@\": the count"},
        {"enter@3@4", {}, "step 1 \"enter@3@4\": unknown key \"enter@3\""},
        {"ctrl-d", {}, "unknown key \"ctrl-d\""},
    };
    for (const parse_case& c : cases) {
        std::vector<key_step> steps;
        std::string error;
        EXPECT_FALSE(key_script_parse(c.script, steps, error)) << c.script;
        // "a,,b" fails at its second step, yet the good first step must not be left in the result.
        EXPECT_TRUE(steps.empty()) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << " gave: " << error;
    }
}

// The keyboard with nothing but the script: no terminal, no window.
class ScriptedKeyboard : public ::testing::Test {
protected:
    // Standard input becomes /dev/null, which is not a terminal, so no typed key can mix with the
    // scripted ones.
    void SetUp() override {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
    }
    // A null script removes PC_KEYS altogether. keys_setup comes last because it reads the
    // variable; a malformed script ends the process in that call.
    void start(const char* script) {
        if (script)
            setenv("PC_KEYS", script, 1);
        else
            unsetenv("PC_KEYS");
        keys_setup();
    }
    void TearDown() override { unsetenv("PC_KEYS"); }
};

TEST_F(ScriptedKeyboard, CountsTestsThatFindNoKeyFromThePreviousScriptedKey) {
    start("a@3,b,F3@1");
    // The count is the number of misses: three tests find nothing and the fourth finds a. F3@1
    // below misses once, counted from the reading of b.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(key_waiting()) << i;
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting()); // still waiting until read
    EXPECT_EQ(read_key(), 'a');
    EXPECT_TRUE(key_waiting()); // b@0: the first test after a finds it
    EXPECT_EQ(read_key(), 'b');
    EXPECT_FALSE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0); // an extended key: 0, then its scan code
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x3D);
}

TEST_F(ScriptedKeyboard, ABlockingWaitTakesTheNextScriptedKeyAtOnce) {
    // read_key does not wait out the counts: x comes without any of its 1000 tests, and pgdn after
    // one of its 5.
    start("x@1000,pgdn@5,y");
    EXPECT_EQ(read_key(), 'x');
    EXPECT_FALSE(key_waiting()); // counting starts afresh after x
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x51);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'y');
}

TEST_F(ScriptedKeyboard, AWaitWithNoKeyToComeEndsTheRun) {
    // EXPECT_EXIT runs its block in a child process, so the end of the run does not end the tests.
    // The first read_key takes q and the second has nothing left to wait for.
    EXPECT_EXIT(
        {
            start("q");
            read_key();
            read_key();
        },
        ::testing::ExitedWithCode(3),
        "^pc: no key can arrive: the keys of PC_KEYS are used up, standard input is not a "
        "terminal and no window is shown\n$");
    EXPECT_EXIT(
        {
            start(nullptr);
            read_key();
        },
        ::testing::ExitedWithCode(3), "no key can arrive: PC_KEYS holds no keys");
}

TEST_F(ScriptedKeyboard, APollingLoopEndsWhenTheScriptIsUsedUp) {
    EXPECT_EXIT(
        {
            start("z@2");
            int tests = 0;
            for (;;) {
                ++tests;
                // z@2 is found by the third test. After that key_waiting itself has to end the
                // run, since this loop has no way out of its own.
                if (key_waiting()) {
                    std::fprintf(stderr, "got %c after %d tests\n", read_key(), tests);
                    tests = 0;
                }
            }
        },
        ::testing::ExitedWithCode(3), "^got z after 3 tests\npc: no key can arrive");
}

TEST_F(ScriptedKeyboard, CtrlCInTheScriptIsTheInterruptKey) {
    // Once a is read, two tests miss and the third meets ctrl-c, which ends the run inside
    // key_waiting. 130 is the shell's usual number for SIGINT, 128 + 2. The pattern "^$" wants an
    // empty standard error, so reaching the "not interrupted" line would fail twice over.
    EXPECT_EXIT(
        {
            start("a,ctrl-c@2,b");
            read_key();
            while (!key_waiting()) {}
            std::fprintf(stderr, "not interrupted\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(130), "^$");
    EXPECT_EXIT(
        {
            start("ctrl-c@9");
            read_key();
        },
        ::testing::ExitedWithCode(130), "^$");
}

TEST_F(ScriptedKeyboard, AMalformedScriptIsRefusedBeforeTheProgramStarts) {
    // The good first step does not help: start itself exits, before any key is read. The
    // parentheses carry backslashes because the text is matched as a regular expression.
    EXPECT_EXIT(start("a,F12@3"), ::testing::ExitedWithCode(2),
                "^pc: PC_KEYS: step 2 \"F12@3\": unknown key \"F12\" \\(a key is one "
                "printable character or one of space, comma, enter, esc, F1-F10, up, down, "
                "left, right, pgup, pgdn, home, end, ctrl-c \\(names in any case\\)\\)\n$");
}

TEST_F(ScriptedKeyboard, TheBufferHoldsFifteenKeys) {
    // The pending z lets the loop below end: with the buffer empty, key_waiting answers false
    // instead of ending the run with status 3. Its 100 misses are more than the loop uses, so z
    // stays out of the result. Of the twenty keys pushed, a to t, the first fifteen stay and the
    // last five are dropped.
    start("z@100");
    for (int i = 0; i < 20; ++i) keyboard_push(uint16_t('a' + i));
    std::string read;
    while (key_waiting()) read += char(read_key());
    EXPECT_EQ(read, "abcdefghijklmno");
}
} // namespace

namespace {
struct probe_run {
    int status;
    std::string err;
};

// key_probe with standard input from /dev/null and the given environment changes.
probe_run run_probe(const char* steps, std::vector<std::pair<const char*, const char*>> env) {
    int err[2];
    if (pipe(err) != 0) return {-1, ""};
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        // Removed so that the caller's own environment cannot change the outcome. The pairs in env
        // are applied afterwards and so win; DISPLAY is left as inherited unless env names it.
        unsetenv("PC_KEYS");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        setenv("DSPBOARD_PACE", "fast", 1);
        for (auto [name, value] : env) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        execl(KEY_PROBE, "key_probe", steps, (char*)nullptr);
        // _exit and not exit: the forked copy must not run the test program's exit handlers or
        // flush its buffers a second time.
        _exit(127);
    }
    // The parent's write end must be closed first, or the read loop would not see the end of the
    // pipe. Reading comes before waitpid, so a child that writes more than the pipe holds does not
    // get stuck.
    close(err[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(DisplaySetting, AutoFallsBackSilentlyAndWindowInsistsWithAMessage) {
    // A display number no server has claimed.
    std::string unused;
    for (int n = 60000 + getpid() % 1000;; ++n) {
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0) {
            // Appended rather than prefixed: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
            // the inlined operator+(const char*, std::string&&).
            unused = std::string(":").append(std::to_string(n));
            break;
        }
    }
    const std::string no_key = "key_probe: no key can arrive: PC_KEYS holds no keys, standard "
                               "input is not a terminal and no window is shown\n";
    const struct {
        const char* display;
        const char* setting;
        int status;
        std::string err;
        const char* graphics = nullptr; // PC_TERMINAL_GRAPHICS
    } cases[] = {
        {unused.c_str(), nullptr, 3, no_key},
        {unused.c_str(), "auto", 3, no_key},
        {nullptr, "auto", 3, no_key},
        {unused.c_str(), "none", 3, no_key},
        {unused.c_str(), "window", 2,
         "key_probe: PC_DISPLAY: window: no display server answers ("},
        {nullptr, "window", 2,
         "key_probe: PC_DISPLAY: window: no display server answers (DISPLAY and "
         "WAYLAND_DISPLAY are unset)\n"},
        {nullptr, "Window", 2,
         "key_probe: PC_DISPLAY: \"Window\" is not auto, window, terminal or none\n"},
        {nullptr, "", 2, "key_probe: PC_DISPLAY: \"\" is not auto, window, terminal or none\n"},
        // Standard output is /dev/null here: no terminal to draw on.
        {nullptr, "terminal", 2,
         "key_probe: PC_DISPLAY: terminal: standard output is not a terminal\n"},
        {nullptr, "auto", 3, no_key, "sixel"},
        {nullptr, "none", 2,
         "key_probe: PC_TERMINAL_GRAPHICS: \"ascii\" is not auto, kitty, sixel or symbols\n",
         "ascii"},
        {nullptr, "terminal", 2,
         "key_probe: PC_TERMINAL_GRAPHICS: \"\" is not auto, kitty, sixel or symbols\n", ""},
    };
    for (const auto& c : cases) {
        probe_run r = run_probe("t", {{"DISPLAY", c.display},
                                      {"PC_DISPLAY", c.setting},
                                      {"PC_TERMINAL_GRAPHICS", c.graphics}});
        std::string label = std::string(c.display ? c.display : "(no DISPLAY)") + " " +
                            (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << label;
        if (c.status == 3) {
            EXPECT_EQ(r.err, c.err) << label; // nothing else said
        }
    }
}
// Where line answers come from: a bad value, or the window asked for where there is none,
// ends the run before anything else; stdio and auto without a window run on.
TEST(ConsoleSetting, AMalformedOrImpossibleSettingIsRefused) {
    const struct {
        const char* setting;
        int status;
        std::string err;
    } cases[] = {
        {"Window", 2, "key_probe: PC_CONSOLE: \"Window\" is not auto, stdio, window or page\n"},
        {"", 2, "key_probe: PC_CONSOLE: \"\" is not auto, stdio, window or page\n"},
        {"window", 2, "key_probe: PC_CONSOLE: window: there is no window to type into"},
        {"stdio", 3, "key_probe: no key can arrive"},
        {"auto", 3, "key_probe: no key can arrive"},
    };
    for (const auto& c : cases) {
        probe_run r = run_probe("t", {{"DISPLAY", nullptr}, {"PC_DISPLAY", "none"},
                                      {"PC_CONSOLE", c.setting}});
        EXPECT_EQ(r.status, c.status) << c.setting;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.setting;
    }
}
} // namespace
