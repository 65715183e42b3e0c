// The terminal as the monitor, end to end: both analysers in a detached tmux session of a
// fixed size, typed at with send-keys and read back with capture-pane; the sixel path by the
// bytes written to a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "program_run.h"
#include "run_folder.h"
#include "terminal_session.h"

namespace {
using clock_type = std::chrono::steady_clock;

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One cell of a captured pane: its character (UTF-8) and colours (-1: the terminal's own).
struct pane_cell {
    std::string character;
    long foreground = -1, background = -1;
};
using pane = std::vector<std::vector<pane_cell>>;

// capture-pane -e output into cells: SGR sequences set the colours, every other character
// takes one cell.
pane parse_pane(const std::string& text) {
    pane rows(1);
    long fg = -1, bg = -1;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find_first_of("ABCDHJKm", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::vector<long> p;
                std::stringstream fields(text.substr(i + 2, end - i - 2));
                for (std::string f; std::getline(fields, f, ';');) p.push_back(f.empty() ? 0 : std::stol(f));
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0) fg = bg = -1;
                    else if (p[k] == 39) fg = -1;
                    else if (p[k] == 49) bg = -1;
                    else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
                        long rgb = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                        (p[k] == 38 ? fg : bg) = rgb;
                        k += 4;
                    } else if ((p[k] == 38 || p[k] == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        k += 2;
                    }
                }
            }
            i = end + 1;
        } else {
            size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            rows.back().push_back({text.substr(i, n), fg, bg});
            i += n;
        }
    }
    return rows;
}

