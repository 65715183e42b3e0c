// A screen file saved onto a full disk (a file size limit stands in for it): the save reports
// failure, the program goes on, and the file saved before is kept whole, with no half-written
// file left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "vornal/ega/screen_files.h"
#include "run_folder.h"
#include "machine_parts.h"

namespace {

// In a child process: saves a first screen, then a second under the limit. Its exit status is
// 10 + the first save's result * 2 + the second's.
int save_twice_in_child(const std::string& path, bool ignore_file_size_signal) {
    pid_t child = fork();
    if (child == 0) {
        assemble_machine({.video_mode = 0x10, .fast_clock = true});
        fill_box(0, 0, 639, 349, 5);
        int first = save_screen_file(path.c_str());
        fill_box(100, 100, 300, 200, 9);
        if (ignore_file_size_signal) signal(SIGXFSZ, SIG_IGN);
        rlimit limit{50000, 50000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
        int second = save_screen_file(path.c_str());
        _exit(10 + first * 2 + second);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
} // namespace

TEST(FullDisk, ScreenFileSaveKeepsTheOldFile) {
    // Ignored, the limit makes the write fail as a full disk does; left to its default, the
    // signal must not end the program either.
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
        scratch_folder folder;
        std::string path = folder / "pic.scr";
        int result = save_twice_in_child(path, ignored);
        EXPECT_EQ(result, 10 + 2 + 0) << "first save 1, second 0; negative: ended by signal";
        std::string kept = read_file(path);
        ASSERT_EQ(kept.size(), 112016u);
        EXPECT_EQ(kept[16], char(0xFF)) << "colour 5 in plane 0: the first screen";
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1) << "nothing beside pic.scr";
    }
}
