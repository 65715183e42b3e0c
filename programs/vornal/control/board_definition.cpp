#include "control/board_definition.h"

#include "abort_program.h"
#include "analyser_state.h"
#include "control/bounded_file.h"
#include "control/console.h"
#include "control/number_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace {
const char* const definition_file = "board.def";
// Three short lines; anything far longer is not a board definition (and a read of it would
// take its time before its first line ended).
constexpr long longest_definition = 65536;

// A line that holds no number is refused: the window and the ports would otherwise be used
// at whatever the field held before.
uint16_t definition_hex(const char* line, int line_number) {
    int64_t value;
    if (leading_hex(line, &value) == 0)
        abort_program("no number in line %d of file: %s", line_number, definition_file);
    if (value > 0xFFFF || value < -0xFFFF)
        abort_program("number too large in line %d of file: %s", line_number,
                      definition_file);
    return static_cast<uint16_t>(value); // a minus sign gives the two's complement
}

double definition_real(const char* line, int line_number) {
    while (*line == ' ' || *line == '\t') line++;
    double value;
    if (leading_real(line, &value) == 0)
        abort_program("no number in line %d of file: %s", line_number, definition_file);
    return value;
}
} // namespace

// One line of the file: what the buffer holds of it, the rest skipped up to its end. The rest
// of a long line is text after its number, so every line read is a line of the file and the
// messages name the lines as an editor counts them.
void read_definition_line(std::FILE* file, char* buffer, int size, const char* name) {
    if (std::fgets(buffer, size, file) == nullptr || std::ferror(file))
        abort_program("error reading file: %s", name);
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') return;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {}
    if (std::ferror(file)) abort_program("error reading file: %s", name);
}

void read_board_definition() {
    bounded_file opened = open_bounded(definition_file, longest_definition);
    std::FILE* file = opened.file;
    if (file == nullptr && opened.refusal)
        abort_program("error reading file: %s (%s)", definition_file, opened.refusal);
    if (file == nullptr && opened.error != ENOENT && opened.error != ENOTDIR)
        abort_program("cannot open board def file: %s (%s)", definition_file,
                      std::strerror(opened.error));
    if (file == nullptr) {
        // The message as it always was, and on a line of its own where the program belongs.
        std::error_code ignored;
        std::string here = std::filesystem::current_path(ignored).string();
        abort_program("cannot find board def file: %s\nrun vornal in a folder holding %s and "
                      "fft512.hex (the current folder is %s)",
                      definition_file, definition_file, here.c_str());
    }
    read_board_definition_from(file);
    std::fclose(file);
}

void read_board_definition_from(std::FILE* file) {
    char line[80];
    read_definition_line(file, line, sizeof line, definition_file);
    analyser_state.membase = definition_hex(line, 1);
    read_definition_line(file, line, sizeof line, definition_file);
    analyser_state.iobase = definition_hex(line, 2);
    read_definition_line(file, line, sizeof line, definition_file);
    analyser_state.clock = definition_real(line, 3);

    if (analyser_state.membase != 0xD000 && analyser_state.membase != 0xA000)
        console_print("\nwarning membase not a000 or d000\n");
    if (analyser_state.clock != 20000000.0 && analyser_state.clock != 25000000.0)
        console_print("\nclock not 20.0e6 or 25.0e6\n");
    console_print("\nmembase is %x", analyser_state.membase);
    console_print("\n iobase is %x", analyser_state.iobase);
    console_print("\n clock is %.1f Hz", analyser_state.clock);
    console_print("\n");
}
