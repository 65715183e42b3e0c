// The programs' command lines: help and version, options against their variables, the sound
// file operand, the listing of inputs, and every bad command line's message.
#include "install_support.h"
#include "program_run.h"
#include "run_folder.h"
#include "sound_server.h"
#include "../display/screen_reading.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// These two share the option parser's messages, so one table of bad command lines serves both. The
// loader, intel, words its errors differently and is run separately.
const char* const analysers[] = {"vornal", "avgspec"};

// The options of the analysers and the variables they set, as the help names them.
const char* const option_variables[][2] = {
    {"--input", "DSPBOARD_INPUT"},      {"--display", "PC_DISPLAY"},
    {"--console", "PC_CONSOLE"},        {"--terminal-graphics", "PC_TERMINAL_GRAPHICS"},
    {"--keys", "PC_KEYS"},              {"--snapshots", "PC_SNAPSHOTS"},
    {"--board", "DSPBOARD"},            {"--pace", "DSPBOARD_PACE"},
    {"--record", "PC_RECORD"},          {"--spectra", "DSPBOARD_SPECTRA"}};

TEST(Arguments, HelpAndVersionShortAndLongBeforeAnySetting) {
    scratch_folder scratch;
    for (const char* name : {"vornal", "avgspec", "intel"})
        for (const char* help : {"-h", "--help"}) {
            SCOPED_TRACE(std::string(name) + " " + help);
            program_run run{built_program(name)};
            // A run that got as far as this setting could not give the status 0 and empty error
            // output expected below.
            run.env = {{"DSPBOARD", "bogus"}}; // help comes before the settings are read
            run.args = {help};
            program_result r = run_built_program(scratch.path(), run);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            // rfind with position 0 can match only at the start, so this tests a prefix: the help
            // must begin with the usage line.
            EXPECT_EQ(r.out.rfind(std::string("usage: ") + name, 0), 0u) << r.out;
            EXPECT_NE(r.out.find(std::string("See ") + name + "(1)."), std::string::npos);
            bool loader = std::string(name) == "intel";
            for (const auto& [option, variable] : option_variables) {
                // True for DSPBOARD, DSPBOARD_INPUT and DSPBOARD_PACE, false for DSPBOARD_SPECTRA
                // and the PC_ names. The analysers must name every variable in the table; for
                // intel the expectation follows this flag, so DSPBOARD_PACE must appear and
                // PC_KEYS must not.
                bool of_the_board = std::string(variable).rfind("DSPBOARD", 0) == 0 &&
                                    std::string(variable) != "DSPBOARD_SPECTRA";
                // The loader names only the board's settings it reads, and no option.
                EXPECT_EQ(r.out.find(variable) != std::string::npos, !loader || of_the_board)
                    << variable;
                // The "=" restricts the search to the form that takes a value, such as "--board=".
                EXPECT_EQ(r.out.find(std::string(option) + "=") != std::string::npos, !loader)
                    << option;
            }
        }
    for (const char* name : {"vornal", "avgspec", "intel"})
        for (const char* version : {"-V", "--version"}) {
            program_run run{built_program(name)};
            run.args = {version};
            program_result r = run_built_program(scratch.path(), run);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind(std::string(name) + " ", 0), 0u) << r.out;
            // The first newline must be the last character, which means exactly one line. Empty
            // output would pass here, as npos equals 0 - 1 in size_t, but the prefix check before
            // it has already failed then.
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
        }
}

TEST(Arguments, ABadCommandLineIsAUsageErrorThatNamesIt) {
    scratch_folder scratch;
    // The third row shows that a good option does not hide a bad one after it. The last row is an
    // empty operand, which counts as a sound file without a name and is not ignored.
    const struct {
        std::vector<std::string> args;
        std::string message; // after "NAME: "
    } rows[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--helpme"}, "unknown option '--helpme'"},
        {{"--input=demo", "--colour=red"}, "unknown option '--colour=red'"},
        {{"--display"}, "option '--display' needs a value"},
        {{"--snapshots="}, "option '--snapshots' needs a value"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"a.flac", "b.flac"}, "one sound file at most, not also 'b.flac'"},
        {{"--input=demo", "a.flac"}, "both --input and the sound file 'a.flac' name the input"},
        {{""}, "the sound file's name is empty"},
    };
    for (const char* name : analysers)
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(name) + " " + row.args[0]);
            program_run run{built_program(name)};
            run.args = row.args;
            // An answer is on offer at standard input, yet standard output must stay empty: the
            // fault has to be reported before the dialogue prints its first prompt.
            run.input = "5000\n";
            program_result r = run_built_program(scratch.path(), run);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            // The whole error output is compared, so a second message would fail too. For -x it
            // reads "vornal: unknown option '-x' (vornal --help lists the options)".
            EXPECT_EQ(r.err, std::string(name) + ": " + row.message + " (" + name +
                                 " --help lists the options)\n");
        }
    // The loader keeps its own command line.
    program_run loader{built_program("intel")};
    loader.args = {"ffthy"};
    program_result r = run_built_program(scratch.path(), loader);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("wrong number of arguments"), std::string::npos) << r.err;
}

