/*
 * Drives the board through its ports and memory window, so that tests can load an image, take
 * spectra and read them. The tests call power first, then load an image and program the timer. A
 * read of test_port + 6 then asks for a block, and poll_ready must return true before result_word
 * or peak_line is used.
 */
#include "board_support.h"

#include "board/board.h"
#include "pc/bus.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

void power(const char* input, const char* pace) {
    assemble_machine({.board = true, .board_input = input, .board_pace = pace});
}

std::vector<uint16_t> read_image(const std::string& path) {
    std::vector<uint8_t> bytes(8192, 0);
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':') continue;
        auto byte = [&](size_t i) { return uint8_t(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        // For ":02001000ABCD" plus its checksum, count is 2 and address 0x0010, so words[8]
        // becomes 0xABCD. Bytes that no record covers stay zero.
        unsigned count = byte(0), address = unsigned(byte(1)) << 8 | byte(2), type = byte(3);
        if (type == 1) break;
        for (unsigned i = 0; i < count; ++i) bytes[address + i] = byte(4 + i);
    }
    std::vector<uint16_t> words(4096);
    for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    return words;
}

std::vector<uint8_t> window_bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> window(2 * words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        window[2 * k] = uint8_t(words[k] & 0xFF);
        window[2 * k + 1] = uint8_t(words[k] >> 8);
    }
    return window;
}

void put_image(const std::vector<uint16_t>& words) {
    inp(test_port + 7);
    far_write_words(make_far(test_segment, 0), words.data(), uint32_t(words.size()));
}

void program_timer(uint16_t divisor) {
    outp(test_port + 7, 0x34);
    // The low byte goes first: 1250 (0x04E2, 5000 Hz) is sent as E2, then 04.
    outp(test_port + 4, uint8_t(divisor & 0xFF));
    outp(test_port + 4, uint8_t(divisor >> 8));
    outp(test_port + 7, 0xB4);
    outp(test_port + 6, uint8_t(divisor & 0xFF));
    outp(test_port + 6, uint8_t(divisor >> 8));
}

bool poll_ready(int polls) {
    for (int i = 0; i < polls; ++i)
        if (inp(test_port) == 0x58) return true;
    return false;
}

uint16_t result_word(int k) {
    uint16_t w;
    far_read_words(make_far(test_segment, uint16_t(1024 + 2 * k)), &w, 1);
    return w;
}

int peak_line() {
    int best = 0;
    // The strict comparison keeps the lowest line on a tie, and gives 0 for an all-zero spectrum.
    for (int k = 1; k < 256; ++k)
        if (result_word(k) > result_word(best)) best = k;
    return best;
}
