#include "e2e_support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ega/text.h"

namespace fs = std::filesystem;

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_whole(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace

std::string make_run_folder() {
    std::string pattern = (fs::temp_directory_path() / "vornal-e2e-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    std::string folder = name.data();
    write_whole(folder + "/board.def", "d000\n300\n25e6\n");
    fs::copy_file(std::string(VORNAL_FIRMWARE_DIR) + "/fft512.hex", folder + "/fft512.hex");
    fs::create_directory(folder + "/snapshots");
    return folder;
}

void remove_folder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

vornal_run run_vornal(const std::string& folder, const std::string& answers,
                      const std::vector<std::pair<std::string, std::string>>& settings) {
    vornal_run run;
    run.folder = folder;
    write_whole(folder + "/answers.txt", answers);
    std::vector<std::pair<std::string, std::string>> env = {
        {"PC_DISPLAY", "none"}, {"DSPBOARD_PACE", "fast"},
        {"PC_SNAPSHOTS", folder + "/snapshots"}};
    for (const auto& s : settings) {
        bool replaced = false;
        for (auto& e : env)
            if (e.first == s.first) e.second = s.second, replaced = true;
        if (!replaced) env.push_back(s);
    }
    std::string program = std::string(VORNAL_BIN_DIR) + "/vornal";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int in = open("answers.txt", O_RDONLY);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setsid(); // no controlling terminal: the keys come from PC_KEYS alone
        for (const char* name : {"DSPBOARD", "DSPBOARD_INPUT", "PC_KEYS", "DISPLAY"})
            unsetenv(name);
        for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        execl(program.c_str(), "vornal", static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    // Bounded: a run that does not end within two minutes is killed and reported as such.
    int wstatus = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        pid_t done = waitpid(child, &wstatus, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.out = read_whole(folder + "/stdout.txt");
    run.err = read_whole(folder + "/stderr.txt");
    if (WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        run.err += "\n(ended by signal " + std::to_string(WTERMSIG(wstatus)) + ")";
    return run;
}

bool read_snapshot(const std::string& path, screen_picture_file& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.colour.assign(size_t(picture.width) * size_t(picture.height), -1);
    for (size_t i = 0; i < picture.colour.size(); i++) {
        uint32_t c = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        switch (c) {
        case 0x000000: picture.colour[i] = 0; break;
        case 0x00FF00: picture.colour[i] = 1; break;
        case 0xFF0000: picture.colour[i] = 2; break;
        case 0xFFFF00: picture.colour[i] = 3; break;
        default: break;
        }
    }
    return true;
}

std::string read_large_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground) {
    std::string text;
    for (int cell = 0; cell < count; cell++) {
        int left = x + 8 * cell;
        uint8_t seen[16];
        for (int j = 0; j < 16; j++) {
            seen[j] = 0;
            int line = y + 5 - j;
            for (int k = 0; k < 8; k++) {
                int px = left + k;
                if (px < 0 || px >= picture.width || line < 0 || line >= picture.height)
                    continue;
                if (picture.at(px, line) == foreground) seen[j] = uint8_t(seen[j] | 1 << k);
            }
        }
        char found = '?';
        // Printable codes first, so a blank cell reads as a space rather than code 0.
        for (int pass = 0; pass < 2 && found == '?'; pass++) {
            for (int c = 0; c < 256; c++) {
                bool printable = c >= 32 && c < 127;
                if (printable != (pass == 0)) continue;
                if (std::memcmp(&large_font[16 * c], seen, 16) == 0) {
                    found = char(c);
                    break;
                }
            }
        }
        text += found;
    }
    return text;
}

char read_small_char(const screen_picture_file& picture, int x, int y, int foreground,
                     int rows) {
    uint8_t seen[9];
    for (int i = 0; i < 9; i++) {
        seen[i] = 0;
        int line = y - 6 + i;
        for (int k = 0; k < 5; k++) {
            int px = x + k;
            if (px < 0 || px >= picture.width || line < 0 || line >= picture.height) continue;
            if (picture.at(px, line) == foreground) seen[i] = uint8_t(seen[i] | 0x80 >> k);
        }
    }
    for (int c = 32; c < 127; c++) {
        bool same = true;
        for (int i = 0; i < rows && same; i++) same = (small_font[9 * c + i] & 0xF8) == seen[i];
        if (same) return char(c);
    }
    return '?';
}

std::string read_small_text(const screen_picture_file& picture, int x, int y, int count,
                            int foreground) {
    std::string text;
    for (int i = 0; i < count; i++) text += read_small_char(picture, x + 6 * i, y, foreground);
    return text;
}
