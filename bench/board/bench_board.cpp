// The board model in fast pace: whole spectra per second as a program sees them (status poll,
// stop, the 256-word copy out of the window, start), for a few inputs; and the parts alone.
#include <benchmark/benchmark.h>

#include "board/board.h"
#include "machine_parts.h"
#include "pc/bus.h"

#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr uint16_t port = test_board_port, segment = test_board_segment;

void load_image() {
    std::vector<uint8_t> bytes(8192, 0);
    std::ifstream in(std::string(VORNAL_FIRMWARE_DIR) + "/fft512.hex");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 11 || line[0] != ':') continue;
        auto byte = [&](size_t i) { return uint8_t(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16)); };
        unsigned count = byte(0), address = unsigned(byte(1)) << 8 | byte(2);
        if (byte(3) != 0) break;
        for (unsigned i = 0; i < count; ++i) bytes[address + i] = byte(4 + i);
    }
    std::vector<uint16_t> words(4096);
    for (size_t k = 0; k < 4096; ++k) words[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
    inp(port + 7);
    far_write_words(make_far(segment, 0), words.data(), 4096);
}

void start_board(const char* input) {
    assemble_machine({.board = true, .board_input = input});
    load_image();
    outp(port + 7, 0x34);
    outp(port + 4, 0xE2); // 1250: 5000 Hz
    outp(port + 4, 0x04);
    inp(port + 6);
    while (inp(port) != 0x58) {} // the first block plans the transform
}

void spectra(benchmark::State& state, const char* input) {
    start_board(input);
    uint16_t spectrum[256];
    for (auto _ : state) {
        inp(port + 6);
        while (inp(port) != 0x58) {}
        inp(port + 7);
        far_read_words(make_far(segment, 1024), spectrum, 256);
        benchmark::DoNotOptimize(spectrum);
    }
    state.SetItemsProcessed(state.iterations()); // spectra per second
    board_power_off();
}
BENCHMARK_CAPTURE(spectra, one_tone, "tone:1000:0.5");
BENCHMARK_CAPTURE(spectra, demonstration_mix, "demo");
BENCHMARK_CAPTURE(spectra, noise, "noise:0.5");

// The 256-word copy out of the window alone, through the bus.
void block_copy(benchmark::State& state) {
    start_board("tone:1000");
    uint16_t spectrum[256];
    for (auto _ : state) {
        far_read_words(make_far(segment, 1024), spectrum, 256);
        benchmark::DoNotOptimize(spectrum);
    }
    state.SetItemsProcessed(state.iterations());
    board_power_off();
}
BENCHMARK(block_copy);
} // namespace
