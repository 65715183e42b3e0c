// Opening a sound file for reading. The audio library takes an .au header's data size as
// given, and one larger than the file (or above 2^31) leaves it no frames at all; the format's
// own word for "to the end of the file" is a size of all ones, which is what such a header is
// read with, through the library's virtual I/O. Every other file is opened as it stands.
#include "input/sound_file_open.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr sf_count_t size_field = 8; // the data size: bytes 8 to 11, big-endian

// The .au file read through the virtual I/O: its own bytes, the size field all ones.
struct au_view {
    int fd = -1;
    sf_count_t length = 0, at = 0;
    SNDFILE* file = nullptr;
};
au_view view; // one sound file is open at a time

sf_count_t view_length(void*) { return view.length; }

sf_count_t view_seek(sf_count_t offset, int whence, void*) {
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? view.at + offset
                                                                     : view.length + offset;
    if (to < 0) return -1;
    view.at = to;
    return to;
}

sf_count_t view_read(void* bytes, sf_count_t count, void*) {
    ssize_t got = pread(view.fd, bytes, size_t(count), off_t(view.at));
    if (got <= 0) return 0;
    for (sf_count_t i = 0; i < got; ++i)
        if (view.at + i >= size_field && view.at + i < size_field + 4)
            static_cast<uint8_t*>(bytes)[i] = 0xFF;
    view.at += got;
    return got;
}

sf_count_t view_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t view_tell(void*) { return view.at; }

uint32_t big_endian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Whether fd is an .au file whose header declares more than the file holds.
bool au_declares_more(int fd, sf_count_t length) {
    uint8_t header[12];
    if (pread(fd, header, sizeof header, 0) != ssize_t(sizeof header)) return false;
    if (std::memcmp(header, ".snd", 4) != 0) return false;
    uint32_t offset = big_endian(header + 4), size = big_endian(header + 8);
    return size != 0xFFFFFFFFu && sf_count_t(offset) + sf_count_t(size) > length;
}
} // namespace

SNDFILE* sound_file_open(int fd, SF_INFO* info) {
    struct stat st;
    if (view.file || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !au_declares_more(fd, sf_count_t(st.st_size)))
        return sf_open_fd(fd, SFM_READ, info, 1);
    static SF_VIRTUAL_IO io = {view_length, view_seek, view_read, view_write, view_tell};
    view = au_view{fd, sf_count_t(st.st_size), 0, nullptr};
    view.file = sf_open_virtual(&io, SFM_READ, info, nullptr);
    if (!view.file) {
        close(fd);
        view = au_view{};
    }
    return view.file;
}

void sound_file_close(SNDFILE* file) {
    if (!file) return;
    sf_close(file);
    if (file != view.file) return;
    close(view.fd);
    view = au_view{};
}
