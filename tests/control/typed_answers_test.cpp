// Answers typed key by key (at the terminal while a window is up, or into the window as the
// console) reach the programs as the same bytes piped answers would: a Tab first keeps the
// default, a Tab ends a number, and Ctrl Z on an empty answer in the window ends the input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <chrono>
#include <thread>

#include "program_run.h"
#include "run_folder.h"
#include "sound_server.h"
#include "terminal_session.h"
#include "x_server.h"

namespace {
// Typed at the terminal, with a window up: each key goes into the answer as it is typed.
struct typed_at_terminal {
    x_server server;
    scratch_folder folder;
    on_terminal t;
    bool start(const char* program) {
        prepare_run_folder(folder.path(), program);
        return t.start(folder.path(), {.program = built_program(program),
                                       .env = {{"PC_DISPLAY", "window"},
                                               {"DISPLAY", server.name()}}});
    }
};
} // namespace

TEST(TypedAnswers, ATabFirstKeepsTheDefaultAtTheTerminal) {
    typed_at_terminal run;
    if (!run.server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    ASSERT_TRUE(run.start("vornal"));
    ASSERT_TRUE(run.t.wait_for("(160-40000) {  5000.00000}  : ")) << run.t.output();
    run.t.type("\t8000\r");
    ASSERT_TRUE(run.t.wait_for("(1/0)")) << run.t.output();
    run.t.type("\r");
    ASSERT_TRUE(run.t.wait_for("(0-7)")) << run.t.output();
    run.t.type("\r");
    EXPECT_TRUE(run.t.wait_for("actual sample rate will be 5000.000000 Hz")) << run.t.output();
    run.t.send(SIGINT);
    run.t.end_status();
}

TEST(TypedAnswers, ATabEndsANumberAtTheTerminal) {
    typed_at_terminal run;
    if (!run.server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    ASSERT_TRUE(run.start("avgspec"));
    ASSERT_TRUE(run.t.wait_for("Input desired sample rate in Hz ")) << run.t.output();
    run.t.type("5000\t2\r");
    // The rate read is 5000 (as a formatted scan of the same bytes reads it), not 50002.
    EXPECT_TRUE(run.t.wait_for("How many samples in reference spectrum?")) << run.t.output();
    EXPECT_NE(run.t.output().find("5000.00 Hz"), std::string::npos) << run.t.output();
    run.t.send(SIGINT);
    run.t.end_status();
}

// Into the window as the whole console (standard input closed, as from a desktop menu).
TEST(TypedAnswers, InTheWindowATabKeepsTheDefaultAndCtrlZEndsTheInput) {
    x_server server;
    if (!server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    program_run how;
    how.program = built_program("vornal");
    how.env = {{"PC_DISPLAY", "window"}, {"DISPLAY", server.name()}};
    how.timeout_seconds = 90;
    program_result r;
    std::thread run([&] { r = run_built_program(folder.path(), how); });
    Window w = server.find("vornal");
    ASSERT_NE(w, Window(0)) << "no vornal window";
    xdotool(server, "windowfocus --sync " + std::to_string(w));
    xdotool(server, "key --delay 30 Tab 8 0 0 0 Return Return Return");
    // The grid question: Ctrl Z on the empty answer ends the input, as at a DOS console.
    xdotool(server, "key --delay 30 ctrl+z");
    run.join();
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("actual sample rate will be 5000.000000 Hz"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tms320 loaded"), std::string::npos) << r.out; // no display was run
}

// What the live input missed during a display run is said at the next question when the
// answers are typed, as when they are piped, not only at the end of the program.
TEST(TypedAnswers, WhatTheLiveInputMissedIsSaidAtTheNextTypedQuestion) {
    sound_server server;
    if (std::string why = server.unavailable(); !why.empty()) GTEST_SKIP() << why;
    typed_at_terminal run;
    if (!run.server.running()) GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.play_tone(1000, 30));
    prepare_run_folder(run.folder.path(), "vornal");
    ASSERT_TRUE(run.t.start(run.folder.path(),
                            {.program = built_program("vornal"),
                             .env = {{"PC_DISPLAY", "window"},
                                     {"DISPLAY", run.server.name()},
                                     {"DSPBOARD_PACE", "realtime"},
                                     {"DSPBOARD_INPUT", "capture:vsink.monitor"}}}));
    ASSERT_TRUE(run.t.wait_for("(160-40000) {  5000.00000}  : ")) << run.t.output();
    run.t.type("\r\r\r\r"); // the defaults: the display begins
    ASSERT_TRUE(server.wait_for_recording(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.stop(true); // the source goes: blocks are lost from now on
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.t.type("x"); // back to the dialogue, its first question typed at the terminal
    EXPECT_TRUE(run.t.wait_for("execution rate was")) << run.t.output();
    EXPECT_TRUE(run.t.wait_for("live input in this run:")) << run.t.output();
    run.t.send(SIGINT);
    run.t.end_status();
}
