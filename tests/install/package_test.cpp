// The Debian package that `make package` builds: its contents, its declared libraries, and its
// programs (stripped) started from an empty folder.
#include "install_support.h"
#include "program_run.h"
#include "run_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// One package is built and then taken through its listing, its control fields, a run of the
// unpacked program and lintian. The steps that later ones depend on are ASSERTs, so a failed build
// or unpacking ends the test there.
TEST(Package, HoldsTheProgramsTheirFilesAndDeclaresTheirLibraries) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
        if (run_command(std::string("command -v ") + tool).status != 0)
            GTEST_SKIP() << tool << " is not installed (dpkg-dev)";
    scratch_folder scratch;
    // With -B the package is written to the scratch folder, so the search below finds the one
    // built by this run.
    command_result built = run_command("'" CPACK_COMMAND "' -G DEB --config '" VORNAL_BUILD_DIR
                                       "/CPackConfig.cmake' -B '" +
                                       scratch.path() + "'");
    ASSERT_EQ(built.status, 0) << built.out;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_NE(deb, "") << built.out;

    command_result contents = run_command("dpkg-deb -c '" + deb + "'");
    ASSERT_EQ(contents.status, 0) << contents.out;
    // A line of the listing ends with the path, so the newline makes the name match to its end: a
    // longer name that starts the same does not count.
    for (const char* file :
         {"./usr/bin/vornal", "./usr/bin/avgspec", "./usr/libexec/vornal/intel",
          "./usr/share/vornal/fft512.hex", "./usr/share/vornal/ffthy",
          "./usr/share/vornal/board.def", "./usr/share/man/man1/vornal.1.gz",
          "./usr/share/man/man1/avgspec.1.gz", "./usr/share/man/man1/intel.1.gz",
          "./usr/share/doc/vornal/changelog.gz",
          "./usr/share/applications/vornal.desktop", "./usr/share/applications/avgspec.desktop",
          "./usr/share/icons/hicolor/64x64/apps/vornal.png", "./usr/share/doc/vornal/copyright"})
        EXPECT_NE(contents.out.find(std::string(file) + "\n"), std::string::npos) << file;

    // The loader is to be in libexec only, off the user's path.
    EXPECT_EQ(contents.out.find("./usr/bin/intel"), std::string::npos);
    EXPECT_EQ(run_command("dpkg-deb -f '" + deb + "' Maintainer").out, VORNAL_MAINTAINER "\n");


    command_result depends = run_command("dpkg-deb -f '" + deb + "' Depends");
    // Only the start of each name is sought, because Debian's library packages carry a version
    // after it.
    for (const char* library :
         {"libsdl2", "libpng", "libfftw3", "libsndfile", "libsoxr", "libpulse"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;

    // Unpacked as dpkg would put it, the stripped programs run from an empty folder.
    std::string root = make_folder(scratch.path(), "root"),
                start = make_folder(scratch.path(), "start");
    ASSERT_EQ(run_command("dpkg-deb -x '" + deb + "' '" + root + "'").status, 0);
    program_run vornal{root + "/usr/bin/vornal"};
    vornal.input = "5000\n1\n200\n";
    // HOME lies in the scratch folder, so the run folder is made there and the tester's own home
    // is left alone.
    vornal.env = {{"HOME", make_folder(scratch.path(), "home")},
                  {"XDG_STATE_HOME", ""},
                  {"PC_KEYS", "space@20"}};
    program_result r = run_built_program(start, vornal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("running in " + scratch.path() + "/home/.local/state/vornal"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("enter grid spacing in Hertz"), std::string::npos) << r.out;

    // Debian's own checks find no error and no warning (what they say at the information
    // level is listed in the docs).
    if (run_command("command -v lintian").status != 0)
        GTEST_SKIP() << "lintian is not installed (scripts/install-deps test)";
    // The limit of 0 shows every occurrence of a tag. The verdict is read from the output, where
    // errors are marked E: and warnings W:, and not from the exit status. Without lintian the test
    // is reported as skipped, though the checks above have run.
    command_result lint = run_command("lintian --tag-display-limit 0 '" + deb + "'");
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
    EXPECT_EQ(lint.out.find("W: "), std::string::npos) << lint.out;
}
} // namespace
