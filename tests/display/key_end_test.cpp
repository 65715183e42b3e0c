// The key that ends a display run is read whole: an extended key (F1, an arrow, a page key)
// is its 0 and its scan code, so nothing of it is left over to end the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"

namespace fs = std::filesystem;

namespace {
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}
} // namespace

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
        // Both runs passed and the first one's rate is reported when the second cycle begins.
        EXPECT_EQ(count_of(run.out, "\nexecution rate was "), 1u) << run.out;
        EXPECT_FALSE(fs::exists(folder + "/snapshots/screen-003.png"));
        for (const char* shot : {"/snapshots/screen-001.png", "/snapshots/screen-002.png"}) {
            png_picture p;
            ASSERT_TRUE(read_png(folder + shot, p)) << shot;
            EXPECT_NE(p.at(64, 300), 0u) << shot << ": no baseline pixel, so no pass ran";
        }
    }
}
