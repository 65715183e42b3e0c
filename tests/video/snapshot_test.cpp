// PNG snapshots through PC_SNAPSHOTS.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "pc/bus.h"
#include "pc/ega.h"
#include "machine.h"
#include "host/start/interrupt_key.h"
#include "host/monitor/record/snapshot.h"
#include "png_read.h"
#include "run_folder.h"
#include "video_fixture.h"

namespace {
using picture = png_picture;

std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class Snapshots : public Video {
protected:
    scratch_folder folder;
    const std::string dir = folder.path();
    void SetUp() override {
        setenv("PC_SNAPSHOTS", dir.c_str(), 1);
        snapshot_setup();
        Video::SetUp();
    }
    void TearDown() override {
        Video::TearDown();
        unsetenv("PC_SNAPSHOTS");
        snapshot_setup();
    }
};
} // namespace

TEST_F(Snapshots, LeavingAGraphicsScreenWritesItsPixelsInThePaletteColours) {
    set_palette(1, 0x14);
    set_palette_rgb(2, 3, 3, 0);
    fill_box(10, 10, 20, 15, 1);
    draw_line(0, 349, 639, 0, 2);
    set_pixel(639, 349, 15);
    set_video_mode(3);
    ASSERT_EQ(snapshot_last_path(), dir + "/screen-001.png");
    picture p;
    ASSERT_TRUE(read_png(dir + "/screen-001.png", p));
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 350);
    EXPECT_EQ(p.at(10, 10), 0xAA5500u);
    EXPECT_EQ(p.at(20, 15), 0xAA5500u);
    EXPECT_EQ(p.at(21, 15), 0u);
    EXPECT_EQ(p.at(0, 349), 0xFFFF00u);
    EXPECT_EQ(p.at(639, 0), 0xFFFF00u);
    EXPECT_EQ(p.at(639, 349), 0xFFFFFFu);

    // Text mode shown: nothing to write. The next graphics screen is number 2, in mode 6.
    set_video_mode(3);
    set_video_mode(6);
    pokeb(0xB800, 0x2000, 0x80); // row 1, x 0
    snapshot_program_end();
    ASSERT_TRUE(read_png(dir + "/screen-002.png", p));
    ASSERT_EQ(p.height, 200);
    EXPECT_EQ(p.at(0, 1), 0xFFFFFFu);
    EXPECT_EQ(p.at(0, 0), 0u);
    EXPECT_EQ(folder_entries(dir).size(), 2u);
}

// A missing folder is made, with its parents; a relative one lies in the folder the program
// started in, wherever it goes after the start.
TEST_F(Snapshots, AMissingFolderIsMadeWhereTheProgramStarted) {
    char started[4096];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("PC_SNAPSHOTS", "made/deeper", 1);
    snapshot_setup();
    ASSERT_EQ(chdir("/"), 0);
    fill_box(0, 0, 5, 5, 1);
    set_video_mode(3);
    EXPECT_EQ(snapshot_last_path(), dir + "/made/deeper/screen-001.png");
    picture p;
    EXPECT_TRUE(read_png(dir + "/made/deeper/screen-001.png", p));
    ASSERT_EQ(chdir(started), 0);
    unlink((dir + "/made/deeper/screen-001.png").c_str());
    rmdir((dir + "/made/deeper").c_str());
    rmdir((dir + "/made").c_str());
}

TEST_F(Snapshots, AFolderThatCannotBeMadeOrWrittenIsASettingError) {
    std::ofstream(dir + "/file") << "x";
    setenv("PC_SNAPSHOTS", (dir + "/file").c_str(), 1);
    EXPECT_EXIT(snapshot_setup(), ::testing::ExitedWithCode(2), "PC_SNAPSHOTS: .*file is not a folder");
    setenv("PC_SNAPSHOTS", (dir + "/file/sub").c_str(), 1);
    EXPECT_EXIT(snapshot_setup(), ::testing::ExitedWithCode(2),
                "PC_SNAPSHOTS: cannot make folder .*file/sub \\(Not a directory\\)");
    unlink((dir + "/file").c_str());
    // A link that leads nowhere is said as such, not as a folder that "exists".
    ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
    setenv("PC_SNAPSHOTS", (dir + "/dangling").c_str(), 1);
    EXPECT_EXIT(snapshot_setup(), ::testing::ExitedWithCode(2),
                "PC_SNAPSHOTS: .*dangling is a link to .*gone, which does not exist\n");
    unlink((dir + "/dangling").c_str());
    if (geteuid() != 0) { // permissions do not bind the superuser
        std::string locked = dir + "/locked";
        mkdir(locked.c_str(), 0500);
        setenv("PC_SNAPSHOTS", locked.c_str(), 1);
        EXPECT_EXIT(snapshot_setup(), ::testing::ExitedWithCode(2),
                    "PC_SNAPSHOTS: cannot write into folder .*locked");
        setenv("PC_SNAPSHOTS", (locked + "/sub").c_str(), 1);
        EXPECT_EXIT(snapshot_setup(), ::testing::ExitedWithCode(2),
                    "PC_SNAPSHOTS: cannot make folder .*locked/sub \\(Permission denied\\)");
        rmdir(locked.c_str());
    }
}

