// vornal end to end through its dialogue: scripted answers against exact standard output.
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "hex_records.h"
#include "program_run.h"
#include "run_folder.h"

namespace {
// Runs the built vornal program with scripted answers and compares its standard output, error text
// and exit status with text pieced together by the helpers. A cycle asks for sample rate, log
// display, shift count (linear display only) and grid spacing, then shows the display until a key
// ends it. Answers come through standard input, keys and board settings through the environment,
// and board.def and fft512.hex lie in a scratch folder made for each run. A run ends with status 0
// when the input ends, and with 255 on a fault.
const char* const rate_question = "enter sample rate in Hz (160-40000)";
const char* const log_question = "log display (1/0)";
const char* const shift_question = "enter shift count (0-7)";
const char* const grid_question = "enter grid spacing in Hertz";
const std::string banner = "\nvornal 18 August 1987\n";
const std::string ctrl_c_line = "\npress Ctrl C to exit to dos ...\n";
const std::string loaded_line = "\ntms320 loaded ...\n";

// The value in braces is the one that Enter keeps. Outputs are compared as whole strings, so width
// and blanks must match the program's: 5000 appears as 5000.00000 with two blanks before it.
std::string real_prompt(const char* prompt, double value) {
    char text[200];
    std::snprintf(text, sizeof text, "\n%40s {%12.5f}  : ", prompt, value);
    return text;
}

// Takes a long long because a refused answer is shown in full: INT64_MAX has 19 digits and
// overruns the width of 12 without being cut.
std::string int_prompt(const char* prompt, long long value) {
    char text[200];
    std::snprintf(text, sizeof text, "\n%40s {%12lld}  : ", prompt, value);
    return text;
}

// The resolution is the rate divided by 512: 5000 / 512 = 9.765625, printed as 9.766.
std::string actual_rate_line(double rate) {
    char text[200];
    std::snprintf(text, sizeof text, "\nactual sample rate will be %f Hz, resolution %.3f Hz\n",
                  rate, rate / 512.0);
    return text;
}

// vornal in folder with answers as standard input, the board at fast pace on a tone, and the
// settings in env added or replaced; a run that has not ended after a minute is killed.
program_result run_vornal(const std::string& folder, const std::string& answers,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    program_run how;
    how.program = built_program("vornal");
    how.argument0 = "vornal";
    how.input = answers;
    how.env = {{"DSPBOARD_INPUT", "tone:1000:0.5"}};
    how.env.insert(how.env.end(), env.begin(), env.end());
    how.timeout_seconds = 60;
    return run_built_program(folder, how);
}

const std::string report_25 = "\nmembase is d000\n iobase is 300\n clock is 25000000.0 Hz\n";
const std::string report_20 = "\nmembase is d000\n iobase is 300\n clock is 20000000.0 Hz\n";

// The board's rate for a request with a 25 MHz clock, as its timer gives it.
double rate_25(double requested) {
    double t = 25e6 / 4.0;
    // The count is cut, not rounded: 6250000 / 8000 = 781.25 becomes 781, which gives 8002.56 Hz.
    // It must fit 16 bits, which holds for the accepted rates, since the lowest, 160, needs 39062.
    return t / double(uint16_t(long(t / requested)));
}

std::string aborted(const std::string& message) { return "\n\nabort: " + message + "\n\n"; }

// The prompts of a linear-display cycle up to the actual rate, with a 25 MHz clock.
std::string linear_cycle(double rate = 5000, int16_t shift = 1) {
    // The grid question is left to the caller, since its default changes with the rate. A log
    // display cycle cannot use this helper, because it has no shift question.
    return ctrl_c_line + real_prompt(rate_question, rate) + int_prompt(log_question, 0) +
           int_prompt(shift_question, shift) + actual_rate_line(rate_25(rate));
}
} // namespace

