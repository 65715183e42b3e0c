// The key that ends a display run is read whole: an extended key (F1, an arrow, a page key)
// is its 0 and its scan code, so nothing of it is left over to end the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"

namespace fs = std::filesystem;

TEST(DisplayKey, AnExtendedKeyEndsOneRunAlone) {
    scratch_folder scratch;
    prepare_run_folder(scratch.path(), "vornal");
    const std::string& folder = scratch.path();
    for (const char* key : {"F1", "up", "pgup"}) {
        SCOPED_TRACE(key);
        fs::remove_all(folder + "/snapshots");
        program_run how;
        how.program = built_program("vornal");
        how.input = "\n\n\n\n" "\n\n\n\n"; // two cycles, Enter at every question
        how.env = {{"DSPBOARD_INPUT", "tone:1000:0.1"},
                   {"PC_SNAPSHOTS", folder + "/snapshots"},
                   {"PC_KEYS", std::string(key) + "@200,a@200"}};
        fs::create_directory(folder + "/snapshots");
        program_result run = run_built_program(folder, how);
        ASSERT_EQ(run.status, 0) << run.err;
        // Two runs, and in each a pass drew the bars' baseline.
        EXPECT_FALSE(fs::exists(folder + "/snapshots/screen-003.png"));
        for (const char* shot : {"/snapshots/screen-001.png", "/snapshots/screen-002.png"}) {
            png_picture p;
            ASSERT_TRUE(read_png(folder + shot, p)) << shot;
            // Column 84 holds bar 10, column 85 lies between two bars: on the baseline row the
            // frame's line alone shows in 85, the line and the bar's baseline pixel in 84.
            EXPECT_NE(p.at(84, 300), p.at(85, 300)) << shot << ": no baseline pixel, no pass ran";
        }
    }
}
