// The spectra file (DSPBOARD_SPECTRA): one line for each block the board finishes, in both
// programs and both paces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "run_folder.h"

namespace {
struct spectra_row {
    double time = 0.0, rate = 0.0;
    std::vector<int> words;
};

// The file's header and its rows; false when a line is not of the form.
bool read_spectra(const std::string& path, std::string& header, std::vector<spectra_row>& rows) {
    std::ifstream in(path);
    if (!std::getline(in, header)) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        spectra_row row;
        std::vector<double> values;
        while (std::getline(fields, field, ',')) values.push_back(std::atof(field.c_str()));
        if (values.size() != 258) return false;
        row.time = values[0];
        row.rate = values[1];
        for (size_t k = 2; k < values.size(); ++k) row.words.push_back(int(values[k]));
        rows.push_back(std::move(row));
    }
    return true;
}

program_result run_program(const std::string& folder, const std::string& program,
                           const std::string& answers,
                           std::vector<std::pair<std::string, std::string>> env) {
    prepare_run_folder(folder, program);
    program_run how;
    how.program = built_program(program);
    how.argument0 = program;
    how.input = answers;
    how.env = std::move(env);
    return run_built_program(folder, how);
}

// A tone centred on a line holds the largest word of every row; the rows follow one another
// at 512 samples each, so their count is the blocks the board ran.
TEST(SpectraFile, EveryBlockOfVornalAtFastPace) {
    scratch_folder scratch;
    program_result r = run_program(scratch.path(), "vornal", "\n\n\n\n",
                                   {{"DSPBOARD_INPUT", "tone:585.9375:0.02+noise:0.001"},
                                    {"PC_KEYS", "x@60"},
                                    {"DSPBOARD_SPECTRA", "spectra.csv"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    std::string header;
    std::vector<spectra_row> rows;
    ASSERT_TRUE(read_spectra(scratch / "spectra.csv", header, rows));
    EXPECT_EQ(header.substr(0, 27), "board_time_s,rate_hz,w0,w1,");
    EXPECT_EQ(header.substr(header.size() - 5), ",w255");
    ASSERT_GE(rows.size(), 50u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const spectra_row& row = rows[i];
        EXPECT_DOUBLE_EQ(row.rate, 5000.0);
        EXPECT_NEAR(row.time, double(i + 1) * 512.0 / 5000.0, 1e-5) << i;
        auto peak = std::max_element(row.words.begin(), row.words.end());
        EXPECT_EQ(peak - row.words.begin(), 60) << "row " << i;
        // 16384 x 0.02 within the processor's 2 %.
        EXPECT_NEAR(*peak, 328, 7) << "row " << i;
    }
}

// avgspec's blocks at its own rate, and vornal in real time: the board's time then follows
// the host's clock, each row at least a block after the one before.
TEST(SpectraFile, AvgspecAndRealTime) {
    {
        scratch_folder scratch;
        program_result r = run_program(scratch.path(), "avgspec", "5000\n4\n1\n",
                                       {{"DSPBOARD_INPUT", "tone:976.5625:0.5"},
                                        {"PC_KEYS", "space,F3@40"},
                                        {"DSPBOARD_SPECTRA", "avgspec.csv"}});
        ASSERT_EQ(r.status, 0) << describe(r);
        std::string header;
        std::vector<spectra_row> rows;
        ASSERT_TRUE(read_spectra(scratch / "avgspec.csv", header, rows));
        ASSERT_GE(rows.size(), 5u);
        for (const spectra_row& row : rows) {
            EXPECT_NEAR(row.rate, 5000.0, 0.01);
            EXPECT_EQ(std::max_element(row.words.begin(), row.words.end()) - row.words.begin(), 100);
        }
    }
    scratch_folder scratch;
    // 20000 Hz asked: the divisor 1248 of the 25 MHz clock gives 20032.05 Hz, line 60 at
    // 2347.5 Hz.
    const double actual = 25e6 / 1248;
    program_result r = run_program(scratch.path(), "vornal", "20000\n\n\n\n",
                                   {{"DSPBOARD_INPUT", "tone:2347.5:0.1"},
                                    {"DSPBOARD_PACE", "realtime"},
                                    {"PC_KEYS", "x@30"},
                                    {"DSPBOARD_SPECTRA", "live.csv"}});
    ASSERT_EQ(r.status, 0) << describe(r);
    std::string header;
    std::vector<spectra_row> rows;
    ASSERT_TRUE(read_spectra(scratch / "live.csv", header, rows));
    ASSERT_GE(rows.size(), 20u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i].rate, actual, 0.01);
        if (i > 0) {
            EXPECT_GE(rows[i].time - rows[i - 1].time, 512.0 / actual - 1e-6) << i;
        }
        EXPECT_EQ(std::max_element(rows[i].words.begin(), rows[i].words.end()) -
                      rows[i].words.begin(), 60);
    }
}
// Whole lines of what a reader got, each with its 258 fields; false for a broken one.
bool whole_rows(const std::string& got, size_t& count) {
    std::stringstream in(got);
    std::string line;
    count = 0;
    if (!std::getline(in, line) || line.rfind("board_time_s,rate_hz,w0,", 0) != 0) return false;
    while (std::getline(in, line)) {
        if (std::count(line.begin(), line.end(), ',') != 257) return false;
        ++count;
    }
    return got.empty() || got.back() == '\n';
}

// The spectra into a FIFO are a live stream that never holds the board up: with no reader
// they wait for one (said once), a reader that takes nothing while the run goes on gets what
// the pipe held, whole rows, the rest counted as dropped, and a reader that goes away is said
// once and the run goes on.
TEST(SpectraFile, AFifoIsALiveStream) {
    scratch_folder scratch;
    std::string fifo = scratch / "live.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> env = {
        {"DSPBOARD_INPUT", "tone:585.9375:0.02"}, {"PC_KEYS", "x@400"}, {"DSPBOARD_SPECTRA", "live.csv"}};
    {
        program_result r = run_program(scratch.path(), "vornal", "\n\n\n\n", env);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.err.find("vornal: DSPBOARD_SPECTRA: live.csv is a FIFO with no reader yet: "
                             "the spectra wait for one, and go to it as they come\n"),
                  std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" rows dropped: no reader opened the FIFO\n"), std::string::npos) << r.err;
    }
    {
        // A reader that reads only after the run.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        program_result r = run_program(scratch.path(), "vornal", "\n\n\n\n", env);
        ASSERT_EQ(r.status, 0) << describe(r);
        std::string got;
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
        close(reader);
        size_t count = 0;
        EXPECT_TRUE(whole_rows(got, count));
        EXPECT_GE(count, 10u);
        unsigned long long dropped = 0, all = 0;
        size_t at = r.err.find("vornal: DSPBOARD_SPECTRA: ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + at, "vornal: DSPBOARD_SPECTRA: %llu of %llu rows dropped",
                              &dropped, &all), 2) << r.err;
        EXPECT_EQ(count + dropped, all);
        EXPECT_GT(dropped, 0u);
        EXPECT_EQ(r.err.find("went away"), std::string::npos) << r.err;
    }
    {
        // A reader that takes three rows and goes, in real time.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::string got;
        std::thread take([&] {
            char buffer[4096];
            for (int waited = 0; std::count(got.begin(), got.end(), '\n') < 4 && waited < 200; ++waited) {
                pollfd p = {reader, POLLIN, 0};
                poll(&p, 1, 50);
                ssize_t n = read(reader, buffer, sizeof buffer);
                if (n > 0) got.append(buffer, size_t(n));
            }
            close(reader);
        });
        env.push_back({"DSPBOARD_PACE", "realtime"});
        env[1].second = "x@25";
        program_result r = run_program(scratch.path(), "vornal", "\n\n\n\n", env);
        take.join();
        ASSERT_EQ(r.status, 0) << describe(r);
        const std::string went = "vornal: DSPBOARD_SPECTRA: the reader of live.csv went away; the "
                                 "spectra wait for another\n";
        size_t at = r.err.find(went);
        EXPECT_NE(at, std::string::npos) << r.err << " (the reader got " << got.size() << " bytes)";
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(went, at + 1), std::string::npos) << r.err;
        }
        EXPECT_GE(std::count(got.begin(), got.end(), '\n'), 4);
    }
}
} // namespace
