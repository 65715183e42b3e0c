// Where the recorder's library is: beside the program (a build tree), else in the installed
// library folder, found from the program's own place.
#include "monitor/record/video_library.h"

#include "clock/program_folder.h"

#include <cctype>
#include <cstring>
#include <dlfcn.h>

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

const video_file_functions* video_library(std::string& why) {
    static const video_file_functions* functions = nullptr;
    if (functions) return functions;
    std::string folder = host_program_folder();
    if (folder.empty()) folder = ".";
    std::string tried;
    for (const std::string& place :
         {folder + "/" + library_name, folder + "/" VORNAL_RECORDER_FROM_BIN "/" + library_name}) {
        void* library = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            tried = dlerror(); // the last place: where an installed program has it
            continue;
        }
        auto entry = reinterpret_cast<const video_file_functions* (*)()>(
            dlsym(library, "vornal_video_file_functions"));
        if (entry && (functions = entry())) return functions;
        tried = place + " is not the recorder's library";
        dlclose(library);
    }
    why = "the recorder's library " + std::string(library_name) + " cannot be loaded (" + tried + ")";
    return nullptr;
}
