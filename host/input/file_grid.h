// A sound file's samples as the board's converter takes them: resampled to the board's rate on
// one uniform grid counted from power-on, the file repeating from its start at its end.
#pragma once
#include <cstdint>

// The file to resample: its rate, and its mono frames (0 <= at < length()) with its length in
// frames, which may shrink while it is read (a file that ends sooner than its header said).
// A file that does not repeat (played once) is silent after its end.
void file_grid_open(double file_rate, float (*frame)(int64_t at), int64_t (*length)(),
                    bool repeats = true);
void file_grid_close();
// n samples at rate from input time t (seconds since power-on) on: sample k of the grid lies at
// time k / rate, and the block begins at the first one at or after t.
void file_grid_read(double rate, double t, float* out, int n);