// A detached tmux session on a private server, running a plain shell in a fixed-size pane.
class tmux_session {
  public:
    tmux_session(int columns, int rows) {
        static int count = 0;
        socket_ = "vornal-terminal-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=xterm-256color PS1='ready$ ' "
                            "bash --norc --noprofile";
        std::string command = tmux() + " new-session -d -s s -x " + std::to_string(columns) +
                              " -y " + std::to_string(rows) + " " + shell_quoted(shell);
        started_ = std::system(command.c_str()) == 0;
        std::system((tmux() + " set-option -g status off").c_str());
    }
    ~tmux_session() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
    bool started() const { return started_; }
    void keys(const std::string& keys) {
        std::system((tmux() + " send-keys -t s " + keys).c_str());
    }
    void type(const std::string& text) {
        std::system((tmux() + " send-keys -t s -l " + shell_quoted(text)).c_str());
    }
    void end_server() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
    void resize(int columns, int rows) {
        std::system((tmux() + " resize-window -t s -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows)).c_str());
    }
    std::string text() { return shell_output(tmux() + " capture-pane -p -t s"); }
    // Where the terminal's cursor stands: "column,row" from 0, and whether it is shown.
    std::string cursor() {
        return shell_output(tmux() + " display -p -t s '#{cursor_x},#{cursor_y} #{cursor_flag}'");
    }
    std::string escapes() { return shell_output(tmux() + " capture-pane -p -e -t s"); }
    // Waits up to ten seconds for the pane to satisfy what.
    bool wait_until(const std::function<bool()>& what) {
        auto until = clock_type::now() + std::chrono::seconds(10);
        while (clock_type::now() < until) {
            if (what()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return what();
    }
    bool wait_for_text(const std::string& wanted) {
        return wait_until([&] { return text().find(wanted) != std::string::npos; });
    }

  private:
    std::string tmux() const { return "tmux -L " + socket_; }
    std::string socket_;
    bool started_ = false;
};

// The command line that runs a program in folder as the monitor's user would, the terminal's
// modes written before and after, and its status said.
std::string run_line(const scratch_folder& folder, const std::string& program,
                     const std::string& settings) {
    return "cd " + folder.path() + " && stty -a > modes-before; env PC_DISPLAY=terminal "
           "COLORTERM=truecolor DSPBOARD_PACE=realtime " + settings + " " + built_program(program) +
           "; echo \"status=$?\"; stty -a > modes-after";
}

bool is_bar_colour(long rgb) { return rgb == 0x00FF00 || rgb == 0xFFFF00; }

// Cells of column c between rows first and last that show a bar's colour.
int bar_cells(const pane& p, int c, int first, int last) {
    int n = 0;
    for (int r = first; r <= last && r < int(p.size()); ++r) {
        if (c >= int(p[size_t(r)].size())) continue;
        const pane_cell& cell = p[size_t(r)][size_t(c)];
        bool drawn = cell.character != " ";
        if (is_bar_colour(cell.background) || (drawn && is_bar_colour(cell.foreground))) ++n;
    }
    return n;
}

} // namespace

// vornal from its first question to its graphics screen, back to the dialogue with a key, and
// out with Ctrl C, the terminal as it was.
TEST(TerminalMonitor, VornalDialogueScreenKeyAndCtrlC) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    tmux_session t(100, 40);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("ready$"));
    // A tone on line 100 at 5000 Hz: screen column 264, cell 41 of a 100-cell picture.
    t.type(run_line(folder, "vornal", "DSPBOARD_INPUT=tone:976.5625:0.5"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("enter sample rate in Hz (160-40000) {  5000.00000}  :")) << t.text();
    for (const char* prompt : {"(1/0)", "(0-7)", "in Hertz"}) {
        t.keys("Enter");
        ASSERT_TRUE(t.wait_for_text(prompt)) << t.text();
    }
    // The typed answer stands on the drawn text screen, the cursor after it.
    t.type("500");
    ASSERT_TRUE(t.wait_for_text("{         200}  : 500")) << t.text();
    {
        std::string screen = t.text();
        size_t at = screen.find("{         200}  : 500");
        int row = int(std::count(screen.begin(), screen.begin() + long(at), '\n'));
        size_t line_start = screen.rfind('\n', at) + 1;
        int column = int(at - line_start + std::string("{         200}  : 500").size());
        EXPECT_TRUE(t.wait_until([&] {
            return t.cursor() == std::to_string(column) + "," + std::to_string(row) + " 1\n";
        })) << t.cursor() << " for " << column << "," << row;
    }
    t.keys("Enter");

    // The graphics screen in symbols: the red frame, the tone's bar standing in its column.
    pane p;
    ASSERT_TRUE(t.wait_until([&] {
        p = parse_pane(t.escapes());
        return p.size() >= 38 && bar_cells(p, 41, 8, 30) >= 20;
    })) << t.escapes();
    std::string codes = t.escapes();
    EXPECT_NE(codes.find("38;2;255;0;0"), std::string::npos) << codes;
    EXPECT_EQ(t.text().find("enter sample rate"), std::string::npos);
    for (int c : {10, 25, 60, 80}) EXPECT_LE(bar_cells(p, c, 8, 30), 2) << "column " << c;
    EXPECT_EQ(t.cursor().substr(t.cursor().find(' ')), " 0\n") << "no cursor on a picture";
    // Quadrants and half blocks by default: no sextants, which many fonts lack.
    EXPECT_EQ(codes.find("\xf0\x9f\xac"), std::string::npos) << "a sextant (U+1FB00-1FB3B)";
    // The numbers in a row of text under the picture, on its last row.
    EXPECT_TRUE(t.wait_until([&] {
        std::string s = t.text();
        size_t at = s.find("rate 5000 Hz, peak 977 Hz (line 100) word ");
        return at != std::string::npos && std::count(s.begin() + long(at), s.end(), '\n') <= 1;
    })) << t.text();

    // Too small a terminal is said so; the screen comes back when it grows again.
    t.resize(30, 10);
    EXPECT_TRUE(t.wait_for_text("too small")) << t.text();
    t.resize(100, 40);
    EXPECT_TRUE(t.wait_until([&] { return bar_cells(parse_pane(t.escapes()), 41, 8, 30) >= 20; }))
        << t.escapes();

    // A key returns to the dialogue.
    t.type("x");
    ASSERT_TRUE(t.wait_for_text("execution rate was")) << t.text();
    ASSERT_TRUE(t.wait_for_text("(160-40000) {  5000.00000}  :")) << t.text();

    t.keys("C-c");
    ASSERT_TRUE(t.wait_for_text("status=130")) << t.text();
    EXPECT_TRUE(t.wait_until([&] {
        std::string s = t.text();
        return s.find("ready$", s.find("status=130")) != std::string::npos;
    })) << t.text();
    EXPECT_EQ(t.text().find("enter sample rate"), std::string::npos) << "the main screen is back";
    EXPECT_TRUE(t.wait_until([&] { return !read_file(folder / "modes-after").empty(); }));
    EXPECT_EQ(read_file(folder / "modes-before"), read_file(folder / "modes-after"));
}

// avgspec: its questions on the drawn text screen, its graphics screen in white symbols with
// its texts as text, Ctrl C.
TEST(TerminalMonitor, AvgspecDialogueAndScreen) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "avgspec");
    tmux_session t(100, 40);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("ready$"));
    t.type(run_line(folder, "avgspec", "DSPBOARD_INPUT=tone:1000:0.5"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("sample rate in Hz")) << t.text();
    t.type("5000");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("reference spectrum?")) << t.text();
    EXPECT_NE(t.text().find("5000"), std::string::npos) << t.text();
    // Its reference and averaging screens are mode 6, white on black: the picture in white
    // symbols, its texts there as text.
    t.type("2");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Hit any character when ready")) << t.text();
    EXPECT_NE(t.escapes().find("38;2;255;255;255"), std::string::npos) << t.escapes();
    EXPECT_EQ(t.text().find("reference spectrum?"), std::string::npos) << t.text();
    t.type("x");
    ASSERT_TRUE(t.wait_for_text("each displayed spectrum?")) << t.text();
    t.type("1");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("Rate=  5000 Hz")) << t.text();
    EXPECT_EQ(t.text().find("each displayed spectrum?"), std::string::npos) << t.text();
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for_text("status=130")) << t.text();
    EXPECT_TRUE(t.wait_until([&] { return !read_file(folder / "modes-after").empty(); }));
    EXPECT_EQ(read_file(folder / "modes-before"), read_file(folder / "modes-after"));
}

