// A sound file played once (--once, DSPBOARD_ONCE): both analysers end at the file's end with
// status 0, and a fast-pace recording of the run lasts as long as the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "media.h"
#include "program_run.h"
#include "run_folder.h"

namespace {
class Once : public ::testing::Test {
protected:
    scratch_folder scratch;
    const std::string folder = scratch.path();

    void SetUp() override {
        int status = 0;
        command_output("cd '" + folder + "' && sox -n -r 44100 -c 2 song.wav synth 3 sine 1000 "
                       "2>&1", &status);
        if (status != 0) GTEST_SKIP() << "sox cannot write a sound file here";
    }

    program_result run(const std::string& program, const std::string& answers,
                       std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> settings = {}) {
        prepare_run_folder(folder, program);
        program_run how;
        how.program = built_program(program);
        how.argument0 = program;
        how.args = std::move(args);
        how.input = answers;
        how.env = std::move(settings);
        how.timeout_seconds = 60;
        return run_built_program(folder, how);
    }

    long spectra_blocks() {
        std::ifstream in(scratch / "spectra.csv");
        std::string line;
        long lines = 0;
        while (std::getline(in, line)) ++lines;
        return lines - 1; // the header
    }
};

// 3 s at 5000 Hz is 29.3 blocks of 512 samples: every block up to the one that holds the
// file's end, with no key and no answer left to end the run.
TEST_F(Once, BothProgramsEndAtTheFilesEndWithStatusZero) {
    struct {
        const char* program;
        const char* answers;
        std::vector<std::string> args;
    } cases[] = {
        {"vornal", "5000\n\n\n\n", {"--once", "--spectra=spectra.csv", "song.wav"}},
        // avgspec's reference (4 blocks) waits for a key; the averaging after it runs to the end.
        {"avgspec", "5000\n4\n1\n",
         {"--once", "--spectra=spectra.csv", "--keys=space", "--input=file:song.wav"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.program);
        program_result r = run(c.program, c.answers, c.args);
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        EXPECT_NEAR(double(spectra_blocks()), 29.3, 1.0);
    }
    // The variable does the same as the option.
    program_result r = run("vornal", "5000\n\n\n\n", {"--spectra=spectra.csv", "song.wav"},
                           {{"DSPBOARD_ONCE", "1"}});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NEAR(double(spectra_blocks()), 29.3, 1.0);
}

// One command renders the file, with Enter for every default: the video lasts the file's
// 3 s (to a block and a frame), and so does its sound.
TEST_F(Once, ARenderLastsAsLongAsTheFile) {
    program_result r = run("vornal", "\n\n\n\n", {"--once", "--record=song.mp4", "song.wav"});
    ASSERT_EQ(r.status, 0) << describe(r);
    media_info info;
    ASSERT_TRUE(probe(scratch / "song.mp4", info));
    ASSERT_TRUE(info.of_type("video") && info.of_type("audio"));
    EXPECT_NEAR(info.duration, 3.0, 0.2);
    EXPECT_NEAR(std::stod(info.of_type("video")->at("duration")), 3.0, 0.2);
}

// Only a sound file has an end to stop at: every other input with --once, or with the
// variable, is a setting error that says so before anything runs.
TEST_F(Once, AnInputWithNoEndIsRefused) {
    struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* said;
    } cases[] = {
        {{"--once", "--input=tone:1000"}, {}, "vornal: --once: is for a sound file"},
        {{"--once"}, {}, "the input 'demo' has no end"},
        {{}, {{"DSPBOARD_ONCE", "1"}, {"DSPBOARD_INPUT", "noise"}}, "vornal: DSPBOARD_ONCE:"},
        {{"song.wav"}, {{"DSPBOARD_ONCE", "yes"}}, "'yes' is neither 1"},
        {{"--once=1", "song.wav"}, {}, "option '--once' takes no value"},
    };
    for (auto& c : cases) {
        program_result r = run("vornal", "", c.args, c.settings);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}
} // namespace