// vornal's scripted run: the display left after 20 key tests, then the end of input.
program_run vornal_run(std::vector<std::pair<std::string, std::string>> env,
                       std::vector<std::string> args) {
    program_run run{built_program("vornal")};
    run.input = "5000\n0\n1\n200\n";
    run.env = std::move(env);
    // Added to whatever variables the caller passes, so each run has a key script that ends the
    // display. A caller that needs another script gives --keys, which wins over this variable.
    run.env.push_back({"PC_KEYS", "space@20"});
    run.args = std::move(args);
    return run;
}

// Most rows that succeed pair a variable that is unusable, or wrong for the run, with a good
// option, so status 0 shows that the option replaced the variable. The "last of two" row does the
// same with one option given twice. The final row is the counterpart: an option for one setting
// does not excuse a bad variable for another.
TEST(Arguments, AnOptionWinsOverItsVariableAndItsFaultsNameIt) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        int status;
        // Empty has two readings, chosen by status: with 0 the error output must be empty, with 2
        // the message must merely begin with "vornal: --board: ".
        std::string err;
    } rows[] = {
        {"board", {{"DSPBOARD", "port=fffc"}}, {"--board=port=300,window=d000,clock=25e6"}, 0, ""},
        {"input", {{"DSPBOARD_INPUT", "bogus"}}, {"--input", "tone:1000:0.02"}, 0, ""},
        {"pace", {{"DSPBOARD_PACE", "slow"}}, {"--pace=fast"}, 0, ""},
        {"display", {{"PC_DISPLAY", "bogus"}}, {"--display=none"}, 0, ""},
        {"console", {{"PC_CONSOLE", "bogus"}}, {"--console=stdio"}, 0, ""},
        {"graphics", {{"PC_TERMINAL_GRAPHICS", "bogus"}}, {"--terminal-graphics=symbols"}, 0, ""},
        {"the last of two", {}, {"--display=bogus", "--display=none"}, 0, ""},
        {"a bad value", {{"PC_DISPLAY", "none"}}, {"--display=foo"}, 2,
         "vornal: --display: \"foo\" is not auto, window, terminal or none\n"},
        {"a bad board", {}, {"--board=port=fffc"}, 2, ""},
        {"a bad variable still", {{"PC_CONSOLE", "foo"}}, {"--display=none"}, 2,
         "vornal: PC_CONSOLE: \"foo\" is not auto, stdio, window or page\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        program_result r = run_built_program(scratch.path(), vornal_run(row.env, row.args));
        EXPECT_EQ(r.status, row.status) << r.err;
        if (row.status == 0) {
            EXPECT_NE(r.out.find("enter grid spacing"), std::string::npos);
        }
        if (!row.err.empty()) {
            EXPECT_EQ(r.err, row.err);
        } else if (row.status == 2) {
            EXPECT_EQ(r.err.rfind("vornal: --board: ", 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }

    // Keys and snapshots: the option's folder gets the picture, the variable's none.
    program_run run = vornal_run({{"PC_SNAPSHOTS", "from-variable"}},
                                 {"--snapshots", "from-option", "--keys=space@5"});
    // This run gives --snapshots its value as a separate argument and --keys its value after "=",
    // so it covers both forms. The variable's folder must not even be created.
    program_result r = run_built_program(scratch.path(), run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(scratch / "from-option/screen-001.png"));
    EXPECT_FALSE(fs::exists(scratch / "from-variable"));
}

// The lines a run says while it goes on name a setting as it was given, as the start-up errors
// do: a raw input that waits for its writer and the blocks it lost, and the recording and the
// spectra file when a write fails (here at the file size limit).
TEST(Arguments, RunTimeLinesNameAnOptionAsGiven) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    // Nothing in the test opens the fifo for writing, so the raw input waits throughout, and the
    // run must still go on to its end with status 0.
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* keys;
        long size_limit;
        // Fragments to be found anywhere in the error output. The one ending in "in this run: " is
        // just the start of its line; what follows is not compared.
        std::vector<std::string> said;
    } rows[] = {
        {{"--input=raw:" + scratch / "fifo" + ":48000"}, "x@5", -1,
         {"vornal: --input: raw input from '" + scratch / "fifo" + "' waits for its writer",
          "vornal: --input: live input in this run: "}},
        {{"--input=noise:0.1", "--record=" + scratch / "run.mkv", "--spectra=" + scratch / "run.csv"},
         "x@200", 100000,
         {"vornal: --record: cannot write " + scratch / "run.mkv",
          "vornal: --spectra: cannot write " + scratch / "run.csv"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        program_run run{built_program("vornal")};
        run.input = "5000\n0\n1\n\n";
        run.env = {{"PC_KEYS", row.keys}};
        run.args = row.args;
        run.file_size_limit = row.size_limit;
        program_result r = run_built_program(scratch.path(), run);
        EXPECT_EQ(r.status, 0) << describe(r);
        for (const std::string& line : row.said)
            EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
        // With these two prefixes absent, no variable from the table can have been named. PC_KEYS
        // is set for the run, but as it is valid it gives no cause for a message.
        EXPECT_EQ(r.err.find("DSPBOARD"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("PC_"), std::string::npos) << r.err;
    }
}

// Returns void because ASSERT_NE needs that; after a failed open the caller carries on, and its
// run then finds no file.
void write_flac_tone(const std::string& path, double frequency) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Samples are interleaved: 44100 * 2 seconds * 2 channels = 176400 floats, or 88200 frames,
    // with left and right the same.
    std::vector<float> frames(size_t(info.samplerate) * 2 * 2); // two seconds
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] =
            float(0.02 * std::sin(2 * M_PI * frequency * double(i) / info.samplerate));
    // sf_writef_float counts frames, not samples, hence the halved size; the full size would read
    // past the end of the vector.
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / 2));
    // Closing completes the file, so it has to happen before the program under test opens it.
    sf_close(f);
}

