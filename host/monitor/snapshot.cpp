// PNG snapshots under PC_SNAPSHOTS: each graphics screen that the program leaves, and the one
// still shown at its end, becomes DIR/screen-001.png, screen-002.png, ... at the screen's
// native size in the palette's colours. A missing DIR is made, with its parents; a relative
// one lies in the folder the program was started in.
//
// A picture is written to a temporary file in the same folder and renamed into place, so a full
// disk or a file size limit never leaves a broken picture behind. A failed write is reported
// once on standard error and the program goes on.
#include "host/monitor/snapshot.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine.h"
#include "pc/screen.h"

namespace fs = std::filesystem;

namespace {
std::string folder; // empty: no snapshots
int screens_left = 0;
bool failure_reported = false;
std::string last_path;

void take_snapshot() {
    if (folder.empty() || !screen_is_graphics()) return;
    ++screens_left;
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%03d.png", screens_left);
    std::string path = folder + name;
    std::string why;
    if (snapshot_write_png(path, &why)) {
        last_path = path;
    } else if (!failure_reported) {
        failure_reported = true;
        std::fflush(stdout);
        std::fprintf(stderr, "%s: PC_SNAPSHOTS: cannot write %s: %s\n", machine_program_name(),
                     path.c_str(), why.c_str());
    }
}
} // namespace

const std::string& snapshot_last_path() { return last_path; }

void snapshot_setup() {
    const char* dir = std::getenv("PC_SNAPSHOTS");
    folder.clear();
    screens_left = 0;
    failure_reported = false;
    last_path.clear();
    if (!dir || !*dir) return;
    // Held as an absolute path: a program may change its folder after the start, and a
    // relative setting means the folder it was started in.
    std::error_code error;
    fs::path where = fs::absolute(dir, error);
    if (error)
        machine_setting_error("PC_SNAPSHOTS", "cannot find folder %s (%s)", dir,
                              error.message().c_str());
    std::string path = where.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (!fs::create_directories(path, error) && error)
            machine_setting_error("PC_SNAPSHOTS", "cannot make folder %s (%s)", path.c_str(),
                                  std::strerror(error.value()));
        if (stat(path.c_str(), &st) != 0)
            machine_setting_error("PC_SNAPSHOTS", "cannot make folder %s (%s)", path.c_str(),
                                  std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        machine_setting_error("PC_SNAPSHOTS", "%s is not a folder", path.c_str());
    if (access(path.c_str(), W_OK | X_OK) != 0)
        machine_setting_error("PC_SNAPSHOTS", "cannot write into folder %s (%s)", path.c_str(),
                              std::strerror(errno));
    folder = path;
}

void snapshot_screen_left() { take_snapshot(); }
void snapshot_program_end() { take_snapshot(); }

bool snapshot_write_png(const std::string& path, std::string* why) {
    int width = screen_width(), height = screen_height();
    std::vector<uint32_t> picture(size_t(width) * size_t(height));
    screen_picture(picture.data());
    std::vector<uint8_t> rgb(picture.size() * 3);
    for (size_t i = 0; i < picture.size(); ++i) {
        rgb[3 * i] = uint8_t(picture[i] >> 16);
        rgb[3 * i + 1] = uint8_t(picture[i] >> 8);
        rgb[3 * i + 2] = uint8_t(picture[i]);
    }

    std::string slash = path.rfind('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    std::string temporary = slash + ".screen-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    fchmod(fd, 0644);
    // Beyond a file size limit a write must fail with EFBIG rather than end the program.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);

    bool ok = false;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        *why = std::strerror(errno);
        close(fd);
    } else {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(width);
        image.height = png_uint_32(height);
        image.format = PNG_FORMAT_RGB;
        errno = 0;
        bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
        int write_errno = errno;
        bool flushed = written && std::fflush(file) == 0;
        if (!flushed && !write_errno) write_errno = errno;
        bool closed = std::fclose(file) == 0;
        if (!closed && !write_errno) write_errno = errno;
        ok = written && flushed && closed;
        if (!ok)
            *why = write_errno ? std::strerror(write_errno)
                               : (image.message[0] ? image.message : "write failed");
        png_image_free(&image);
    }
    sigaction(SIGXFSZ, &previous, nullptr);

    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
}
