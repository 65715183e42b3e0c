// The page in a real browser: Debian's chromium driven through playwright-core
// (tests/web/driver, installed by scripts/install-deps test). The canvas against the
// program's own snapshots, keys and answers typed in the page, avgspec's function keys, the
// readings and the spectra stream against the spectra file.
#include <gtest/gtest.h>

#include "png_read.h"
#include "program_run.h"
#include "run_folder.h"
#include "served_program.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {
const std::string driver_folder = std::string(VORNAL_SOURCE_DIR) + "/tests/web/driver";

// Why the browser cannot be driven here, or "".
std::string missing_browser() {
    if (shell_output("command -v node").empty()) return "no node installed";
    if (shell_output("command -v chromium").empty()) return "no chromium installed";
    if (!fs::exists(driver_folder + "/node_modules/playwright-core"))
        return "playwright-core is not installed in tests/web/driver (scripts/install-deps test)";
    return "";
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The driver's JSON for the steps, in a window of width x height.
std::string drive(const served_program& p, int width, int height,
                  const std::vector<std::string>& steps) {
    std::string command = "node " + quoted(driver_folder + "/page_check.js") + " " +
                          quoted(p.link()) + " " + std::to_string(width) + " " +
                          std::to_string(height);
    for (const std::string& s : steps) command += " " + quoted(s);
    return shell_output(command + " 2>&1");
}

double json_number(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + key.size() + 3);
}

// The last picture the program wrote into a folder (its F11 snapshot).
std::string newest_snapshot(const std::string& folder) {
    std::string newest;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename();
        if (name.rfind("screen-", 0) == 0 && e.path().string() > newest) newest = e.path();
    }
    return newest;
}

// How many of the page's pictures equal the snapshot pixel for pixel.
int equal_pictures(const std::string& pages, const png_picture& shot, int& count) {
    int equal = 0;
    count = 0;
    for (const auto& e : fs::directory_iterator(pages)) {
        png_picture page;
        if (!read_png(e.path(), page)) continue;
        ++count;
        if (page.width == shot.width && page.height == shot.height && page.rgb == shot.rgb)
            ++equal;
    }
    return equal;
}

struct program_case {
    const char* program;
    std::vector<std::string> answers; // the steps into the live display
    int width, height;                // the screen's pixels
    const char* end_key;
};

const program_case vornal_case = {
    "vornal", {"type:5000", "type:", "type:", "type:", "wait:1500"}, 640, 350, "Control+c"};
const program_case avgspec_case = {
    "avgspec", {"type:5000", "type:4", "wait:1000", "press:Space", "type:1", "wait:1500"},
    640, 200, "F3"};

class PageBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string missing = missing_browser();
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

// The canvas holds the screen's own pixels, equal to the program's snapshot of the moment
// (F11 typed in the page), and CSS shows it at 4:3 as large as the window allows, in two
// windows; the page's button saves it as a PNG. vornal's answers come from the page by --console=page, avgspec's by auto with
// standard input closed.
TEST_F(PageBrowser, TheCanvasIsTheSnapshotAtAnyWindowSize) {
    for (const program_case& c : {vornal_case, avgspec_case}) {
        for (auto size : {std::pair{1280, 800}, std::pair{500, 460}}) {
            SCOPED_TRACE(std::string(c.program) + " at " + std::to_string(size.first) + "x" +
                         std::to_string(size.second));
            scratch_folder folder;
            prepare_run_folder(folder.path(), c.program);
            // No snapshot folder: F11's picture is then the only one, in the program's folder.
            std::vector<std::string> args = {"--serve=0", "--pace=realtime",
                                             "--input=tone:1000:0.2"};
            if (std::string(c.program) == "vornal") args.push_back("--console=page");
            served_program p(folder.path(), built_program(c.program), args, {}, std::nullopt);
            ASSERT_TRUE(p.serving()) << p.err();
            std::vector<std::string> steps = c.answers;
            steps.push_back("shots:" + folder / "pages");
            steps.push_back("button:" + folder / "button.png");
            steps.push_back(std::string("press:") + c.end_key);
            std::string json = drive(p, size.first, size.second, steps);
            ASSERT_EQ(json.find("\"error\""), std::string::npos) << json;
            p.wait(20);

            png_picture shot;
            ASSERT_TRUE(read_png(newest_snapshot(folder.path()), shot));
            EXPECT_EQ(shot.width, c.width);
            EXPECT_EQ(shot.height, c.height);
            int count = 0;
            EXPECT_GE(equal_pictures(folder / "pages", shot, count), 1)
                << "none of the page's " << count << " pictures is the snapshot";
            // The page's own snapshot button saves the canvas, at the screen's own size.
            png_picture saved;
            ASSERT_TRUE(read_png(folder / "button.png", saved)) << json;
            EXPECT_EQ(saved.width, c.width);
            EXPECT_EQ(saved.height, c.height);
            EXPECT_NE(json.find(std::string("\"name\":\"") + c.program + "-screen.png"),
                      std::string::npos) << json;
            // 4:3, filling the window's width or the height above the bar.
            double w = json_number(json, "width"), h = json_number(json, "height");
            EXPECT_NEAR(w * 3, h * 4, 4.0) << json;
            double fits = std::min(double(size.first), (size.second - 35.0) * 4 / 3);
            EXPECT_NEAR(w, fits, 2.0) << json;
        }
    }
}

