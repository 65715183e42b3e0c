// Sixel images in a fixed palette: the screen's own colours, each pixel exactly one of them,
// no dithering and no colours mixed by scaling.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The screen's colours and, for each pixel of the picture as the terminal shows it (scaled to
// the pixels of its cells), the colour's number.
struct sixel_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> indices; // row by row
    std::vector<uint32_t> palette; // 0x00RRGGBB, at most 256
};

// The picture (width x height pixels, 0x00RRGGBB) scaled to out_width x out_height pixels:
// each pixel the brightest of the screen pixels it covers (at least the one under it), so
// that a one-pixel line survives any shrinking. The palette keeps the numbers it has (a
// colour keeps its number from frame to frame) and takes new colours after them; beyond 256
// a colour takes the nearest of those.
void sixel_scale(const uint32_t* rgb, int width, int height, int out_width, int out_height,
                 sixel_picture& picture);
// Appends one sixel image of the pixels from (x0, y0), width x height of them; the colours
// it uses are defined in it.
void sixel_image(std::string& out, const sixel_picture& picture, int x0, int y0, int width,
                 int height);
