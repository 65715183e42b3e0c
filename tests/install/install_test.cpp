// The programs as a user meets them after an install: the manual pages, and the installed analysers started from an empty folder, where they
// run in the user's run folder.
#include "install_support.h"
#include "program_run.h"
#include "run_folder.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
TEST(ManualPages, LintCleanAndRendered) {
    if (run_command("command -v mandoc").status != 0) GTEST_SKIP() << "mandoc is not installed";
    for (const char* name : {"vornal", "avgspec", "intel"}) {
        SCOPED_TRACE(name);
        std::string page = std::string(VORNAL_SOURCE_DIR) + "/packaging/man/" + name + ".1";
        command_result lint = run_command("mandoc -T lint -W warning '" + page + "'");
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.out, "");
        command_result text = run_command("mandoc -T markdown '" + page + "'");
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("SYNOPSIS"), std::string::npos);
        EXPECT_NE(text.out.find("help"), std::string::npos);
    }
}

// One install into a scratch root for the suite, as `make install DESTDIR=... PREFIX=/usr`.
class Installed : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        root = new scratch_folder;
        install_failure = install_into(root->path(), "/usr");
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_failure, ""); }

    static std::string installed(const std::string& name) {
        bool loader = name == "intel";
        return root->path() + (loader ? "/usr/libexec/vornal/" : "/usr/bin/") + name;
    }
    static std::string data_folder() {
        return fs::canonical(root->path() + "/usr/" VORNAL_DATA_DIR);
    }

    // The scripted runs of the README: a display left at once, and a short live trace.
    static program_run vornal_run(const std::string& home) {
        program_run run{installed("vornal")};
        run.input = "5000\n0\n1\n200\n";
        run.env = {{"HOME", home}, {"XDG_STATE_HOME", ""}, {"PC_KEYS", "space@20"}};
        return run;
    }
    static program_run avgspec_run(const std::string& home) {
        program_run run{installed("avgspec")};
        run.input = "5000\n4\n1\n";
        run.env = {{"HOME", home}, {"XDG_STATE_HOME", ""}, {"PC_KEYS", "space,F3@30"}};
        return run;
    }

    static scratch_folder* root;
    static std::string install_failure;
};
scratch_folder* Installed::root = nullptr;
std::string Installed::install_failure;