// The grid default follows the actual rate and not the request: 20000 becomes 6250000 / 312 =
// 20032.05 Hz, past the 20000 boundary, so 2000 is offered and not 1000. A grid answer lasts one
// cycle: after 33 the next cycle offers 50 again, while rate, log display and shift count keep
// their answers.
TEST(DialogueRun, ScriptedAnswersAgainstStandardOutput) {
    struct row {
        const char* what;
        // One line for each question, in the order asked. When the lines run out the program ends
        // at the question it has reached, so each expected output stops with a prompt.
        std::string answers;
        std::string keys; // one key ends each display run
        std::string out;  // after the banner and the board report
    };
    // Seventy-eight zeros and the 7 fill the 79 places. If the 9 were kept, the count would read
    // as 79 and be refused; if it stayed in the input, it would answer the grid question.
    const std::string long_shift = std::string(78, '0') + "7" + "9"; // the 80th character dropped
    // In the first row the blank before 8000 makes the answer empty, so 5000 stays. The load line
    // comes once, after the first grid answer, and later cycles go without it. The third cycle
    // shows 8000.00000, the rate asked for and not the actual 8002.56. A refused value becomes the
    // one that Enter keeps, so abc and then Enter bring 0.00000 twice. The log answer -32768 is
    // accepted and, not being 0, selects the log display, so no shift question follows.
    const row rows[] = {
        {"blank-led answer keeps the default, a number then text is taken",
         " 8000\n\n\n\n8000 Hz\n\n\n\n", "space,space",
         linear_cycle() + int_prompt(grid_question, 200) + loaded_line +
             ctrl_c_line + real_prompt(rate_question, 5000) +
             int_prompt(log_question, 0) + int_prompt(shift_question, 1) +
             actual_rate_line(8002.560819462228) + int_prompt(grid_question, 500) + ctrl_c_line +
             real_prompt(rate_question, 8000)},
        {"letters give 0.0, asked again with 0.00000 shown", "abc\n\n5000\n\n\n\n", "space",
         ctrl_c_line + real_prompt(rate_question, 5000) + real_prompt(rate_question, 0) +
             real_prompt(rate_question, 0) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 1) + actual_rate_line(5000) +
             int_prompt(grid_question, 200) + loaded_line + ctrl_c_line +
             real_prompt(rate_question, 5000)},
        {"the limits 160 and 40000 are accepted", "160\n\n\n\n40000\n\n\n\n", "space,space",
         ctrl_c_line + real_prompt(rate_question, 5000) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 1) +
             "\nactual sample rate will be 160.002048 Hz, resolution 0.313 Hz\n" +
             int_prompt(grid_question, 10) + loaded_line + ctrl_c_line +
             real_prompt(rate_question, 160) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 1) +
             "\nactual sample rate will be 40064.102564 Hz, resolution 78.250 Hz\n" +
             int_prompt(grid_question, 2000) + ctrl_c_line + real_prompt(rate_question, 40000)},
        {"159.9 and 40000.5 are asked again, the rejected value shown",
         "159.9\n40000.5\n20000\n\n\n\n", "space",
         ctrl_c_line + real_prompt(rate_question, 5000) + real_prompt(rate_question, 159.9) +
             real_prompt(rate_question, 40000.5) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 1) + actual_rate_line(rate_25(20000)) +
             int_prompt(grid_question, 2000) + loaded_line + ctrl_c_line +
             real_prompt(rate_question, 20000)},
        {"log display skips the shift count, which keeps its value",
         "\n\n3\n\n\n1\n\n\n0\n", "space,space",
         linear_cycle() + int_prompt(grid_question, 200) + loaded_line +
             ctrl_c_line + real_prompt(rate_question, 5000) + int_prompt(log_question, 0) +
             actual_rate_line(5000) + int_prompt(grid_question, 200) + ctrl_c_line +
             real_prompt(rate_question, 5000) + int_prompt(log_question, 1) +
             int_prompt(shift_question, 3)},
        {"shift counts 8 and -1 are asked again, a letter gives 0", "\n\n8\n-1\nx\n\n", "space",
         ctrl_c_line + real_prompt(rate_question, 5000) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 1) + int_prompt(shift_question, 8) +
             int_prompt(shift_question, -1) + actual_rate_line(5000) +
             int_prompt(grid_question, 200) + loaded_line + ctrl_c_line +
             real_prompt(rate_question, 5000)},
        {"integers beyond 16 bits are asked again, the rejected value shown",
         "\n70000\n\n99999999999999999999999\n-32769\n-32768\n32768\n32767\n", "space",
         ctrl_c_line + real_prompt(rate_question, 5000) + int_prompt(log_question, 0) +
             int_prompt(log_question, 70000) + int_prompt(log_question, 70000) +
             int_prompt(log_question, INT64_MAX) + int_prompt(log_question, -32769) +
             actual_rate_line(5000) + int_prompt(grid_question, 200) +
             int_prompt(grid_question, 32768) + loaded_line + ctrl_c_line +
             real_prompt(rate_question, 5000)},
        {"a grid spacing of 0 or less is asked again", "\n\n\n0\n-5\n\n250\n", "space",
         linear_cycle() + int_prompt(grid_question, 200) + int_prompt(grid_question, 0) +
             int_prompt(grid_question, -5) + int_prompt(grid_question, -5) + loaded_line +
             ctrl_c_line + real_prompt(rate_question, 5000)},
        {"the grid default is worked out anew each cycle", "1000\n\n\n33\n\n\n\n\n", "space,space",
         ctrl_c_line + real_prompt(rate_question, 5000) +
             int_prompt(log_question, 0) + int_prompt(shift_question, 1) + actual_rate_line(1000) +
             int_prompt(grid_question, 50) + loaded_line + linear_cycle(1000) +
             int_prompt(grid_question, 50) + ctrl_c_line + real_prompt(rate_question, 1000)},
        {"79 characters kept, the rest of the line dropped",
         "\n\n" + long_shift + "\n300\n\n\n", "space",
         linear_cycle() + int_prompt(grid_question, 200) + loaded_line +
             ctrl_c_line + real_prompt(rate_question, 5000) + int_prompt(log_question, 0) +
             int_prompt(shift_question, 7)},
    };
    for (const row& r : rows) {
        scratch_folder scratch;
        prepare_run_folder(scratch.path(), "vornal");
        program_result result = run_vornal(scratch.path(), r.answers, {{"PC_KEYS", r.keys}});
        EXPECT_EQ(result.out, banner + report_25 + r.out) << r.what;
        EXPECT_EQ(result.err, "") << r.what;
        EXPECT_EQ(result.status, 0) << r.what;
    }
}