// vornal reads its answers from standard input; a key typed in the page ends the display, and
// the end of the answers then ends the program.
TEST_F(PageBrowser, AKeyTypedInThePageEndsTheDisplay) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    served_program p(folder.path(), built_program("vornal"),
                     {"--serve=0", "--pace=realtime", "--snapshots=" + folder / "shots"}, {},
                     std::string("5000\n\n\n\n"));
    ASSERT_TRUE(p.serving()) << p.err();
    std::string json = drive(p, 800, 600, {"wait:1500", "press:a", "closed"});
    ASSERT_EQ(json.find("\"error\""), std::string::npos) << json;
    EXPECT_EQ(p.wait(20), 0) << p.err();
    EXPECT_TRUE(fs::exists(folder / "shots/screen-001.png")) << "the display never ran";
}

// avgspec's keys from the page: F1 halves tconst (its status line, in the readings), F3 ends.
TEST_F(PageBrowser, AvgspecsFunctionKeysWorkFromThePage) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    served_program p(folder.path(), built_program("avgspec"),
                     {"--serve=0", "--pace=realtime", "--console=page"}, {}, std::nullopt);
    ASSERT_TRUE(p.serving()) << p.err();
    std::vector<std::string> steps = avgspec_case.answers;
    for (const char* s : {"readings:tconst= +0\\.5000", "press:F1", "readings:tconst= +0\\.2500",
                          "press:ArrowDown", "readings:Scale= 6", "press:F3", "closed"})
        steps.push_back(s);
    std::string json = drive(p, 800, 600, steps);
    ASSERT_EQ(json.find("\"error\""), std::string::npos) << json;
    EXPECT_EQ(p.wait(20), 0) << p.err();
}

// The readings name the tone's frequency, and the spectra stream's rows are the spectra
// file's rows of the same blocks.
TEST_F(PageBrowser, TheReadingsAndTheSpectraStreamTellTheTone) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    served_program p(folder.path(), built_program("vornal"),
                     {"--serve=0", "--pace=realtime", "--input=tone:1500:0.2",
                      "--spectra=" + folder / "spectra.csv"},
                     {}, std::nullopt);
    ASSERT_TRUE(p.serving()) << p.err();
    std::vector<std::string> steps = vornal_case.answers;
    for (const char* s : {"readings:peak 1(49|50)\\d Hz", "spectra:5", "press:Control+c"})
        steps.push_back(s);
    std::string json = drive(p, 800, 600, steps);
    ASSERT_EQ(json.find("\"error\""), std::string::npos) << json;
    EXPECT_NE(json.find("rate 5000 Hz"), std::string::npos) << json;
    EXPECT_EQ(p.wait(20), 130) << p.err();

    std::vector<std::string> rows;
    std::istringstream csv(read_file(folder / "spectra.csv"));
    for (std::string line; std::getline(csv, line);) rows.push_back(line);
    // Each stream line as the file's row: time, rate, the words.
    std::regex line_form(R"re(\{"block": (\d+), "time": ([0-9.]+), "rate": ([0-9.]+), "words": \[([0-9, ]+)\], "peak": \{"line": (\d+), "hz": [0-9.]+, "word": (\d+)\}\})re");
    std::smatch m;
    std::string rest = json;
    int lines = 0;
    for (size_t at; (at = rest.find("{\\\"block\\\"")) != std::string::npos; ++lines) {
        size_t end = rest.find("}}", at);
        std::string line = rest.substr(at, end + 2 - at);
        line = std::regex_replace(line, std::regex(R"(\\")"), "\"");
        rest = rest.substr(end + 2);
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        size_t block = std::stoul(m[1]);
        ASSERT_LT(block, rows.size());
        std::string row = std::string(m[2]) + "," + std::string(m[3]) + "," +
                          std::regex_replace(std::string(m[4]), std::regex(", "), ",");
        EXPECT_EQ(rows[block], row) << "block " << block;
    }
    EXPECT_EQ(lines, 5) << json;
}
} // namespace