TEST_F(Installed, FilesInTheirPlacesTheLoaderOffThePath) {
    for (const char* file :
         {"bin/vornal", "bin/avgspec", "libexec/vornal/intel", "share/vornal/fft512.hex",
          "share/vornal/ffthy", "share/vornal/board.def", "share/man/man1/vornal.1.gz",
          "share/man/man1/avgspec.1.gz", "share/man/man1/intel.1.gz",
          "share/applications/vornal.desktop", "share/applications/avgspec.desktop",
          "share/icons/hicolor/64x64/apps/vornal.png",
          "share/icons/hicolor/scalable/apps/avgspec.svg", "share/doc/vornal/copyright",
          "share/doc/vornal/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(root->path() + "/usr/" + file)) << file;
    EXPECT_FALSE(fs::exists(root->path() + "/usr/bin/intel"));
    // The pages as man reads them.
    command_result page =
        run_command("gzip -dc '" + root->path() + "/usr/share/man/man1/vornal.1.gz'");
    EXPECT_EQ(page.out, read_file(std::string(VORNAL_SOURCE_DIR) + "/packaging/man/vornal.1"));
}

TEST_F(Installed, AnalysersRunFromAnEmptyFolderInTheUsersRunFolder) {
    scratch_folder scratch;
    std::string start = make_folder(scratch.path(), "start"),
                home = make_folder(scratch.path(), "home");
    std::string run_folder = home + "/.local/state/vornal";

    program_run vornal = vornal_run(home);
    vornal.env.push_back({"PC_SNAPSHOTS", "shots"}); // made where the user started
    program_result first = run_built_program(start, vornal);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "vornal: board.def is not in this folder: running in " + run_folder +
                             ", made from " + data_folder() + "\n");
    EXPECT_NE(first.out.find("enter grid spacing in Hertz"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(start + "/shots/screen-001.png"));
    EXPECT_FALSE(fs::exists(run_folder + "/shots"));
    // The user's own board.def to edit; the program image is the installed one.
    EXPECT_FALSE(fs::is_symlink(run_folder + "/board.def"));
    EXPECT_EQ(read_file(run_folder + "/board.def"), read_file(data_folder() + "/board.def"));
    EXPECT_TRUE(fs::is_symlink(run_folder + "/fft512.hex"));

    program_result again = run_built_program(start, vornal);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err,
              "vornal: board.def is not in this folder: running in " + run_folder + "\n");

    // A link left leading nowhere (an installation moved away) is made again.
    fs::remove(run_folder + "/fft512.hex");
    fs::create_symlink(scratch.path() + "/gone/fft512.hex", run_folder + "/fft512.hex");
    program_result mended = run_built_program(start, vornal);
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_NE(mended.err.find(", made from "), std::string::npos) << mended.err;
    EXPECT_EQ(fs::read_symlink(run_folder + "/fft512.hex"), data_folder() + "/fft512.hex");

    // avgspec adds its loader's image to the same folder; the loader is the installed one.
    program_result averaging = run_built_program(start, avgspec_run(home));
    EXPECT_EQ(averaging.status, 0) << averaging.err;
    EXPECT_EQ(averaging.err, "avgspec: ffthy is not in this folder: running in " + run_folder +
                                 ", made from " + data_folder() + "\n");
    EXPECT_NE(averaging.out.find("Rate=  5000 Hz"), std::string::npos);
    EXPECT_FALSE(fs::exists(run_folder + "/intel"));
    EXPECT_TRUE(fs::is_symlink(run_folder + "/ffthy"));
    EXPECT_EQ(std::distance(fs::directory_iterator(start), fs::directory_iterator()), 2)
        << "nothing but shots/ and the runner's input file in the start folder";
}

TEST_F(Installed, AFolderWithItsOwnFilesIsUsedAsItIs) {
    scratch_folder scratch;
    std::string start = make_folder(scratch.path(), "start"),
                home = make_folder(scratch.path(), "home");
    for (const char* file : {"board.def", "fft512.hex", "ffthy"})
        fs::copy_file(data_folder() + "/" + file, start + "/" + file);
    fs::copy_file(installed("intel"), start + "/intel");
    program_result vornal = run_built_program(start, vornal_run(home));
    EXPECT_EQ(vornal.status, 0);
    EXPECT_EQ(vornal.err, "");
    program_result averaging = run_built_program(start, avgspec_run(home));
    EXPECT_EQ(averaging.status, 0);
    EXPECT_EQ(averaging.err, "");
    EXPECT_FALSE(fs::exists(home + "/.local"));
}

// A folder's own intel is anyone's program: the installed avgspec runs the loader it was
// installed with, and still reads the folder's ffthy.
TEST_F(Installed, AvgspecNeverRunsTheCurrentFoldersIntel) {
    scratch_folder scratch;
    std::string start = make_folder(scratch.path(), "start"),
                home = make_folder(scratch.path(), "home");
    write_file(start + "/intel", "#!/bin/sh\ntouch " + start + "/planted-intel-ran\n");
    fs::permissions(start + "/intel", fs::perms::owner_all);
    fs::copy_file(data_folder() + "/ffthy", start + "/ffthy");
    program_result r = run_built_program(start, avgspec_run(home));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Rate=  5000 Hz"), std::string::npos);
    EXPECT_FALSE(fs::exists(start + "/planted-intel-ran"));
    EXPECT_FALSE(fs::exists(home + "/.local")) << "the folder's ffthy is used";
}

// A shared state folder (mode 1777) where someone else has put the run folder: a link to a
// folder of theirs, a folder of theirs, or one anyone may write into. Each is refused with the
// reason, nothing is written into it, and the program stays where it was started.
TEST_F(Installed, ARunFolderThatIsNotTheUsersOwnIsRefused) {
    struct planted {
        const char* name;
        std::string reason;
    };
    const planted cases[] = {{"link", " is a link: a run folder must be a folder of your own"},
                             {"someone else's", " belongs to nobody, not to you: another user's folder"},
                             {"writable by others", " is writable by others (mode 0777)"}};
    for (const planted& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "someone else's" && geteuid() != 0) continue; // cannot chown
        scratch_folder scratch;
        std::string start = make_folder(scratch.path(), "start"),
                    shared = make_folder(scratch.path(), "shared"),
                    theirs = make_folder(scratch.path(), "theirs");
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        std::string run_folder = shared + "/vornal";
        if (std::string(c.name) == "link") {
            fs::create_directory_symlink(theirs, run_folder);
        } else {
            fs::create_directory(run_folder);
            fs::permissions(run_folder, fs::perms::all);
            if (std::string(c.name) == "someone else's") {
                fs::permissions(run_folder, fs::perms::others_write, fs::perm_options::remove);
                ASSERT_EQ(chown(run_folder.c_str(), 65534, 65534), 0);
            }
        }
        program_run run = vornal_run(scratch.path() + "/home");
        run.env[1] = {"XDG_STATE_HOME", shared};
        program_result r = run_built_program(start, run);
        EXPECT_NE(r.err.find("vornal: board.def is not in this folder, and the run folder "
                             "cannot be used: " + run_folder + c.reason),
                  std::string::npos)
            << r.err;
        // The refusal is the run's one line, and its end.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(fs::exists(theirs + "/board.def"));
        EXPECT_FALSE(fs::exists(run_folder + "/board.def"));
    }
}

