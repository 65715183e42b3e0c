// PNG snapshots under PC_SNAPSHOTS: each graphics screen that the program leaves, and the one
// still shown at its end, becomes DIR/screen-001.png, screen-002.png, ... at the screen's
// native size in the palette's colours. A missing DIR is made, with its parents; a relative
// one lies in the folder the program was started in.
//
// A picture is written to a temporary file in the same folder and linked into place, so a full
// disk or a file size limit never leaves a broken picture behind, and no file is replaced:
// numbering continues after the highest number in the folder, and a name taken meanwhile (by
// another run) moves on to the next. The temporary file is removed on every way out, a signal
// included. A failed write is reported once on standard error and the program goes on.
#include "monitor/record/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
int screens_left = 0; // the number of the last picture (in this folder, by any run)
bool failure_reported = false;
std::string last_path;

// The temporary file being written, for removal from a signal handler.
char temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_held = 0;

// The highest number of a screen-NNN.png in the folder (0 when none).
int highest_number(const std::string& where) {
    int highest = 0;
    std::error_code error;
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() < 12 || name.rfind("screen-", 0) != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        std::string digits = name.substr(7, name.size() - 11);
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        highest = std::max(highest, std::atoi(digits.c_str()));
    }
    return highest;
}

void take_snapshot() {
    if (folder.empty() || !screen_is_graphics()) return;
    std::string path, why;
    bool written = false;
    // A name another run has taken since is passed over, a few times at most.
    for (int attempt = 0; attempt < 8 && !written; ++attempt) {
        ++screens_left;
        char name[32];
        std::snprintf(name, sizeof name, "/screen-%03d.png", screens_left);
        path = folder + name;
        written = snapshot_write_png(path, &why);
        if (written || why != std::strerror(EEXIST)) break;
        screens_left = std::max(screens_left, highest_number(folder));
    }
    if (written) {
        last_path = path;
    } else if (!failure_reported) {
        failure_reported = true;
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: cannot write %s: %s\n", machine_program_name(),
                     machine_setting_name("PC_SNAPSHOTS"), path.c_str(), why.c_str());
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
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link that leads nowhere: making the folder would fail with "File exists".
        std::string target = fs::read_symlink(path, error).string();
        machine_setting_error("PC_SNAPSHOTS", "%s is a link to %s, which does not exist",
                              path.c_str(), target.c_str());
    }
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
    screens_left = highest_number(path);
    if (access(path.c_str(), W_OK | X_OK) != 0)
        machine_setting_error("PC_SNAPSHOTS", "cannot write into folder %s (%s)", path.c_str(),
                              std::strerror(errno));
    folder = path;
}

void snapshot_screen_left() { take_snapshot(); }

bool snapshot_take_now(const std::string& elsewhere, std::string& path, std::string& why) {
    path = elsewhere;
    if (folder.empty()) return snapshot_write_png(path, &why);
    // The next number of the folder, as the pictures of the screens left take them.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ++screens_left;
        char name[32];
        std::snprintf(name, sizeof name, "/screen-%03d.png", screens_left);
        path = folder + name;
        if (snapshot_write_png(path, &why)) return true;
        if (why != std::strerror(EEXIST)) return false;
        screens_left = std::max(screens_left, highest_number(folder));
    }
    return false;
}

void snapshot_remove_temporary() {
    if (!temporary_held) return;
    temporary_held = 0;
    unlink(temporary_path);
}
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
    if (temporary.size() >= sizeof temporary_path) {
        *why = std::strerror(ENAMETOOLONG);
        return false;
    }
    // Signals wait while the name is recorded, so that a handler finds it whole.
    sigset_t all, usual;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &usual);
    int fd = mkstemp(temporary.data());
    if (fd >= 0) {
        std::memcpy(temporary_path, temporary.c_str(), temporary.size() + 1);
        temporary_held = 1;
    }
    sigprocmask(SIG_SETMASK, &usual, nullptr);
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

    // Linked, not renamed: a file of that name, whoever wrote it, is never replaced. Where the
    // file system has no links, a rename after a look is the next best.
    if (ok && link(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        struct stat st;
        if (error != EEXIST && error != ENOENT && lstat(path.c_str(), &st) != 0 &&
            std::rename(temporary.c_str(), path.c_str()) == 0)
            error = 0;
        if (error) {
            *why = std::strerror(error);
            ok = false;
        }
    }
    sigprocmask(SIG_BLOCK, &all, nullptr);
    unlink(temporary.c_str()); // gone already after a rename
    temporary_held = 0;
    sigprocmask(SIG_SETMASK, &usual, nullptr);
    return ok;
}
