// The files the programs need, missing, unreadable or cut short, and the loader failing: each
// ends the program with its message and exit status, never with a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harden_support.h"
#include "program_run.h"
#include "run_folder.h"

namespace {
std::string aborted(const std::string& message) { return "\n\nabort: " + message + "\n\n"; }
const std::string vornal_banner = "\nvornal 18 August 1987\n";
const std::string enter_everywhere = "\n\n\n\n";
// After a missing board.def: where to run vornal, and the folder it was run in.
const std::string board_def_hint =
    "run vornal in a folder holding board.def and fft512.hex (the current folder is )";

enum class fault { missing, unreadable, truncated };
const char* fault_name(fault f) {
    return f == fault::missing ? "missing" : f == fault::unreadable ? "unreadable" : "truncated";
}

// Puts the fault into the run folder; false (with a skip reason) when it cannot be made here.
bool make_fault(const scratch_folder& folder, const std::string& file, fault f,
                const std::string& program, std::string& skip) {
    std::string path = folder / file;
    switch (f) {
    case fault::missing: std::remove(path.c_str()); return true;
    case fault::unreadable:
        skip = unreadable_skip_reason(folder, program);
        chmod(path.c_str(), 0);
        return skip.empty();
    case fault::truncated: {
        std::string whole = read_file(path);
        // Cut inside a line; a program is cut inside its headers, as half of it may be no more
        // than its debugging sections and run as it is.
        write_file(path, whole.substr(0, file == "intel" ? 4096 : whole.size() / 2));
        return true;
    }
    }
    return false;
}
} // namespace

// vornal's files, one test per fault: an unreadable file cannot be made everywhere.
struct vornal_case {
    fault f;
    std::string err;
};

void PrintTo(const vornal_case& c, std::ostream* os) { *os << fault_name(c.f); }
std::string vornal_case_name(const testing::TestParamInfo<vornal_case>& p) {
    return fault_name(p.param.f);
}

program_result run_vornal(const scratch_folder& folder, fault f) {
    return run_built_program(folder.path(), {.program = built_program("vornal"),
                                             .input = enter_everywhere,
                                             .as_nobody = f == fault::unreadable});
}

class VornalBoardDefinitionFaults : public testing::TestWithParam<vornal_case> {};

TEST_P(VornalBoardDefinitionFaults, EndWithTheirMessages) {
    const vornal_case& r = GetParam();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    std::string skip;
    if (!make_fault(folder, "board.def", r.f, built_program("vornal"), skip)) GTEST_SKIP() << skip;
    program_result run = run_vornal(folder, r.f);
    std::string err = r.err;
    size_t at = err.find("(the current folder is )");
    if (at != std::string::npos) err.insert(at + 23, folder.path());
    EXPECT_EQ(run.out, vornal_banner); // nothing asked
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VornalBoardDefinitionFaults,
    testing::Values(vornal_case{fault::missing, aborted("cannot find board def file: board.def\n" +
                                                        board_def_hint)},
                    // There, but not to be read: the system's reason, not "cannot find".
                    vornal_case{fault::unreadable,
                                aborted("cannot open board def file: board.def (Permission "
                                        "denied)")},
                    vornal_case{fault::truncated, aborted("error reading file: board.def")}),
    vornal_case_name);

class VornalProgramImageFaults : public testing::TestWithParam<vornal_case> {};

TEST_P(VornalProgramImageFaults, EndWithTheirMessages) {
    const vornal_case& r = GetParam();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    std::string skip;
    if (!make_fault(folder, "fft512.hex", r.f, built_program("vornal"), skip)) GTEST_SKIP() << skip;
    program_result run = run_vornal(folder, r.f);
    // The dialogue ran to its end; nothing reached the board.
    EXPECT_NE(run.out.find("enter grid spacing in Hertz"), std::string::npos);
    EXPECT_EQ(run.out.find("tms320 loaded"), std::string::npos);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.status, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VornalProgramImageFaults,
    testing::Values(vornal_case{fault::missing, aborted("cannot read code file fft512.hex")},
                    vornal_case{fault::unreadable, aborted("cannot read code file fft512.hex")},
                    vornal_case{fault::truncated, aborted("premature end-of-file in fft512.hex")}),
    vornal_case_name);

// avgspec waits a few seconds for a board that never answers: one test per case, so that they
// run side by side.
struct avgspec_case {
    const char* file;
    fault f;
    std::vector<std::string> err; // in this order
};
const std::string no_spectrum = "\navgspec: the DSP board at port 300h finished no spectrum";
const std::string ended_1 = "avgspec: the loader " + built_program("intel") +
                            " ended with status 1.\n";
// Found missing before the loader runs: said at once, with no wait for the board.
const std::string hint = "avgspec: run it in a folder holding ffthy, such as the run folder "
                         "that make run prepares (the current folder is ";
const std::string loader_hint = "avgspec: the loader comes with avgspec: beside it in a build, "
                                "in libexec/vornal/ when installed.\n";
// The loader's faults are made beside a copy of avgspec in the folder (FOLDER in the text).
const std::string no_intel =
    "avgspec: cannot start the loader FOLDER/intel: No such file or directory.\n";
const std::string locked_intel =
    "avgspec: cannot start the loader FOLDER/intel: Permission denied.\n";
