// The generated program images, checked with srecord's srec_cat, not with the project's code.
#include "board/program_image.h"
#include "board_support.h"
#include "program_run.h"
#include "run_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Returns the shell's status, 0 for success; the command's error output is dropped.
int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Decodes the image to flat bytes. The fill writes zero into each gap up to 0x2000, so an image
// within that range always gives 8192 bytes, and byte offsets equal addresses.
std::vector<uint8_t> srec_binary(const std::string& hex, const std::string& folder) {
    std::string bin = folder + "/image.bin";
    EXPECT_EQ(run("srec_cat '" + hex + "' -intel -fill 0x00 0x0000 0x2000 -o '" + bin + "' -binary"), 0);
    std::ifstream in(bin, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint16_t word(const std::vector<uint8_t>& b, int k) { return uint16_t(b[2 * k] << 8 | b[2 * k + 1]); }
} // namespace

TEST(Firmware, ImagesAreSoundIntelHexWithTheirHeaderAndWindow) {
    scratch_folder scratch;
    const std::string& folder = scratch.path();
    struct image_case {
        const char* name;
        uint16_t kind;
        double middle, quarter; // window values at n = 256 and n = 128
    };
    // With 512 points, n = 128 is a quarter turn: Hann gives 0.5 - 0.5 * 0 = 0.5, Blackman 0.42 -
    // 0 - 0.08 = 0.34.
    const image_case cases[] = {{"fft512.hex", window_hann, 1.0, 0.5},
                                {"ffthy", window_blackman, 1.0, 0.34}};
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hex = generated_image(c.name);
        std::vector<uint8_t> b = srec_binary(hex, folder);
        // Fatal on a mismatch, because word() indexes without a bounds check.
        ASSERT_EQ(b.size(), 8192u);
        EXPECT_EQ(word(b, 0), image_signature_0); // high byte first in the file
        EXPECT_EQ(word(b, 1), image_signature_1);
        EXPECT_EQ(word(b, 2), image_version);
        EXPECT_EQ(word(b, 3), 512);
        EXPECT_EQ(word(b, 4), c.kind);
        EXPECT_EQ(word(b, 5), 16384);
        EXPECT_EQ(word(b, 7), 768);
        uint32_t sum = 0;
        // The words outside the result block must sum to 0 modulo 65536. The block itself, words
        // 512 to 767, is where result_word reads spectra, and is checked separately to be zero.
        for (int k = 0; k < 4096; ++k)
            if (k < 512 || k >= 768) sum += word(b, k);
        EXPECT_EQ(sum & 0xFFFF, 0u);
        for (int k = 512; k < 768; ++k) ASSERT_EQ(word(b, k), 0) << "result block " << k;
        EXPECT_EQ(word(b, 768), 0);
        // Window values are scaled by 32768 and start at word 768, so 0.5 is stored as 16384; the
        // tolerance allows about three steps.
        EXPECT_NEAR(word(b, 768 + 256) / 32768.0, c.middle, 1e-4);
        EXPECT_NEAR(word(b, 768 + 128) / 32768.0, c.quarter, 1e-4);
        // Records of at most 32 data bytes, the end record last.
        std::ifstream in(hex);
        std::string line, last;
        while (std::getline(in, line)) {
            ASSERT_EQ(line[0], ':');
            EXPECT_LE(std::stoul(line.substr(1, 2), nullptr, 16), 32u) << line;
            last = line;
        }
        EXPECT_EQ(last, ":00000001FF");
    }
    // srec_cat does refuse a spoiled copy, so the checks above mean something.
    std::string text = read_file(generated_image("fft512.hex"));
    // Index 12 is the low digit of the first record's second data byte, after the colon, count,
    // address and type. Either branch changes it, so the record no longer matches its checksum.
    text[12] = text[12] == '0' ? '1' : '0';
    write_file(folder + "/spoiled.hex", text);
    EXPECT_NE(run("srec_cat '" + folder + "/spoiled.hex' -intel -o /dev/null -binary"), 0);
}
