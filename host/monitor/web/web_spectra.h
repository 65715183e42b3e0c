// The spectra stream's blocks: the machine's thread puts each finished block into a ring of
// the newest ones, and the server's thread writes them out as JSON lines, one per block:
//   {"block": N, "time": SECONDS, "rate": HZ, "words": [256 integers],
//    "peak": {"line": K, "hz": F, "word": W}}
// with "skipped": N after "block" when N blocks before this one were lost to a slow reader.
// "time" and "rate" are written as the spectra file writes them, to the microsecond and the
// microhertz.
#pragma once
#include <cstdint>
#include <string>

// ---- The machine's thread: a finished block (never waits longer than a copy).
void spectra_ring_put(const uint16_t* words, double board_time_s, double rate);

// ---- The server's thread.
// The number of the newest block (0 before any); the first block is 1.
uint64_t spectra_ring_newest();
// The line of block `next` (or of the oldest still kept, with what was skipped), and next
// moved past it; false when block `next` has not come yet.
bool spectra_ring_line(uint64_t& next, std::string& line);
void spectra_ring_reset();
