// Graphics screens as terminal pictures, through libchafa: Unicode block symbols in cells, or
// one kitty image (sixel images: terminal_sixel.h).
#pragma once
#include <cstdint>
#include <string>

#include "monitor/terminal/terminal_cells.h"

// Symbols: the picture (width x height pixels, 0x00RRGGBB) fitted into the cells of grid from
// (top, left), columns x rows of them. Only the cells whose pixels changed since
// the last call are worked out again, unless whole is set (a new size, a new screen).
void picture_into_cells(const uint32_t* rgb, int width, int height, cell_grid& grid, int top,
                        int left, int columns, int rows, bool whole);

// The symbols that picture_into_cells chooses from (quadrants until set otherwise).
enum class terminal_symbols { quadrants, sextants, blocks, ascii };
void picture_set_symbols(terminal_symbols set);

// Kitty: the picture (width x height pixels, rows stride pixels apart) as one image of
// columns x rows cells of cell_width x cell_height pixels, appended to out; it is drawn from
// the cursor's cell.
void picture_as_kitty(std::string& out, const uint32_t* rgb, int stride, int width, int height,
                      int columns, int rows, int cell_width, int cell_height);
