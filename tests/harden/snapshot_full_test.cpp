// Snapshots onto a full disk (a file size limit stands in for it): the failure is said once,
// the program runs on to its normal end, and a picture already in the folder is kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "program_run.h"
#include "run_folder.h"

TEST(FullDisk, SnapshotsKeepTheOldPicture) {
    // vornal alone: the limit also stops the board's shared memory from growing to its size,
    // so avgspec's loader could not reach the board under it.
    const struct {
        const char* program;
        std::string answers, keys;
    } rows[] = {
        {"vornal", "\n\n\n\n", "x@10"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.program);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        prepare_run_folder(folder.path(), "avgspec");
        std::string shots = folder / "shots";
        mkdir(shots.c_str(), 0755);
        const std::string old_picture = "the picture of an earlier run";
        write_file(shots + "/screen-001.png", old_picture);
        program_result run = run_built_program(folder.path(), {.program = built_program(r.program),
                                                               .input = r.answers,
                                                               .env = {{"PC_SNAPSHOTS", shots},
                                                               {"PC_KEYS", r.keys}},
                                                               .file_size_limit = 2000});
        EXPECT_EQ(run.status, 0) << run.err;
        // Numbering goes on after the earlier run's picture.
        EXPECT_EQ(run.err, std::string(r.program) + ": PC_SNAPSHOTS: cannot write " + shots +
                               "/screen-002.png: File too large\n");
        EXPECT_EQ(read_file(shots + "/screen-001.png"), old_picture);
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(shots)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1) << "nothing half-written beside it";
    }
}

TEST(FullDisk, AvgspecSaysWhyItsLoaderCannotReachTheBoard) {
    // The limit keeps the board's memory from being shared: the loader then loads a board of
    // its own, and the message says so before the wait for the board runs out.
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    program_result run = run_built_program(folder.path(), {.program = built_program("avgspec"),
                                                           .input = "5000\n4\n1\n",
                                                           .env = {{"PC_KEYS", "space,F3@5"}},
                                                           .file_size_limit = 2000});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("dspboard: the board's memory could not be shared (File too large): "
                           "a program started now does not see this board\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("finished no spectrum"), std::string::npos) << run.err;
}
