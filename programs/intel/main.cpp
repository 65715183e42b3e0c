// intel: puts a processor program from an Intel-hex file into the DSP board.
//
//   intel FILE SEGMENT PORT FLAG
//
// SEGMENT is the board's window segment and PORT its port base, both in hexadecimal; FLAG "0"
// leaves the board stopped after loading, anything else starts it. The board is stopped, the
// file read and checked whole, every processor word (high byte first in the file) turned into
// PC byte order, and the 4096 words written into the window. On any fault the window is left
// as it was and the exit status is 1 (2 for a wrong command line).
#include "hex_image.h"
#include "pc/bus.h"
#include "machine.h"
#include "machine_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Reads of these ports above the base are the board's strobes.
constexpr uint16_t start_strobe_port = 6; // the processor runs its program
constexpr uint16_t stop_strobe_port = 7;  // the processor stops; the window is the PC's

bool parse_hex16(const char* text, uint16_t& value) {
    if (!*text || std::strlen(text) > 4) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (*end || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    value = uint16_t(v);
    return true;
}

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "intel: %s\nusage: intel FILE SEGMENT PORT FLAG   (segment and port in hex;"
                         " flag 0 leaves the board stopped)\n", why);
    std::exit(2);
}

const char* const help_text =
    "usage: intel FILE SEGMENT PORT FLAG\n"
    "       intel -h | --help | -V | --version\n"
    "\n"
    "The loader: puts the processor program of the Intel-hex FILE into the DSP board\n"
    "whose memory window is at SEGMENT and whose ports start at PORT (both\n"
    "hexadecimal), and starts it unless FLAG is 0. avgspec starts the intel\n"
    "installed with it as intel ffthy d000 300 0. Any fault leaves the board's\n"
    "memory as it was, exit status 1; a wrong command line exits 2.\n";
} // namespace

int main(int argc, char** argv) {
    machine_arguments("intel", argc, argv, help_text, program_command_line::loader);
    // The loader has no screen of its own: its parent's window stays the only one. Nor does
    // it read answers, so a parent's window console (the desktop entries') is not its own.
    setenv("PC_DISPLAY", "none", 1);
    setenv("PC_CONSOLE", "stdio", 1);
    machine_start("intel");
    if (argc != 5) usage("wrong number of arguments");
    uint16_t segment, port;
    if (!parse_hex16(argv[2], segment)) usage("the window segment is not a hexadecimal number");
    if (!parse_hex16(argv[3], port)) usage("the port base is not a hexadecimal number");
    bool start = std::strcmp(argv[4], "0") != 0;

    inp(uint16_t(port + stop_strobe_port));
    static uint8_t image[hex_image_bytes];
    std::string fault = read_hex_image(argv[1], image);
    if (!fault.empty()) {
        std::fprintf(stderr, "intel: %s: %s\n", argv[1], fault.c_str());
        return 1;
    }
    static uint16_t words[hex_image_bytes / 2];
    for (uint32_t k = 0; k < hex_image_bytes / 2; ++k)
        words[k] = uint16_t(image[2 * k] << 8 | image[2 * k + 1]);
    far_write_words(make_far(segment, 0), words, hex_image_bytes / 2);
    if (start) inp(uint16_t(port + start_strobe_port));
    return 0;
}
