// The delay of live input, from a frame's arrival to its place in a board block, measured on
// the board as vornal drives it: live_delay INPUT DIVISOR SECONDS powers the board on INPUT
// (a DSPBOARD_INPUT setting), runs the transform at 6.25 MHz / DIVISOR in real time for that
// long and prints the board's rate, the resampler's look ahead and the most delay seen after
// the first 2.5 s (while the stream learns its device's pattern), in ms, the blocks taken, and
// the resampler filter's group delay in the middle of the band (the signal's content comes
// that much later again), in ms, for a device faster than the board.
#include "board/board.h"
#include "host/input/live_resampler.h"
#include "host/input/live_stream.h"
#include "pc/bus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr uint16_t port = 0x300;

void load_image(const std::string& path) {
    std::vector<uint8_t> bytes(8192, 0);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 11 || line[0] != ':') continue;
        auto byte = [&](size_t i) { return uint8_t(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        unsigned count = byte(0), address = unsigned(byte(1)) << 8 | byte(2);
        if (byte(3) == 1) break;
        for (unsigned i = 0; i < count && address + i < bytes.size(); ++i) bytes[address + i] = byte(4 + i);
    }
    std::vector<uint16_t> words(4096);
    for (size_t k = 0; k < words.size(); ++k) words[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    inp(port + 7);
    far_write_words(make_far(0xD000, 0), words.data(), uint32_t(words.size()));
}

void program_timer(uint16_t divisor) {
    outp(port + 7, 0x34);
    outp(port + 4, uint8_t(divisor & 0xFF));
    outp(port + 4, uint8_t(divisor >> 8));
    outp(port + 7, 0xB4);
    outp(port + 6, uint8_t(divisor & 0xFF));
    outp(port + 6, uint8_t(divisor >> 8));
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: live_delay INPUT DIVISOR SECONDS\n");
        return 2;
    }
    board_power_on("port=300,window=d000,clock=25e6", argv[1], "realtime");
    load_image(std::string(VORNAL_FIRMWARE_DIR) + "/fft512.hex");
    program_timer(uint16_t(std::atoi(argv[2])));
    auto start = std::chrono::steady_clock::now();
    int blocks = 0;
    bool learning = true;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(std::atof(argv[3]))) {
        inp(port + 6);
        bool ready = false;
        for (int i = 0; i < 3000 && !ready; ++i) ready = inp(port) == 0x58;
        if (!ready) break;
        ++blocks;
        if (learning && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2500)) {
            live_delay_restart();
            learning = false;
        }
    }
    live_delay d = live_delay_now();
    board_power_off();
    double content_ms = d.rate > 0.0 ? live_resampler_group_delay(0.5) * 1e3 / d.rate : 0.0;
    std::printf("%.4f %.2f %.2f %d %.2f\n", d.rate, double(d.lookahead_ns) / 1e6,
                double(d.largest_ns) / 1e6, blocks, content_ms);
    return d.rate > 0.0 ? 0 : 1;
}