// The count for 5000 Hz is 20e6 / 4 / 5000 = 1000 exactly, so the actual rate equals the request.
// The definition tells the program about the board and DSPBOARD describes the board itself, so
// both name the same port, window and clock.
TEST(DialogueRun, EnterEverywhereWithA20MHzClock) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal", "d000\n300\n20e6\n");
    program_result result = run_vornal(scratch.path(), "\n\n\n\n",
                                       {{"PC_KEYS", "space"},
                                        {"DSPBOARD", "port=300,window=d000,clock=20e6"}});
    EXPECT_EQ(result.out, banner + report_20 + ctrl_c_line + real_prompt(rate_question, 5000) +
                              int_prompt(log_question, 0) + int_prompt(shift_question, 1) +
                              "\nactual sample rate will be 5000.000000 Hz, resolution 9.766 Hz\n" +
                              int_prompt(grid_question, 200) + loaded_line + ctrl_c_line +
                              real_prompt(rate_question, 5000));
    EXPECT_EQ(result.status, 0) << describe(result);
}

TEST(DialogueRun, EndOfInputAtEachQuestionEndsNormally) {
    struct row {
        std::string answers;
        std::string out;
    };
    const std::string start = ctrl_c_line + real_prompt(rate_question, 5000);
    // The log answer 1 skips the shift question, so that row ends at the grid question, after the
    // actual rate. No row answers the grid question, so no load line is expected and no key is
    // needed. 100 is below the lowest rate and is shown again as the refused value.
    const row rows[] = {
        {"", start},
        {"\n", start + int_prompt(log_question, 0)},
        {"6250", start + int_prompt(log_question, 0)}, // a last line without its line break
        {"\n\n", start + int_prompt(log_question, 0) + int_prompt(shift_question, 1)},
        {"\n1\n", start + int_prompt(log_question, 0) + actual_rate_line(5000) +
                      int_prompt(grid_question, 200)},
        {"100\n", start + real_prompt(rate_question, 100)},
    };
    for (const row& r : rows) {
        scratch_folder scratch;
        prepare_run_folder(scratch.path(), "vornal");
        program_result result = run_vornal(scratch.path(), r.answers);
        EXPECT_EQ(result.out, banner + report_25 + r.out) << r.answers;
        EXPECT_EQ(result.err, "") << r.answers;
        EXPECT_EQ(result.status, 0) << r.answers;
    }
}

