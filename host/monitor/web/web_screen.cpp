// The screen's pictures as indexed pixels, compressed, once per frame for all viewers.
#include "monitor/web/web_screen.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <zlib.h>

namespace {
// Each picture is packed once for every viewer, so a thorough level costs little per viewer.
constexpr int pack_level = 6;

struct exchange_record {
    std::mutex lock;
    std::vector<uint32_t> rgb;
    int width = 0, height = 0;
    double time_ms = 0.0;
    uint64_t handed = 0; // grows with each screen handed over
};
exchange_record exchange;

struct frames_record {
    uint64_t taken = 0; // the exchange's count last taken
    std::vector<uint32_t> rgb;
    int width = 0, height = 0;
    double time_ms = 0.0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> shown, next; // indices of the newest frame, and being made
    uint64_t frame = 0;
    int x = 0, y = 0, w = 0, h = 0; // the newest frame's change
    bool whole = true;              // the newest frame is a new size or palette: no change
    std::vector<uint8_t> change, picture;
    size_t change_room = 0, picture_room = 0;
    uint64_t change_frame = 0, picture_frame = 0; // which frame each message is of
    std::vector<uint8_t> rectangle;
    // One packer for every message: its state (a quarter of a megabyte) is made once.
    z_stream packer = {};
    bool packer_ready = false;
};
frames_record frames;

double wall_ms() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

// The palette index of a colour, a new one added; the screen holds 16 colours at most, and
// a colour past 256 makes the palette start again.
int index_of(uint32_t rgb, bool& overflow) {
    auto found = std::find(frames.palette.begin(), frames.palette.end(), rgb);
    if (found != frames.palette.end()) return int(found - frames.palette.begin());
    if (frames.palette.size() == 256) {
        overflow = true;
        return 0;
    }
    frames.palette.push_back(rgb);
    return int(frames.palette.size() - 1);
}

// The frame's indices from its colours; false when the palette had to start again.
bool index_picture() {
    size_t count = size_t(frames.width) * size_t(frames.height);
    frames.next.resize(count);
    uint32_t last_rgb = frames.rgb.empty() ? 0 : ~frames.rgb[0];
    int last_index = 0;
    bool overflow = false;
    for (size_t k = 0; k < count; ++k) {
        uint32_t c = frames.rgb[k] & 0xFFFFFF;
        if (c != last_rgb) {
            last_rgb = c;
            last_index = index_of(c, overflow);
        }
        frames.next[k] = uint8_t(last_index);
    }
    return !overflow;
}

void make_message(std::vector<uint8_t>& out, size_t room, int kind, int x, int y, int w, int h) {
    if (!frames.packer_ready) frames.packer_ready = deflateInit(&frames.packer, pack_level) == Z_OK;
    out.assign(room, 0);
    out.push_back(uint8_t(kind));
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(frames.frame >> (8 * b)));
    uint8_t time_bytes[8];
    std::memcpy(time_bytes, &frames.time_ms, 8);
    out.insert(out.end(), time_bytes, time_bytes + 8);
    for (int v : {frames.width, frames.height, x, y, w, h}) put16(out, v);
    put16(out, int(frames.palette.size()));
    for (uint32_t c : frames.palette) {
        out.push_back(uint8_t(c >> 16));
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
    }
    // The rectangle's bytes column by column, XOR what was shown for a change: a bar's change
    // is then one run, and the runs of a spectrum's columns alike, which deflate packs well.
    std::vector<uint8_t>& r = frames.rectangle;
    r.resize(size_t(w) * size_t(h));
    const uint8_t* now = frames.shown.data();
    const uint8_t* was = frames.next.data(); // the frame before, kept
    size_t k = 0;
    for (int col = 0; col < w; ++col) {
        size_t at = size_t(y) * size_t(frames.width) + size_t(x + col);
        for (int row = 0; row < h; ++row, at += size_t(frames.width))
            r[k++] = kind == 1 ? now[at] : uint8_t(now[at] ^ was[at]);
    }
    size_t head = out.size();
    out.resize(head + deflateBound(&frames.packer, uLong(r.size())));
    frames.packer.next_in = r.data();
    frames.packer.avail_in = uInt(r.size());
    frames.packer.next_out = out.data() + head;
    frames.packer.avail_out = uInt(out.size() - head);
    int done = frames.packer_ready ? deflate(&frames.packer, Z_FINISH) : Z_STREAM_ERROR;
    size_t packed = done == Z_STREAM_END ? size_t(frames.packer.total_out) : 0;
    if (frames.packer_ready) deflateReset(&frames.packer);
    out.resize(head + packed);
}
} // namespace

