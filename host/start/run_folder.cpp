#include "start/run_folder.h"

#include "clock/program_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VORNAL_DATA_FROM_BIN
#define VORNAL_DATA_FROM_BIN "../share/vornal"
#endif
#ifndef VORNAL_LOADER_FROM_BIN
#define VORNAL_LOADER_FROM_BIN "../libexec/vornal"
#endif

namespace {
bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that is there to be opened: a dangling link is not.
bool is_there(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string current_folder() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? here : "";
}

std::string absolute(const std::string& start, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return start + "/" + path;
}

// Settings that name files or folders are meant from the folder the user started in; the
// move into the run folder must not change what they name. This is the one place where that
// is done, before any setting is read.
void settings_made_absolute(const std::string& start) {
    for (const char* name : {"PC_SNAPSHOTS", "PC_RECORD", "DSPBOARD_SPECTRA"})
        if (const char* path = std::getenv(name); path && *path)
            setenv(name, absolute(start, path).c_str(), 1);
    if (const char* input = std::getenv("DSPBOARD_INPUT");
        input && std::strncmp(input, "file:", 5) == 0 && input[5])
        setenv("DSPBOARD_INPUT", std::string("file:").append(absolute(start, input + 5)).c_str(),
               1);
}

bool make_folders(const std::string& path, std::string& why) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode); // refused when opened
    if (!link && !is_folder(path)) {
        why = path + " is not a folder";
        return false;
    }
    return true;
}

// The run folder is trusted with the program's files and runs what they say: it must be the
// user's own folder, reached without a link, that nobody else can write into (as ssh asks of
// its files). An open descriptor of it is kept, so that what was checked is what is entered.
int open_own_folder(const std::string& path, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            why = path + " is a link: a run folder must be a folder of your own, not a link "
                         "that may lead to anyone's";
        else
            why = "cannot open " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    if (st.st_uid != geteuid()) {
        const passwd* owner = getpwuid(st.st_uid);
        why = path + " belongs to " +
              (owner ? std::string(owner->pw_name) : "user " + std::to_string(st.st_uid)) +
              ", not to you: another user's folder may hold anything";
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why = path + " is writable by others (mode " + mode + "): anyone could put files there";
    }
    if (!why.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

// A copy for the user to edit: written under a temporary name and renamed into place, so a
// failed copy leaves nothing half written.
bool copy_file(const std::string& from, const std::string& to, std::string& why) {
    if (access(from.c_str(), R_OK) != 0) {
        why = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    std::string temporary = to + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back(0);
    int out = mkstemp(name.data());
    if (out < 0) {
        why = "cannot write " + to + ": " + std::strerror(errno);
        return false;
    }
    close(out);
    mode_t mask = umask(0);
    umask(mask);
    std::error_code error;
    std::filesystem::copy_file(from, name.data(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error && chmod(name.data(), 0666 & ~mask) != 0)
        error = std::error_code(errno, std::generic_category());
    if (!error) std::filesystem::rename(name.data(), to, error);
    if (error) {
        unlink(name.data());
        why = "cannot write " + to + ": " + error.message();
        return false;
    }
    return true;
}

// Puts every file the program needs into the run folder, keeping what is there (a board.def
// the user edited, links to a newer installation). A link that leads nowhere is made again.
bool fill_run_folder(const std::string& folder, const std::string& data,
                     const std::string& loader, run_files files, bool& made, std::string& why) {
    for (size_t k = 0; k < files.count; ++k) {
        const run_file& f = files.files[k];
        std::string to = folder + "/" + f.name;
        if (is_there(to)) continue;
        std::string from = (f.in_data_folder ? data : loader) + "/" + f.name;
        if (!is_there(from)) {
            why = "the installed file " + from + " is missing";
            return false;
        }
        unlink(to.c_str()); // a dangling link
        if (f.own_copy) {
            if (!copy_file(from, to, why)) return false;
        } else if (symlink(from.c_str(), to.c_str()) != 0 && !(errno == EEXIST && is_there(to))) {
            // (A second program starting at the same moment may have made it first.)
            why = "cannot link " + to + ": " + std::strerror(errno);
            return false;
        }
        made = true;
    }
    return true;
}
} // namespace

std::string run_folder_data_folder() {
    std::string programs = host_program_folder();
    if (programs.empty()) return "";
    std::string data = programs + "/" VORNAL_DATA_FROM_BIN;
    char resolved[PATH_MAX];
    if (!realpath(data.c_str(), resolved) || !is_folder(resolved)) return "";
    return resolved;
}

// Installed, the loader lies apart from the programs on the PATH (PREFIX/libexec/vornal);
// in a build tree it is beside them.
std::string run_folder_loader_folder() {
    std::string programs = host_program_folder();
    if (programs.empty() || run_folder_data_folder().empty()) return programs;
    std::string installed = programs + "/" VORNAL_LOADER_FROM_BIN;
    char resolved[PATH_MAX];
    return realpath(installed.c_str(), resolved) ? resolved : installed;
}

const char* machine_loader_path() {
    static const std::string path = [] {
        std::string folder = run_folder_loader_folder();
        return folder.empty() ? std::string() : folder + "/intel";
    }();
    return path.c_str();
}

std::string run_folder_path() {
    // The XDG rule: a relative XDG_STATE_HOME is ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/vornal";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return "";
    return std::string(home) + "/.local/state/vornal";
}

void run_folder_enter(const char* name, run_files files) {
    if (files.count == 0) return;
    std::string data = run_folder_data_folder();
    if (data.empty()) return; // not installed: the files are wherever the user keeps them
    std::string missing;
    for (size_t k = 0; k < files.count; ++k)
        if (files.files[k].decides && !is_there(files.files[k].name)) {
            missing = files.files[k].name;
            break;
        }
    if (missing.empty()) return;

    std::string folder = run_folder_path(), why;
    bool made = false;
    int own = -1;
    if (folder.empty())
        why = "no home folder is known (HOME)";
    else if (make_folders(folder, why) && (own = open_own_folder(folder, why)) >= 0)
        fill_run_folder(folder, data, run_folder_loader_folder(), files, made, why);
    std::string start = current_folder();
    if (why.empty() && start.empty()) why = "the current folder has no name";
    if (why.empty()) settings_made_absolute(start);
    if (why.empty() && fchdir(own) != 0)
        why = "cannot enter " + folder + ": " + std::strerror(errno);
    if (own >= 0) close(own);
    if (!why.empty()) {
        std::fprintf(stderr,
                     "%s: %s is not in this folder, and the run folder cannot be used: %s\n", name,
                     missing.c_str(), why.c_str());
        // Nothing here could run without the file: the refusal is the whole message.
        std::exit(2);
    }
    std::fprintf(stderr, "%s: %s is not in this folder: running in %s%s%s\n", name, missing.c_str(),
                 folder.c_str(), made ? ", made from " : "", made ? data.c_str() : "");
}

