// What the machine is told or finds, wrong: a board jumpered elsewhere than the programs
// believe, an audio file that is missing or not audio, a capture source that does not exist,
// a snapshot folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harden_support.h"
#include "sound_server.h"
#include "program_run.h"
#include "run_folder.h"

namespace {
// Four empty lines for standard input, so that a question meets an Enter instead of the end of
// input.
const std::string enter_everywhere = "\n\n\n\n";

// With start position 0, rfind can match nowhere but at the front, so the rest of the text is not
// searched; an empty head matches any text.
bool starts_with(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}
} // namespace

// vornal believes board.def (port 300, window d000); the board sits elsewhere. The program
// image goes where no board listens, and the wait for the first spectrum runs out.
TEST(SettingFaults, VornalBoardJumperedElsewhere) {
    // One run with just the port moved, one with just the window, one with both: a mismatch in
    // either is enough to leave vornal without a spectrum.
    for (const char* jumpers : {"port=310", "window=c800", "port=2a0,window=e000"}) {
        SCOPED_TRACE(jumpers);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        program_result run = run_built_program(folder.path(), {.program = built_program("vornal"),
                                                               .input = enter_everywhere,
                                                               .env = {{"DSPBOARD", jumpers}}});
        // The message names the port the program believes in.
        EXPECT_TRUE(starts_with(run.err, "\n\nabort: the board at port 300 delivered no spectrum"))
            << run.err;
        // Together with the head above, this pins the blank line that closes the message and
        // leaves the wording between them free.
        EXPECT_EQ(run.err.substr(run.err.size() - 2), "\n\n");
        EXPECT_EQ(run.status, 255);
    }
}

// avgspec's values are fixed (port 300, window d000).
TEST(SettingFaults, AvgspecBoardJumperedElsewhere) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    // The sample rate is answered with 5000 and the next question with 4; the board's absence
    // shows later, once a spectrum is waited for.
    program_result run =
        run_built_program(folder.path(), {.program = built_program("avgspec"),
                                          .input = "5000\n4\n",
                                          .env = {{"DSPBOARD", "port=310,window=c800"}}});
    EXPECT_NE(run.err.find("avgspec: the DSP board at port 300h finished no spectrum"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
}

// The input is opened when the machine starts: the program ends before it prints anything.
TEST(SettingFaults, AudioFileMissingOrNotAudio) {
    // A message that ends in a newline gives the whole first line. One that ends in a colon and a
    // space stops where the reason for the unreadable audio begins, and that reason is left open.
    const struct {
        const char* what;
        std::string setting;
        std::string message; // after "PROGRAM: DSPBOARD_INPUT: "
    } rows[] = {
        {"missing", "file:missing.wav", "cannot open missing.wav: No such file or directory\n"},
        {"text", "file:notes.wav", "cannot read audio file 'notes.wav': "},
        {"empty", "file:empty.flac", "cannot read audio file 'empty.flac': "},
        {"a folder", "file:sounds", "cannot open sounds: Is a directory\n"},
        {"a header alone", "file:cut.wav", "cannot read audio file 'cut.wav': "},
    };
    for (const char* program : {"vornal", "avgspec"}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(program) + ", " + r.what);
            scratch_folder folder;
            prepare_run_folder(folder.path(), "vornal");
            prepare_run_folder(folder.path(), "avgspec");
            write_file(folder / "notes.wav", "these are not sounds\n");
            write_file(folder / "empty.flac", "");
            mkdir((folder / "sounds").c_str(), 0755);
            // The length is given because the text holds zero bytes: built from the bare literal,
            // the string would end after 6 bytes. With 16 the file stops right after the "fmt "
            // tag, before any format or samples.
            write_file(folder / "cut.wav", std::string("RIFF\x24\x10\0\0WAVEfmt ", 16));
            program_result run =
                run_built_program(folder.path(), {.program = built_program(program),
                                                  .input = enter_everywhere,
                                                  .env = {{"DSPBOARD_INPUT", r.setting}}});
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(starts_with(run.err, std::string(program) + ": DSPBOARD_INPUT: " +
                                                 r.message))
                << run.err;
            EXPECT_EQ(run.err.back(), '\n');
            // Status 2 goes with a setting refused at the start, here and in the tests below. The
            // board tests above, whose runs had begun, expect 255 from vornal and 1 from avgspec.
            EXPECT_EQ(run.status, 2);
        }
    }
}

TEST(SettingFaults, CaptureSourceThatDoesNotExist) {
    sound_server server;
    // A machine without a usable sound server skips the test, but a server that is there and does
    // not start fails it, with its log shown. The one server serves both programs.
    if (std::string why = server.unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server.start()) << server.log();
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        prepare_run_folder(folder.path(), "avgspec");
        std::vector<std::pair<std::string, std::string>> env = {
            {"DSPBOARD_INPUT", "capture:no_such_source.monitor"}};
        program_result run = run_built_program(folder.path(), {.program = built_program(program),
                                                               .input = enter_everywhere,
                                                               .env = env});
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(starts_with(run.err, std::string(program) +
                                             ": DSPBOARD_INPUT: cannot capture from source "
                                             "'no_such_source.monitor': "))
            << run.err;
        // The server answered: the source itself is what is missing.
        EXPECT_EQ(run.err.find("Connection refused"), std::string::npos) << run.err;
        EXPECT_EQ(run.status, 2);
    }
}

TEST(SettingFaults, SnapshotFolderThatCannotBeWritten) {
    for (const char* program : {"vornal", "avgspec"}) {
        SCOPED_TRACE(program);
        scratch_folder folder;
        prepare_run_folder(folder.path(), "vornal");
        prepare_run_folder(folder.path(), "avgspec");
        std::string shots = folder / "shots";
        // Mode 0555 has no write bit for anyone, but root is not bound by it, which is why the run
        // below sets as_nobody.
        mkdir(shots.c_str(), 0555);
        // Asked once the folder is filled, since the answer depends on the folder as well as the
        // program. A reason given here ends the whole test, because GTEST_SKIP returns from it and
        // not just from this round of the loop.
        std::string skip = unreadable_skip_reason(folder, built_program(program));
        if (!skip.empty()) GTEST_SKIP() << skip;
        program_result run = run_built_program(folder.path(), {.program = built_program(program),
                                                               .input = enter_everywhere,
                                                               .env = {{"PC_SNAPSHOTS", shots}},
                                                               .as_nobody = true});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(program) + ": PC_SNAPSHOTS: cannot write into folder " +
                               shots + " (Permission denied)\n");
        EXPECT_EQ(run.status, 2);
    }
}

TEST(SettingFaults, SnapshotFolderThatIsAFileOrUnderOne) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    write_file(folder / "afile", "");
    // The first setting is relative, yet the expected message shows it with the run folder in
    // front, so the program has to report the full path. The second names the file itself: it
    // exists, so there is nothing to make and the complaint differs.
    const struct {
        std::string setting, err;
    } rows[] = {
        {"afile/nowhere", "vornal: PC_SNAPSHOTS: cannot make folder " +
                              (folder / "afile/nowhere") + " (Not a directory)\n"},
        {folder / "afile", "vornal: PC_SNAPSHOTS: " + (folder / "afile") + " is not a folder\n"},
    };
    for (const auto& r : rows) {
        program_result run =
            run_built_program(folder.path(), {.program = built_program("vornal"),
                                              .input = enter_everywhere,
                                              .env = {{"PC_SNAPSHOTS", r.setting}}});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, r.err);
        EXPECT_EQ(run.status, 2);
    }
}
