// The layout of the board's processor program images, shared by the board's processor (which
// checks an image before it runs it) and the image generator in firmware/.
//
// Values are processor words. In the Intel-hex files each word is held high byte first; in the
// board's window, once loaded, each word is a PC word, low byte first.
#pragma once
#include <cstdint>

constexpr uint16_t image_words = 4096;          // the whole window, 8 KiB
constexpr uint16_t image_result_word = 512;     // words 512-767: the result block
constexpr uint16_t image_result_words = 256;
constexpr uint16_t image_fft_length = 512;

// Header, words 0-7.
constexpr uint16_t image_signature_word = 0;    // two words of signature
constexpr uint16_t image_signature_0 = 0x4453;  // 'D' 'S': a wrong byte order reads 5344h
constexpr uint16_t image_signature_1 = 0x5046;  // 'P' 'F'
constexpr uint16_t image_version_word = 2;
constexpr uint16_t image_version = 1;
constexpr uint16_t image_length_word = 3;       // FFT length: 512
constexpr uint16_t image_window_kind_word = 4;  // one of window_kind
constexpr uint16_t image_scale_word = 5;        // the word a full-scale sine centred on a line gives
constexpr uint16_t image_checksum_word = 6;     // makes the 16-bit sum of the image outside the
                                                // result block 0
constexpr uint16_t image_table_word = 7;        // first word of the Q15 window table
constexpr uint16_t image_header_words = 8;

// The window table: 512 Q15 coefficients (0 to 7FFFh), right after the result block.
constexpr uint16_t image_table_start = 768;

enum window_kind : uint16_t {
    window_rectangular = 0,
    window_hann = 1,
    window_hamming = 2,
    window_blackman = 3,
};

// The 16-bit sum of every image word outside the result block. A valid image sums to 0.
inline uint16_t image_sum(const uint16_t* words) {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < image_words; ++k)
        if (k < image_result_word || k >= image_result_word + image_result_words) sum += words[k];
    return uint16_t(sum);
}