const std::string no_ffthy =
    "avgspec: cannot read the program file ffthy: No such file or directory.\n";
const std::string locked_ffthy = "avgspec: cannot read the program file ffthy: Permission denied.\n";

void PrintTo(const avgspec_case& c, std::ostream* os) { *os << c.file << " " << fault_name(c.f); }

class AvgspecFileFaults : public testing::TestWithParam<avgspec_case> {};

TEST_P(AvgspecFileFaults, EndWithTheirMessages) {
    const avgspec_case& r = GetParam();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    bool loader = std::string(r.file) == "intel";
    std::string program = built_program("avgspec");
    if (loader) {
        copy_file(program, folder / "avgspec");
        program = folder / "avgspec";
    }
    std::string skip;
    if (!make_fault(folder, r.file, r.f, program, skip)) GTEST_SKIP() << skip;
    program_result run = run_built_program(folder.path(), {.program = program,
                                                           .input = "5000\n4\n",
                                                           .as_nobody = r.f == fault::unreadable});
    size_t at = 0;
    for (std::string part : r.err) {
        if (size_t name = part.find("FOLDER"); name != std::string::npos)
            part.replace(name, 6, folder.path());
        at = run.err.find(part, at);
        EXPECT_NE(at, std::string::npos) << "no \"" << part << "\" in: " << run.err;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("How many samples"), std::string::npos);
    // A file found missing is said before the wait for the board, which never begins.
    bool checked = r.f != fault::truncated;
    EXPECT_EQ(run.err.find(no_spectrum) == std::string::npos, checked) << run.err;
    if (checked && !loader) {
        EXPECT_NE(run.err.find(hint + folder.path() + ").\n"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AvgspecFileFaults,
    testing::Values(
        avgspec_case{"intel", fault::missing, {no_intel, loader_hint}},
        avgspec_case{"intel", fault::unreadable, {locked_intel, loader_hint}},
        // A program cut short is refused by the system or crashes; either way, said so.
        avgspec_case{"intel", fault::truncated, {no_spectrum, "avgspec: the loader FOLDER/intel "}},
        avgspec_case{"ffthy", fault::missing, {no_ffthy, hint}},
        avgspec_case{"ffthy", fault::unreadable, {locked_ffthy, hint}},
        avgspec_case{"ffthy", fault::truncated, {"intel: ffthy: ", no_spectrum, ended_1}}),
    [](const testing::TestParamInfo<avgspec_case>& p) {
        return std::string(p.param.file) + "_" + fault_name(p.param.f);
    });

class AvgspecLoaderThatFails : public testing::TestWithParam<int> {};

TEST_P(AvgspecLoaderThatFails, IsNamedWithItsStatus) {
    int status = GetParam();
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    copy_file(built_program("avgspec"), folder / "avgspec"); // runs the intel beside it
    write_file(folder / "intel", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    chmod((folder / "intel").c_str(), 0755);
    program_result run = run_built_program(folder.path(), {.program = folder / "avgspec",
                                                           .input = "5000\n4\n"});
    EXPECT_NE(run.err.find("avgspec: the loader " + (folder / "intel") + " ended with status " +
                           std::to_string(status) + ".\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, AvgspecLoaderThatFails, testing::Values(3, 255));

// A loader ended by a signal is said as such, with the signal's number.
TEST(AvgspecLoaderKilled, IsNamedWithItsSignal) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    copy_file(built_program("avgspec"), folder / "avgspec"); // runs the intel beside it
    write_file(folder / "intel", "#!/bin/sh\nkill -9 $$\n");
    chmod((folder / "intel").c_str(), 0755);
    program_result run = run_built_program(folder.path(), {.program = folder / "avgspec",
                                                           .input = "5000\n4\n"});
    EXPECT_NE(run.err.find("avgspec: the loader " + (folder / "intel") +
                           " was killed by signal 9.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("status 137"), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define HARDEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARDEN_ASAN 1
#endif
#endif

// A ten-minute sound file is played as it is read, never read whole first: vornal's display
// runs on it within an address space far smaller than its samples as floats would need.
TEST(AudioFiles, ALongFileIsPlayedWithoutBeingReadWhole) {
#ifdef HARDEN_ASAN
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    const uint32_t rate = 48000, frames = 600 * rate, data = frames * 2;
    std::string header = "RIFF";
    auto put = [&header](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(char(uint8_t(v >> (8 * i))));
    };
    put(36 + data, 4);
    header += "WAVEfmt ";
    for (uint32_t v : {16u, 1u | (1u << 16), rate, rate * 2, 2u | (16u << 16)}) put(v, 4);
    header += "data";
    put(data, 4);
    write_file(folder / "long.wav", header);
    ASSERT_EQ(truncate((folder / "long.wav").c_str(), off_t(header.size() + data)), 0);
    // 150 MB: the program's own needs and its libraries' with room to spare, and less than
    // the 115 MB of samples and their copy at the board's rate.
    program_result run = run_built_program(
        folder.path(), {.program = "/usr/bin/prlimit",
                        .args = {"--as=150000000", built_program("vornal")},
                        .input = "5000\n0\n1\n200\n",
                        .env = {{"DSPBOARD_INPUT", "file:long.wav"}, {"PC_KEYS", "space@20"}}});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.out.find("tms320 loaded"), std::string::npos);
    EXPECT_EQ(run.err, "");
}
