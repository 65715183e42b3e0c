// The demonstration program draws its screen and says where the picture went.
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"
#include "run_folder.h"

// Runs the built program with a scratch folder as both working place and PC_SNAPSHOTS, then
// requires status 0, the picture's full path somewhere in its joined output, and a readable file
// there.
TEST(Demo, WritesTheDemonstrationScreenAndSaysWhere) {
    scratch_folder folder;
    const std::string& dir = folder.path();
    program_result run = run_built_program(
        dir, {.program = built_program("ega_demo"), .input = "", .env = {{"PC_SNAPSHOTS", dir}}});
    std::string text = run.out + run.err;
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(text.find(dir + "/screen-001.png"), std::string::npos) << text;
    EXPECT_EQ(access((dir + "/screen-001.png").c_str(), R_OK), 0);
}