void screen_exchange_put(std::vector<uint32_t>& rgb, int width, int height) {
    double now = wall_ms();
    std::lock_guard<std::mutex> hold(exchange.lock);
    exchange.rgb.swap(rgb);
    exchange.width = width;
    exchange.height = height;
    exchange.time_ms = now;
    ++exchange.handed;
}

bool screen_frames_update() {
    {
        std::lock_guard<std::mutex> hold(exchange.lock);
        if (exchange.handed == frames.taken) return false;
        frames.taken = exchange.handed;
        frames.rgb.swap(exchange.rgb);
        frames.time_ms = exchange.time_ms;
        if (exchange.width != frames.width || exchange.height != frames.height) {
            frames.width = exchange.width;
            frames.height = exchange.height;
            frames.palette.clear();
            frames.shown.clear();
        }
    }
    if (frames.width <= 0 || frames.height <= 0 ||
        frames.rgb.size() < size_t(frames.width) * size_t(frames.height))
        return false;
    size_t palette_before = frames.palette.size();
    bool kept = index_picture();
    if (!kept) {
        frames.palette.clear();
        index_picture();
    }
    bool whole = frames.shown.empty() || !kept || frames.palette.size() != palette_before;
    // The changed rectangle.
    int w = frames.width, h = frames.height;
    int top = h, bottom = -1, left = w, right = -1;
    if (!whole) {
        for (int row = 0; row < h; ++row) {
            const uint8_t* a = frames.next.data() + size_t(row) * size_t(w);
            const uint8_t* b = frames.shown.data() + size_t(row) * size_t(w);
            if (std::memcmp(a, b, size_t(w)) == 0) continue;
            top = std::min(top, row);
            bottom = row;
            int l = 0, r = w - 1;
            while (a[l] == b[l]) ++l;
            while (a[r] == b[r]) --r;
            left = std::min(left, l);
            right = std::max(right, r);
        }
        if (bottom < 0) return false; // the same picture again
    }
    frames.next.swap(frames.shown); // next now holds the frame before
    ++frames.frame;
    frames.whole = whole;
    if (!whole) {
        frames.x = left;
        frames.y = top;
        frames.w = right - left + 1;
        frames.h = bottom - top + 1;
    }
    return true;
}

uint64_t screen_frames_newest() { return frames.frame; }

std::vector<uint8_t>* screen_frames_message(uint64_t shown, size_t room) {
    if (frames.frame == 0 || shown == frames.frame) return nullptr;
    if (shown + 1 == frames.frame && !frames.whole) {
        if (frames.change_frame != frames.frame || frames.change_room != room) {
            make_message(frames.change, room, 2, frames.x, frames.y, frames.w, frames.h);
            frames.change_frame = frames.frame;
            frames.change_room = room;
        }
        return &frames.change;
    }
    if (frames.picture_frame != frames.frame || frames.picture_room != room) {
        make_message(frames.picture, room, 1, 0, 0, frames.width, frames.height);
        frames.picture_frame = frames.frame;
        frames.picture_room = room;
    }
    return &frames.picture;
}

void screen_frames_reset() {
    {
        std::lock_guard<std::mutex> hold(exchange.lock);
        exchange.handed = 0;
        exchange.rgb.clear();
        exchange.width = exchange.height = 0;
    }
    if (frames.packer_ready) deflateEnd(&frames.packer);
    frames = frames_record();
}
