// Whole-screen and palette files (.scr, 112016 bytes): the 16 palette bytes, then the display
// planes in the order 0, 2, 1, 3, each 350 lines of 80 bytes from the top line down.
//
// The loaders append ".scr" to the name they are given; the saver uses its name unchanged.
// A save writes a temporary file beside the target and renames it over the old file only once
// every byte is on disk, so a failed save leaves the old file as it was. In a folder that
// cannot be written, a file that can is rewritten in place, and a failed save there leaves it
// incomplete.
#include "ega/screen_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ega/ega_hw.h"
#include "ega/ega_ports.h"

namespace {

constexpr size_t palette_bytes = 16;
constexpr size_t longest_name = 58; // leaves room for ".scr" and the NUL in 64 bytes
constexpr int plane_order[4] = {0, 2, 1, 3};

uint8_t* plane_buffer[4];

// Opens name + ".scr" for reading, or ends the program when the name is too long.
FILE* open_scr(const char* name, const char* caller) {
    if (strlen(name) > longest_name) graphics_fatal("%s pathname too long", caller);
    char path[64];
    snprintf(path, sizeof path, "%s.scr", name);
    return fopen(path, "rb");
}

void set_palette_from(const uint8_t* bytes) {
    for (int i = 0; i < 16; ++i) set_palette(int16_t(i), int16_t(bytes[i] & 0x3F));
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads one plane through Read Map Select into memory and writes it to the file.
bool write_plane(int fd, int plane) {
    static uint8_t bytes[plane_bytes];
    write_graphics_reg(gc_read_map_select, int16_t(plane));
    far_addr screen = linear_to_far(0xA0000);
    for (uint16_t i = 0; i < plane_bytes; ++i) bytes[i] = far_peek(far_add(screen, i));
    return write_all(fd, bytes, plane_bytes);
}

// Permission bits a newly created file gets (read and write, less the umask).
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

void graphics_fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
    exit(0x7FFF);
}

int16_t read_pallete_file(const char* name) {
    FILE* file = open_scr(name, "read_pallete_file");
    if (file == nullptr) return 0;
    uint8_t palette[palette_bytes];
    size_t got = fread(palette, palette_bytes, 1, file);
    fclose(file);
    if (got != 1) return 0;
    set_palette_from(palette);
    return 1;
}

int16_t read_screen_file(const char* name) {
    FILE* file = open_scr(name, "read_screen_file");
    if (file == nullptr) return 0;
    uint8_t palette[palette_bytes];
    if (fread(palette, palette_bytes, 1, file) != 1 || (palette[0] & 0x80)) {
        fclose(file);
        return 0;
    }
    set_palette_from(palette);
    alloc_plane_buffers();
    for (int plane : plane_order) {
        if (fread(plane_buffer[plane], plane_bytes, 1, file) != 1) {
            fclose(file);
            free_plane_buffers();
            return 0; // the new palette stays set; display memory is unchanged
        }
    }
    fclose(file);
    planes_to_screen();
    free_plane_buffers();
    return 1;
}

int16_t save_screen_file(const char* path) {
    // A short temporary name beside the target, so any name the folder allows can be saved.
    std::string name = path;
    size_t slash = name.rfind('/');
    std::string temporary = (slash == std::string::npos ? "" : name.substr(0, slash + 1)) +
                            ".scr-XXXXXX";
    int fd = mkstemp(temporary.data());
    bool in_place = false;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // The folder cannot be written: the file itself is rewritten where it stands, as a
        // save always did, and a failure part way leaves it incomplete.
        in_place = true;
        fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) return 0;
    // Beyond a file size limit a write must fail (EFBIG) like one on a full disk, not end the
    // program with SIGXFSZ and leave the temporary file behind.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    bool written = (in_place || fchmod(fd, new_file_mode()) == 0) &&
                   write_all(fd, palette_shadow, palette_bytes);
    for (int i = 0; written && i < 4; ++i) written = write_plane(fd, plane_order[i]);
    sigaction(SIGXFSZ, &previous, nullptr);
    // Reads of display memory must return plane 0 again, as the column runs expect.
    write_graphics_reg(gc_read_map_select, 0);
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (in_place) return written ? 1 : 0;
    if (!written || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

void alloc_plane_buffers() {
    for (uint8_t*& buffer : plane_buffer) {
        buffer = static_cast<uint8_t*>(malloc(plane_bytes));
        if (buffer == nullptr) graphics_fatal("dynamische storage overflow");
    }
}

void free_plane_buffers() {
    for (uint8_t*& buffer : plane_buffer) {
        free(buffer);
        buffer = nullptr;
    }
}

void planes_to_screen() {
    far_addr screen = linear_to_far(0xA0000);
    for (uint16_t i = 0; i < plane_bytes; ++i)
        write_screen_byte(plane_buffer[0][i], plane_buffer[1][i], plane_buffer[2][i],
                          plane_buffer[3][i], far_add(screen, i));
}

void write_screen_byte(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, far_addr address) {
    graphics_out(gc_data_rotate, 0);
    graphics_out(gc_enable_set_reset, 0x0F);
    for (uint8_t m = 0x80; m != 0; m = uint8_t(m >> 1)) {
        uint8_t colour = uint8_t((b0 & m ? 1 : 0) | (b1 & m ? 2 : 0) | (b2 & m ? 4 : 0) |
                                 (b3 & m ? 8 : 0));
        graphics_out(gc_set_reset, colour);
        graphics_out(gc_bit_mask, m);
        far_poke(address, uint8_t(far_peek(address) + 1)); // the read loads the latches
    }
    graphics_out(gc_set_reset, 0);
    graphics_out(gc_enable_set_reset, 0);
    graphics_out(gc_bit_mask, 0xFF);
}