// Eight answers fill two cycles of four, and the third rate question meets the end of the input.
// So two rates are expected, each printed after its display has ended and before the next Ctrl C
// line.
TEST(DialogueRun, ExecutionRateIsReportedFromTheSecondCycleOn) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    program_result result =
        run_vornal(scratch.path(), "40000\n\n\n\n\n\n\n\n",
                   {{"PC_KEYS", "space@20,space@20"}, {"DSPBOARD_PACE", "realtime"}});
    ASSERT_EQ(result.status, 0) << describe(result);
    // The rate depends on the host's clock; its form and place do not.
    const std::regex rate_line("\nexecution rate was ([0-9]+\\.[0-9]) passes per second\n");
    std::smatch found;
    std::string rest = result.out;
    std::vector<double> rates;
    // Each pass swaps the first rate line for a mark that the pattern cannot match, so the loop
    // ends and the remaining text can be compared exactly.
    while (std::regex_search(rest, found, rate_line)) {
        // The match points into rest, so the number is taken out and the new text built whole
        // before rest is overwritten.
        rates.push_back(std::stod(found[1]));
        rest = found.prefix().str() + "<rate>" + found.suffix().str();
    }
    const std::string after_rate = int_prompt(log_question, 0) + int_prompt(shift_question, 1) +
                                   actual_rate_line(rate_25(40000)) +
                                   int_prompt(grid_question, 2000);
    EXPECT_EQ(rest, banner + report_25 + ctrl_c_line + real_prompt(rate_question, 5000) +
                        after_rate + loaded_line + "<rate>" + ctrl_c_line +
                        real_prompt(rate_question, 40000) + after_rate + "<rate>" + ctrl_c_line +
                        real_prompt(rate_question, 40000));
    ASSERT_EQ(rates.size(), 2u);
    for (double rate : rates) EXPECT_GT(rate, 0.0);
}

// The expected output shows how far each run came: a missing or short board.def stops it before
// the board report, a missing or corrupt fft512.hex after the grid question and without the load
// line, and a board that delivers no spectrum after the load line.
TEST(DialogueRun, FaultsEndThroughAbortWithTheirMessages) {
    struct row {
        const char* what;
        std::string definition; // "" leaves board.def out
        std::string hex;        // "(generated)" copies the build's fft512.hex, "" leaves it out
        std::vector<std::pair<std::string, std::string>> env;
        std::string out; // after the banner
        std::string err;
    };
    const std::string questions = report_25 + linear_cycle() + int_prompt(grid_question, 200);
    // In the last row board.def names port 310 while the board is at 300. The window still agrees
    // and the load line is printed; the fault shows only when no spectrum comes within 2.0
    // seconds.
    const row rows[] = {
        {"no board.def: nothing is asked", "", "(generated)", {}, "",
         aborted("cannot find board def file: board.def\nrun vornal in a folder holding "
                 "board.def and fft512.hex (the current folder is )")},
        {"a short board.def", "d000\n300\n", "(generated)", {}, "",
         aborted("error reading file: board.def")},
        {"no fft512.hex", "d000\n300\n25e6\n", "", {}, questions,
         aborted("cannot read code file fft512.hex")},
        {"a corrupt fft512.hex", "d000\n300\n25e6\n",
         hex_record(0, 0, {0x12, 0x34}, 1) + end_record(), {}, questions,
         aborted("check sum error in input file: fft512.hex")},
        {"a program image the board does not run", "d000\n300\n25e6\n",
         hex_record(0, 0, {0x12, 0x34}) + end_record(), {}, questions + loaded_line,
         aborted("the board at port 300 delivered no spectrum within 2.0 seconds (no program "
                 "loaded, wrong port or window)")},
        {"the board jumpered at another port", "d000\n310\n25e6\n", "(generated)",
         {{"DSPBOARD", "port=300,window=d000,clock=25e6"}},
         "\nmembase is d000\n iobase is 310\n clock is 25000000.0 Hz\n" + linear_cycle() +
             int_prompt(grid_question, 200) + loaded_line,
         aborted("the board at port 310 delivered no spectrum within 2.0 seconds (no program "
                 "loaded, wrong port or window)")},
    };
    for (const row& r : rows) {
        scratch_folder scratch;
        prepare_run_folder(scratch.path(), "vornal", r.definition);
        // An empty definition means no board.def at all, not an empty one, so the file is taken
        // out after the folder is prepared.
        if (r.definition.empty()) std::filesystem::remove(scratch / "board.def");
        if (r.hex.empty())
            std::filesystem::remove(scratch / "fft512.hex");
        else if (r.hex != "(generated)")
            write_file(scratch / "fft512.hex", r.hex);
        program_result result = run_vornal(scratch.path(), "\n\n\n\n", r.env);
        std::string err = r.err;
        // The scratch folder's path is known only at run time, so it is put in here. The text
        // searched for has 23 characters before its closing bracket, so at + 23 is the place of
        // that bracket. Rows without this text stay as they are.
        size_t at = err.find("(the current folder is )");
        if (at != std::string::npos) err.insert(at + 23, scratch.path());
        EXPECT_EQ(result.out, banner + r.out) << r.what;
        EXPECT_EQ(result.err, err) << r.what;
        EXPECT_EQ(result.status, 255) << r.what;
    }
}
