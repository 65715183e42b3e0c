// Where the recorder's library is: beside the program (a build tree), else in the installed
// library folder, found from the program's own place.
//
// The file is checked before it is loaded: a shared object of this machine, as long as its own
// headers and the segments they map say. A file cut short would be mapped past its end, and the
// first touch of the missing part would end the program with SIGBUS; it is refused instead, as
// is anything else. The checked file itself is loaded (through its open descriptor), not
// whatever the path names by then.
#include "monitor/record/video_library.h"

#include "clock/program_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VORNAL_RECORDER_FROM_BIN
#define VORNAL_RECORDER_FROM_BIN "../lib/vornal"
#endif

namespace {
constexpr const char* library_name = "vornal-recorder.so";
} // namespace

bool video_kind_of(const std::string& path, video_kind& kind) {
    auto ends = [&](const char* e) {
        size_t n = std::strlen(e);
        if (path.size() <= n) return false;
        std::string tail = path.substr(path.size() - n);
        for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
        return tail == e;
    };
    if (ends(".mp4")) kind = video_kind::mp4;
    else if (ends(".mkv")) kind = video_kind::mkv;
    else return false;
    return true;
}

// The program's own ELF header, as the linker places it: its machine is the one to load for.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {
#if __SIZEOF_POINTER__ == 8
constexpr unsigned char own_class = ELFCLASS64;
#else
constexpr unsigned char own_class = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char own_order = ELFDATA2LSB;
#else
constexpr unsigned char own_order = ELFDATA2MSB;
#endif

bool read_at(int fd, void* into, size_t size, off_t at) {
    return pread(fd, into, size, at) == ssize_t(size);
}

// "" when the open file is a shared object for this machine that holds all its headers say.
std::string library_fault(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a file";
    uint64_t size = uint64_t(st.st_size);
    if (size == 0) return "an empty file";
    ElfW(Ehdr) h{};
    if (!read_at(fd, &h, size_t(std::min<uint64_t>(size, sizeof h)), 0)) return std::strerror(errno);
    if (size < SELFMAG || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "not a shared object";
    if (size < sizeof h) return "too short for its own headers (cut short?)";
    if (h.e_ident[EI_CLASS] != own_class || h.e_ident[EI_DATA] != own_order ||
        h.e_type != ET_DYN || h.e_machine != __ehdr_start.e_machine)
        return "not a shared object for this machine";
    auto within = [&](uint64_t at, uint64_t count, uint64_t each) {
        return each == 0 || count == 0 || (at <= size && count <= (size - at) / each);
    };
    if (h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0)
        return "not a shared object (no program headers)";
    if (!within(h.e_phoff, h.e_phnum, h.e_phentsize) ||
        !within(h.e_shoff, h.e_shnum, h.e_shentsize))
        return "too short for its own headers (cut short?)";
    std::vector<ElfW(Phdr)> segments(h.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), off_t(h.e_phoff)))
        return "too short for its own headers (cut short?)";
    for (const ElfW(Phdr)& p : segments)
        if (p.p_type == PT_LOAD && !within(p.p_offset, p.p_filesz, 1))
            return "too short for the parts its headers map (cut short?)";
    return "";
}
} // namespace

const video_file_functions* video_library(std::string& why) {
    static const video_file_functions* functions = nullptr;
    if (functions) return functions;
    std::string folder = host_program_folder();
    if (folder.empty()) folder = ".";
    std::string tried;
    for (const std::string& place :
         {folder + "/" + library_name, folder + "/" VORNAL_RECORDER_FROM_BIN "/" + library_name}) {
        if (!tried.empty()) tried += "; ";
        tried += place + ": ";
        int fd = open(place.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            tried += std::strerror(errno);
            continue;
        }
        std::string fault = library_fault(fd);
        if (!fault.empty()) {
            close(fd);
            tried += fault;
            continue;
        }
        std::string checked = "/proc/self/fd/" + std::to_string(fd);
        void* library = dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
        close(fd); // the mapping stays
        if (!library) {
            const char* error = dlerror();
            // The loader names the descriptor's path; the place is named already.
            std::string text = error ? error : "cannot be loaded";
            if (size_t at = text.find(checked + ": "); at != std::string::npos)
                text.erase(at, checked.size() + 2);
            tried += text;
            continue;
        }
        auto entry = reinterpret_cast<const video_file_functions* (*)()>(
            dlsym(library, "vornal_video_file_functions"));
        if (entry && (functions = entry())) return functions;
        tried += "not the recorder's library";
        dlclose(library);
    }
    why = "the recorder's library " + std::string(library_name) + " cannot be loaded (" + tried + ")";
    return nullptr;
}