TEST_F(Installed, StateFolderSettingAndRelativeAudioFileAndAnUnusableRunFolder) {
    scratch_folder scratch;
    std::string start = make_folder(scratch.path(), "start"),
                state = make_folder(scratch.path(), "state");
    program_run run = vornal_run(scratch.path() + "/unused-home");
    run.env[1] = {"XDG_STATE_HOME", state};
    run.env.push_back({"DSPBOARD_INPUT", "file:sounds/missing.wav"});
    program_result r = run_built_program(start, run);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("running in " + state + "/vornal"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(start + "/sounds/missing.wav"), std::string::npos) << r.err;

    // A home that is a file: said, and the program stays in the folder it was started in.
    std::string not_a_folder = scratch.path() + "/home-file";
    write_file(not_a_folder, "x");
    program_result unusable = run_built_program(start, vornal_run(not_a_folder));
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(std::count(unusable.err.begin(), unusable.err.end(), '\n'), 1) << unusable.err;
    EXPECT_NE(unusable.err.find("vornal: board.def is not in this folder, and the run folder "
                                "cannot be used: cannot make " +
                                not_a_folder + "/.local"),
              std::string::npos)
        << unusable.err;
}
} // namespace

namespace {
// make uninstall: what the install's manifest lists goes, the folders of others stay.
TEST(Uninstall, RemovesWhatTheInstallPutAndNothingElse) {
    scratch_folder scratch;
    std::string root = scratch.path();
    // Others' files in the folders the install shares with them.
    for (const char* other : {"/usr/bin/other", "/usr/share/applications/other.desktop",
                              "/usr/share/man/man1/other.1.gz"}) {
        fs::create_directories(fs::path(root + other).parent_path());
        write_file(root + other, "another package's\n");
    }
    // A component of its own, so that the manifest is this test's alone (the other tests'
    // installs write the default one at the same time).
    command_result installed = run_command(
        "DESTDIR='" + root + "' '" CMAKE_COMMAND "' --install '" VORNAL_BUILD_DIR
        "' --prefix /usr --component Unspecified");
    ASSERT_EQ(installed.status, 0) << installed.out;
    std::string manifest = VORNAL_BUILD_DIR "/install_manifest_Unspecified.txt";
    ASSERT_NE(read_file(manifest).find("/usr/bin/vornal\n"), std::string::npos);

    command_result removed = run_command("DESTDIR='" + root + "' '" VORNAL_SOURCE_DIR
                                         "/scripts/uninstall' '" + manifest + "'");
    EXPECT_EQ(removed.status, 0) << removed.out;
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory() || fs::is_empty(entry.path()))
            left.push_back(entry.path().string().substr(root.size()));
    std::sort(left.begin(), left.end());
    // Empty: the shared folders that the install made (they may hold others' files later).
    EXPECT_EQ(left, (std::vector<std::string>{"/usr/bin/other", "/usr/lib", "/usr/libexec",
                                              "/usr/share/applications/other.desktop",
                                              "/usr/share/doc",
                                              "/usr/share/icons/hicolor/64x64/apps",
                                              "/usr/share/icons/hicolor/scalable/apps",
                                              "/usr/share/man/man1/other.1.gz"}));

    // Nothing installed from a build: said, and nothing touched.
    command_result none = run_command("'" VORNAL_SOURCE_DIR "/scripts/uninstall' '" + root +
                                      "/no-manifest.txt'");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("nothing was installed from this build"), std::string::npos);
}
} // namespace
