// The pictures the programs leave (PC_SNAPSHOTS), read back pixel by pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct png_picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB, row by row
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool read_png(const std::string& path, png_picture& picture);