// The terminal hangs up under a display (its tmux server ends): the run ends within a
// second or so, with one line on standard error that says what was lost, and status 1.
TEST(TerminalMonitor, HangupEndsTheRunSayingSo) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    tmux_session t(100, 40);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for_text("ready$"));
    t.type("cd " + folder.path() + " && sh -c 'echo $$ > pid; exec env PC_DISPLAY=terminal "
           "DSPBOARD_INPUT=tone:1000:0.5 " + built_program("vornal") + " 2> err'");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for_text("(160-40000)")) << t.text();
    for (int i = 0; i < 4; ++i) t.keys("Enter");
    ASSERT_TRUE(t.wait_until([&] { return t.text().find("(160-40000)") == std::string::npos; }));
    pid_t pid = std::atoi(read_file(folder / "pid").c_str());
    ASSERT_GT(pid, 0);
    t.end_server();
    auto until = clock_type::now() + std::chrono::seconds(3);
    while (kill(pid, 0) == 0 && clock_type::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(kill(pid, 0), 0) << "still running after the hangup";
    EXPECT_EQ(read_file(folder / "err"), "vornal: the terminal that showed the screen hung up\n");
}

// Sixel pictures by their bytes on a pseudo-terminal (tmux here shows none): each graphics
// frame is a sixel image, ESC P ... q, and the terminal is left as found. Chosen by the
// setting, or found by asking the terminal, which answers that it shows sixel (attribute 4).
void sixel_run(const char* setting) {
    SCOPED_TRACE(setting);
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    on_terminal t;
    ASSERT_TRUE(t.start(folder.path(), {.program = built_program("vornal"),
                                        .env = {{"PC_DISPLAY", "terminal"},
                                                {"PC_TERMINAL_GRAPHICS", setting},
                                                {"TERM", "xterm-256color"},
                                                {"DSPBOARD_PACE", "realtime"},
                                                {"DSPBOARD_INPUT", "tone:976.5625:0.5"},
                                                {"PC_KEYS", "x@30"}},
                                        .size = {40, 100, 1000, 800}}));
    if (std::string(setting) == "auto") {
        ASSERT_TRUE(t.wait_for("\x1b[c")) << "the terminal is asked what it shows";
        t.type("\x1b[?62;4;22c");
    }
    ASSERT_TRUE(t.wait_for("(160-40000)")) << t.output();
    ASSERT_NE(t.output().find("\x1b[?1049h"), std::string::npos) << "the alternate screen entered";
    t.type("\r\r\r\r");
    // Its display's frames all come before the dialogue is back.
    EXPECT_TRUE(t.wait_for("execution rate was")) << "back in the dialogue";
    EXPECT_TRUE(std::regex_search(t.output(), std::regex("\x1bP[0-9;]*q")));
    t.type("\x04"); // end of input: the run ends
    int status = t.end_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t left = t.output().rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the alternate screen left";
    EXPECT_LT(t.output().rfind("\x1bP"), left);
}

TEST(TerminalMonitor, SixelPicturesByTheirBytes) {
    for (const char* setting : {"sixel", "auto"}) sixel_run(setting);
}

// The settings of the terminal's drawing are checked at start, with or without a terminal.
TEST(TerminalMonitor, BadSymbolsOrFitSettingsEndTheRun) {
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    const struct {
        const char* name;
        const char* value;
        const char* err;
    } cases[] = {
        {"PC_TERMINAL_SYMBOLS", "sixths",
         "vornal: PC_TERMINAL_SYMBOLS: \"sixths\" is not auto, sextants, quadrants, blocks or ascii\n"},
        {"PC_TERMINAL_SYMBOLS", "", "vornal: PC_TERMINAL_SYMBOLS: \"\" is not auto, sextants, "
                                    "quadrants, blocks or ascii\n"},
        {"PC_TERMINAL_FIT", "stretch", "vornal: PC_TERMINAL_FIT: \"stretch\" is not aspect or fill\n"},
    };
    for (const auto& c : cases) {
        program_run run;
        run.program = built_program("vornal");
        run.input = "";
        run.env = {{c.name, c.value}};
        program_result r = run_built_program(folder.path(), run);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_EQ(r.err, c.err);
    }
    for (const char* good : {"quadrants", "sextants", "blocks", "ascii", "auto"}) {
        program_run run;
        run.program = built_program("vornal");
        run.input = "";
        run.env = {{"PC_TERMINAL_SYMBOLS", good}, {"PC_TERMINAL_FIT", "fill"}};
        EXPECT_EQ(run_built_program(folder.path(), run).status, 0) << good;
    }
}
