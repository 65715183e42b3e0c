// Writes the board's two program images as Intel hex into the folder given:
//   fft512.hex  Hann window      (vornal's bar graph: the usual choice for a live analyser)
//   ffthy       Blackman window  (avgspec's normalised display: side lobes 58 dB down instead
//                                 of 31 dB keep a strong reference tone's leakage off the
//                                 lines the normalisation lifts)
// Both give 16384 for a full-scale sine centred on a line. Each image holds the header and
// the Q15 window table; every other word is 0 and is not written (a loader zero-fills).
// Processor words are written high byte first; records carry at most 32 data bytes.
#include "board/program_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double pi = 3.14159265358979323846;

std::vector<uint16_t> make_image(window_kind kind) {
    std::vector<uint16_t> w(image_words, 0);
    w[image_signature_word] = image_signature_0;
    w[image_signature_word + 1] = image_signature_1;
    w[image_version_word] = image_version;
    w[image_length_word] = image_fft_length;
    w[image_window_kind_word] = kind;
    w[image_scale_word] = 16384;
    w[image_table_word] = image_table_start;
    for (int n = 0; n < image_fft_length; ++n) {
        double x = 2.0 * pi * n / image_fft_length; // periodic windows, as for transforms
        double v = kind == window_hann       ? 0.5 - 0.5 * std::cos(x)
                   : kind == window_blackman ? 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x)
                   : kind == window_hamming  ? 0.54 - 0.46 * std::cos(x)
                                             : 1.0;
        long q = std::lround(v * 32768.0);
        w[image_table_start + n] = uint16_t(q > 32767 ? 32767 : q < 0 ? 0 : q);
    }
    w[image_checksum_word] = uint16_t(0x10000 - image_sum(w.data()));
    return w;
}

void record(FILE* f, uint16_t address, uint8_t type, const uint8_t* data, int count) {
    unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF) + type;
    std::fprintf(f, ":%02X%04X%02X", count, address, type);
    for (int i = 0; i < count; ++i) {
        std::fprintf(f, "%02X", data[i]);
        sum += data[i];
    }
    std::fprintf(f, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
}

bool write_hex(const std::string& path, const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(2 * words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        bytes[2 * k] = uint8_t(words[k] >> 8); // high byte first, as the processor holds it
        bytes[2 * k + 1] = uint8_t(words[k] & 0xFF);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    auto emit = [&](uint32_t first_word, uint32_t count) {
        for (uint32_t at = 2 * first_word; at < 2 * (first_word + count); at += 32) {
            int n = int(std::min<uint32_t>(32, 2 * (first_word + count) - at));
            record(f, uint16_t(at), 0, &bytes[at], n);
        }
    };
    emit(0, image_header_words);
    emit(image_table_start, image_fft_length);
    record(f, 0, 1, nullptr, 0);
    return std::fclose(f) == 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!write_hex(folder + "/fft512.hex", make_image(window_hann)) ||
        !write_hex(folder + "/ffthy", make_image(window_blackman))) {
        std::fprintf(stderr, "make_images: cannot write the images into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