TEST_F(Snapshots, AFailedWriteIsReportedOnceAndLeavesNoBrokenFile) {
    // A child process under a file size limit far below a picture's size.
    std::string errors = dir + "-stderr";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int n = 0; n < 3; ++n) {
            set_video_mode(0x10);
            for (int16_t x = 0; x < 640; x += 3) draw_line(x, 0, int16_t(639 - x), 349, int16_t(x));
            set_video_mode(3);
        }
        _exit(snapshot_last_path().empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::stringstream text;
    text << std::ifstream(errors).rdbuf();
    unlink(errors.c_str());
    std::string message = text.str();
    EXPECT_NE(message.find("PC_SNAPSHOTS: cannot write " + dir + "/screen-001.png: "), std::string::npos)
        << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "reported more than once: " << message;
    EXPECT_TRUE(folder_entries(dir).empty());
}

// A folder that holds pictures already, of an earlier run or the user's own: numbering goes on
// after the highest number there, and nothing there is replaced, also when another run takes
// the next name meanwhile.
TEST_F(Snapshots, NumberingContinuesAfterTheFolderAndNothingIsReplaced) {
    write_file(dir + "/screen-001.png", "mine");
    write_file(dir + "/screen-007.png", "an earlier run's");
    write_file(dir + "/screen-notes.png", "not a number");
    snapshot_setup(); // the folder as this run finds it
    set_video_mode(3);  // leaves the fixture's graphics screen
    EXPECT_EQ(snapshot_last_path(), dir + "/screen-008.png");
    write_file(dir + "/screen-009.png", "another run's, meanwhile");
    set_video_mode(0x10);
    set_video_mode(3);
    EXPECT_EQ(snapshot_last_path(), dir + "/screen-010.png");
    EXPECT_EQ(read_file(dir + "/screen-001.png"), "mine");
    EXPECT_EQ(read_file(dir + "/screen-007.png"), "an earlier run's");
    EXPECT_EQ(read_file(dir + "/screen-009.png"), "another run's, meanwhile");
    picture p;
    EXPECT_TRUE(read_png(dir + "/screen-008.png", p));
}

// A run ended by a signal while it writes a picture leaves no temporary file behind. The
// signal comes from a timer at a moment the writes cannot foresee, while nothing but pictures
// is written, so that it falls inside a write.
TEST_F(Snapshots, ASignalDuringAWriteLeavesNoTemporaryFile) {
    for (int run = 0; run < 10; ++run) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            interrupt_key_setup(); // the ends of a run, as machine_start arranges them
            set_video_mode(0x10);
            // A picture of noise, whose compression is most of the time a write takes.
            uint32_t noise = 12345;
            for (int16_t y = 0; y < 350; ++y)
                for (int16_t x = 0; x < 640; ++x) {
                    noise = noise * 1103515245u + 12345u;
                    set_pixel(x, y, int16_t((noise >> 16) & 15));
                }
            timer_t timer;
            sigevent event{};
            event.sigev_notify = SIGEV_SIGNAL;
            event.sigev_signo = SIGTERM;
            timer_create(CLOCK_MONOTONIC, &event, &timer);
            itimerspec when{};
            when.it_value.tv_nsec = 20000000 + run * 1700000;
            timer_settime(timer, 0, &when, nullptr);
            std::string why;
            for (int n = 0; n < 100000; ++n) {
                snapshot_write_png(dir + "/x.png", &why);
                unlink((dir + "/x.png").c_str());
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        for (const std::string& name : folder_entries(dir)) {
            EXPECT_NE(name.rfind(".screen-", 0), 0u) << "run " << run << " left " << name;
            unlink((dir + "/" + name).c_str());
        }
    }
}
