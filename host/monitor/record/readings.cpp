// The readings as text: the newest block's strongest line, and the PC's text as it holds it.
#include "monitor/record/readings.h"

#include "pc/console.h"
#include "pc/screen.h"

#include <cstdio>

namespace {
constexpr int block_words = 256;

struct readings_record {
    uint64_t blocks = 0;
    double rate = 0.0;
    block_peak peak;
};
readings_record readings;

// The PC's character set as text: its printable ASCII as it is, the rest as a blank (the
// line-drawing and accented characters have no one meaning for a reader).
char plain(int c) { return c >= 32 && c < 127 ? char(c) : ' '; }
} // namespace

block_peak readings_peak(const uint16_t* words, double rate) {
    block_peak p;
    for (int k = 1; k < block_words; ++k)
        if (p.line == 0 || words[k] > p.word) {
            p.line = k;
            p.word = words[k];
        }
    p.hz = p.line * rate / (2.0 * block_words);
    return p;
}

void readings_block(const uint16_t* words, double rate) {
    readings.peak = readings_peak(words, rate);
    readings.rate = rate;
    ++readings.blocks;
}

uint64_t readings_blocks() { return readings.blocks; }

std::string readings_line() {
    if (readings.blocks == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, "rate %.0f Hz, peak %.0f Hz (line %d) word %u",
                  readings.rate, readings.peak.hz, readings.peak.line,
                  unsigned(readings.peak.word));
    return text;
}

std::string readings_screen_text() {
    uint8_t mode = screen_mode();
    if (mode != 3 && mode != 6) return "";
    std::string text, row_text;
    for (int row = 0; row < screen_text_rows; ++row) {
        row_text.clear();
        for (int column = 0; column < screen_text_columns; ++column) {
            int c = mode == 3 ? (screen_text_cell(row, column) & 0xFF)
                              : console_graphics_character(row, column);
            row_text += plain(c);
        }
        size_t end = row_text.find_last_not_of(' ');
        row_text.resize(end == std::string::npos ? 0 : end + 1);
        if (row_text.empty()) continue;
        if (!text.empty()) text += '\n';
        text += row_text;
    }
    return text;
}
