/*
 * Each input reaches the code under test as a file in one scratch folder per process, or as
 * standard input reopened on such a file. fuzz_start must run first: until then the folder's path
 * is empty and names would land in the root directory.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
std::string scratch;

void remove_scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during exit.
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}
} // namespace

void fuzz_start() {
    if (!scratch.empty()) return;
    // Memory-backed when there is such a folder: every input is written as a file.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = folder + "/vornal-fuzz-XXXXXX";
    char* path = pattern.data();
    if (mkdtemp(path) == nullptr) {
        std::perror("fuzz: scratch folder");
        std::abort();
    }
    scratch = path;
    std::atexit(remove_scratch);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

const char* fuzz_path(const char* name) {
    // One buffer serves every call, so a returned pointer holds only until the next call.
    static std::string path;
    path = scratch + "/" + name;
    return path.c_str();
}

void fuzz_write(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(fuzz_path(name), "wb");
    // Written as one item of size bytes, so a short write gives 0; an empty input skips fwrite,
    // which would return 0 too.
    if (file == nullptr || (size > 0 && std::fwrite(data, size, 1, file) != 1) ||
        std::fclose(file) != 0) {
        std::perror("fuzz: writing the input");
        std::abort();
    }
}

void fuzz_stdin(const uint8_t* data, size_t size) {
    fuzz_write("stdin", data, size);
    if (std::freopen(fuzz_path("stdin"), "r", stdin) == nullptr) {
        std::perror("fuzz: standard input");
        std::abort();
    }
}