TEST(Arguments, ASoundFileOperandIsAnalysed) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    // At 5000 Hz the 512 lines are 9.765625 Hz apart, and 154 * 9.765625 = 1503.90625. The tone
    // thus falls on a line and not between two, and the readout shows it rounded to two decimals.
    write_flac_tone(scratch / "tone.flac", 1503.90625);
    program_result r = run_built_program(
        scratch.path(), vornal_run({{"PC_SNAPSHOTS", "shots"}}, {"tone.flac"}));
    ASSERT_EQ(r.status, 0) << r.err;
    screen_picture_file picture;
    ASSERT_TRUE(read_snapshot(scratch / "shots/screen-001.png", picture));
    // The peak readout: line 154 of 512 at 5000 Hz, on which the tone lies.
    EXPECT_EQ(read_large_text(picture, 10, 32, 13, 2), "  1503.91 Hz ");

    // A file that is not there is named as the sound file, not as a variable.
    program_result missing = run_built_program(scratch.path(), vornal_run({}, {"gone.flac"}));
    // Status 2, as for a bad option. "sound file" stands in the message where an option or
    // variable would be named, because the user typed neither.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "vornal: sound file: cannot open gone.flac: No such file or directory\n");
}

TEST(Arguments, ListInputsWithoutASoundServerSaysWhy) {
    scratch_folder scratch;
    program_run run{built_program("vornal")};
    run.args = {"--list-inputs"};
    // No socket is ever made at this path, so the connection fails even on a machine that has a
    // sound server running.
    run.env = {{"PULSE_SERVER", "unix:" + (scratch / "no-server")}};
    program_result r = run_built_program(scratch.path(), run);
    // Status 1, not 2: the command line was right and only the query failed. The kinds of input
    // that need no server are still listed on standard output.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("  capture:NAME "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  tone:FREQ[:AMPL] "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "vornal: the sound server's sources cannot be listed: Connection refused\n");
}

// Holds no state; the parameter picks the sound server, so each kind passes or is skipped
// separately.
class ListInputs : public testing::TestWithParam<server_kind> {};

TEST_P(ListInputs, NamesTheServersSourcesWithTheDefaultsMarked) {
    sound_server server;
    // The kind has to be set before unavailable() and start(), which are asked about this server.
    server.kind = GetParam();
    if (std::string why = server.unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server.start()) << server.log();
    scratch_folder scratch;
    program_run run{built_program("avgspec")};
    run.args = {"--list-inputs"};
    program_result r = run_built_program(scratch.path(), run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The test server's only source is the null sink's monitor, made the default source.
    EXPECT_NE(r.out.find("(capture:NAME):\n  vsink.monitor  "), std::string::npos) << r.out;
    // With a single source both marks fall on the same line, joined by a semicolon: it is the
    // default source and also the monitor of what is playing.
    EXPECT_NE(r.out.find("[default; what is playing]\n"), std::string::npos) << r.out;
}

// The last argument names each instance after its server. Test names must be unique and may hold
// only letters, digits and underscores, so server_name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Servers, ListInputs,
                         testing::Values(server_kind::pulseaudio, server_kind::pipewire),
                         [](const auto& kind) { return std::string(server_name(kind.param)); });
} // namespace
