// The newest blocks, kept for the readers of the spectra stream: a reader that falls more
// than the ring behind is told how many it lost and goes on from the oldest kept.
#include "monitor/web/web_spectra.h"

#include "monitor/record/readings.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
constexpr int block_words = 256;
constexpr uint64_t ring_blocks = 256; // over 3 s at 40 kHz

struct kept_block {
    uint64_t number = 0;
    double time_s = 0.0, rate = 0.0;
    uint16_t words[block_words] = {};
};

struct ring_record {
    std::mutex lock;
    kept_block blocks[ring_blocks];
    // The number of the last block put, 0 while there is none. Readers judge by it alone which
    // slots hold a block they may take.
    uint64_t newest = 0;
};
ring_record ring;
} // namespace

void spectra_ring_put(const uint16_t* words, double board_time_s, double rate) {
    std::lock_guard<std::mutex> hold(ring.lock);
    uint64_t number = ring.newest + 1;
    // Block N goes into slot N % 256, so block 257 overwrites block 1 and no write index is
    // needed.
    kept_block& b = ring.blocks[number % ring_blocks];
    b.number = number;
    b.time_s = board_time_s;
    b.rate = rate;
    std::memcpy(b.words, words, sizeof b.words);
    ring.newest = number;
}

uint64_t spectra_ring_newest() {
    std::lock_guard<std::mutex> hold(ring.lock);
    return ring.newest;
}

// Copies the block out under the lock and formats the copy after releasing it, so a put never
// waits for the text to be made.
bool spectra_ring_line(uint64_t& next, std::string& line) {
    kept_block b;
    uint64_t skipped = 0;
    {
        std::lock_guard<std::mutex> hold(ring.lock);
        if (next == 0) next = 1;
        if (next > ring.newest) return false;
        // With newest at 300 the oldest kept is 45; a reader asking for 40 is moved to 45 with 5
        // skipped.
        uint64_t oldest = ring.newest >= ring_blocks ? ring.newest - ring_blocks + 1 : 1;
        if (next < oldest) {
            skipped = oldest - next;
            next = oldest;
        }
        b = ring.blocks[next % ring_blocks];
    }
    ++next;
    char text[160];
    int n = std::snprintf(text, sizeof text, "{\"block\": %llu, ", (unsigned long long)b.number);
    // Replaces what the caller's string held; the later pieces are appended to it.
    line.assign(text, size_t(n));
    if (skipped) {
        n = std::snprintf(text, sizeof text, "\"skipped\": %llu, ", (unsigned long long)skipped);
        line.append(text, size_t(n));
    }
    n = std::snprintf(text, sizeof text, "\"time\": %.6f, \"rate\": %.6f, \"words\": [",
                      b.time_s, b.rate);
    line.append(text, size_t(n));
    for (int k = 0; k < block_words; ++k) {
        n = std::snprintf(text, sizeof text, k ? ", %u" : "%u", unsigned(b.words[k]));
        line.append(text, size_t(n));
    }
    block_peak p = readings_peak(b.words, b.rate);
    n = std::snprintf(text, sizeof text,
                      "], \"peak\": {\"line\": %d, \"hz\": %.3f, \"word\": %u}}", p.line, p.hz,
                      unsigned(p.word));
    line.append(text, size_t(n));
    return true;
}

// The slots keep their old words, but with newest at 0 no reader reaches them before a put has
// overwritten them. Numbering starts again at 1.
void spectra_ring_reset() {
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.newest = 0;
}
