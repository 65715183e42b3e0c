// What a new user's first `make run` brings: the run set of packages holds no sound server
// and no test tool, and a machine without GoogleTest configures the programs alone.
#include "install_support.h"
#include "run_folder.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {
// A set drops order and repeats. A failed listing doesn't stop the test: its output, standard
// error included, still becomes entries, one per line.
std::set<std::string> package_set(const std::string& name) {
    command_result listed =
        run_command("'" VORNAL_SOURCE_DIR "/scripts/install-deps' --list " + name);
    EXPECT_EQ(listed.status, 0) << listed.out;
    std::set<std::string> packages;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) packages.insert(line);
    return packages;
}

TEST(FirstRun, TheRunSetHoldsNoSoundServerAndNoTestTool) {
    std::set<std::string> run = package_set("run"), test = package_set("test"),
                          bench = package_set("bench");
    for (const char* needed : {"cmake", "ninja-build", "g++", "pkg-config", "libsdl2-dev",
                               "libpulse-dev", "libsndfile1-dev", "libchafa-dev"})
        EXPECT_TRUE(run.count(needed)) << needed;
    for (const char* tool :
         {"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber", "pulseaudio-utils", "xvfb",
          "xdotool", "tmux", "sox", "srecord", "clang", "valgrind", "cava", "pv", "stress-ng",
          "libgtest-dev", "libbenchmark-dev", "lintian", "chromium", "ffmpeg"})
        EXPECT_FALSE(run.count(tool)) << tool;
    // Each set holds the one before it; the capture tests' servers are both in the test set.
    for (const std::string& p : run) EXPECT_TRUE(test.count(p)) << p;
    // With the loop above, this makes run a subset of bench too, so that pair needs no check of
    // its own.
    for (const std::string& p : test) EXPECT_TRUE(bench.count(p)) << p;
    for (const char* server : {"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"})
        EXPECT_TRUE(test.count(server)) << server;
    // An unknown set name must end with exactly 2; a script that isn't found would give the
    // shell's 127 and fail here.
    EXPECT_EQ(run_command("'" VORNAL_SOURCE_DIR "/scripts/install-deps' --list nothing").status,
              2);
}

TEST(FirstRun, WithoutGoogleTestTheProgramsAloneAreConfigured) {
    scratch_folder scratch;
    // This test is itself built with GoogleTest, so its absence is imitated: the setting makes
    // find_package(GTest) find nothing. The fresh build folder keeps cached results of other
    // configurations out.
    command_result configured = run_command(
        "'" CMAKE_COMMAND "' -S '" VORNAL_SOURCE_DIR "' -B '" + scratch.path() +
        "' -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON");
    ASSERT_EQ(configured.status, 0) << configured.out;
    EXPECT_NE(configured.out.find("No tests: GoogleTest or Google Benchmark is missing"),
              std::string::npos)
        << configured.out;
    command_result targets = run_command("ninja -C '" + scratch.path() + "' -t targets all");
    // The newline ties the name to the start of a line, so a longer name ending in "programs"
    // doesn't match.
    EXPECT_NE(targets.out.find("\nprograms: "), std::string::npos);
    EXPECT_NE(targets.out.find("bin/vornal: "), std::string::npos);
    // An empty listing would pass this check too; the two finds above show that there was one.
    EXPECT_EQ(targets.out.find("bin/arguments_test: "), std::string::npos);
}
} // namespace
