// The recorder's .mp4 (see video_file.h): H.264 from x264, and the recorder's own frames
// between x264's for a picture that changes in a few places (video_file_h264.h).
#include "monitor/record/video_file_common.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <libavutil/opt.h>
}

namespace {
colour_yuv& yuv_of(video_file* f, uint32_t rgb) {
    colour_yuv& c = f->colours[(rgb * 0x9E3779B1u) >> 24];
    if (c.rgb == rgb) return c;
    double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    c.rgb = rgb;
    c.y = uint8_t(std::lround(16.0 + 219.0 * (0.299 * r + 0.587 * g + 0.114 * b) / 255.0));
    c.u = uint8_t(std::lround(128.0 + 224.0 * (-0.168736 * r - 0.331264 * g + 0.5 * b) / 255.0));
    c.v = uint8_t(std::lround(128.0 + 224.0 * (0.5 * r - 0.418688 * g - 0.081312 * b) / 255.0));
    return c;
}

// .mp4: the rows of the picture that changed, into the frame: each pixel a whole 2 x 2 block
// of luma, so that the one chroma sample of 4:2:0 that the block has is the pixel's own.
bool into_frame(video_file* f, const uint32_t* picture, std::string& why) {
    const int w = video_picture_width, h = video_picture_height;
    const size_t pixels = size_t(w) * size_t(h);
    if (av_frame_make_writable(f->frame) < 0) { // a new buffer gets a copy of the old
        why = "video frame";
        return false;
    }
    bool whole = f->previous.size() != pixels;
    if (whole) f->previous.resize(pixels);
    const int columns = f->mb_columns;
    uint8_t* const* plane = f->frame->data;
    const int* stride = f->frame->linesize;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = picture + size_t(y) * size_t(w);
        uint32_t* was = f->previous.data() + size_t(y) * size_t(w);
        int left = 0, right = w - 1;
        if (!whole) {
            if (std::memcmp(row, was, size_t(w) * sizeof(uint32_t)) == 0) continue;
            while (row[left] == was[left]) ++left;
            while (row[right] == was[right]) --right;
        }
        uint8_t* top = plane[0] + size_t(2 * y) * size_t(stride[0]);
        uint8_t* u = plane[1] + size_t(y) * size_t(stride[1]);
        uint8_t* v = plane[2] + size_t(y) * size_t(stride[2]);
        const colour_yuv* c = &yuv_of(f, row[left] & 0xFFFFFF);
        for (int x = left; x <= right; ++x) {
            uint32_t rgb = row[x] & 0xFFFFFF;
            if (rgb != c->rgb) c = &yuv_of(f, rgb);
            top[2 * x] = top[2 * x + 1] = c->y;
            u[x] = c->u;
            v[x] = c->v;
        }
        std::memcpy(top + stride[0] + 2 * left, top + 2 * left, size_t(2 * (right - left + 1)));
        std::memcpy(was + left, row + left, size_t(right - left + 1) * sizeof(uint32_t));
        // A macroblock is 8 x 8 of the picture's pixels.
        for (int mb = left / 8; mb <= right / 8; ++mb) {
            uint8_t& mark = f->changed[size_t(y / 8) * size_t(columns) + size_t(mb)];
            f->changed_count += mark == 0;
            mark = 1;
        }
    }
    f->has_picture = true;
    return true;
}

// .mp4: the frame as an own one (video_file_h264.h), its changed macroblocks carried whole;
// inside x264's run, a repeat of x264's last picture.
bool own_picture(video_file* f, int64_t slot, std::string& why) {
    std::vector<uint8_t> bytes;
    h264_own_frame(f->h264, f->frame->data, f->frame->linesize, f->video->height, f->changed, bytes);
    std::fill(f->changed.begin(), f->changed.end(), 0);
    f->changed_count = 0;
    if (!f->x264_run) f->own_last = true; // a repeat leaves x264's picture as it was
    if (av_new_packet(f->packet, int(bytes.size())) < 0) {
        why = "out of memory";
        return false;
    }
    std::memcpy(f->packet->data, bytes.data(), bytes.size());
    return video_write_packet(f, f->packet, slot, why);
}
} // namespace

void mp4_video_settings(AVCodecContext* c, AVDictionary** options, bool fast) {
    // A keyframe each second starts a fragment; no frames held back for later ones.
    c->gop_size = video_frame_rate;
    c->max_b_frames = 0;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    // The fastest settings keep a recorder under a tenth of a core at 60 frames a second;
    // the screen's flat colours and sharp edges come through them intact. A constant
    // quantiser spares x264 the half-size analysis of every frame that a quality target
    // needs for its rate control; at 16 a decoded colour stays within 17 of its level, far
    // inside the third of a step (28) that tells the adapter's levels apart.
    av_dict_set(options, "preset", "ultrafast", 0);
    av_dict_set(options, "tune", "zerolatency", 0);
    av_dict_set(options, "qp", "16", 0);
    // A frame asked to stand alone is an IDR frame, one that no later frame looks past.
    av_dict_set(options, "forced-idr", "1", 0);
    // One thread beside the machine in real time; in fast pace the encoder sets the pace,
    // and more threads make the recording sooner.
    c->thread_count = fast ? 4 : 1;
}

void mp4_video_opened(video_file* f) {
    AVCodecContext* c = f->video;
    h264_read_headers(f->h264, c->extradata, c->extradata_size);
    int columns = (c->width + 15) / 16, rows = (c->height + 15) / 16;
    if (f->h264.width_mbs != columns || f->h264.height_mbs != rows) f->h264.usable = false;
    f->mb_columns = columns;
    f->changed.assign(size_t(columns) * size_t(rows), 0);
}

bool mp4_x264_packet(video_file* f, AVPacket* packet, std::string& why) {
    if (!h264_note_packet(f->h264, packet->data, packet->size)) return true;
    const std::vector<uint8_t>& bytes = f->h264.renumbered;
    int more = int(bytes.size()) - packet->size;
    if (av_packet_make_writable(packet) < 0 || (more > 0 && av_grow_packet(packet, more) < 0)) {
        why = "out of memory";
        return false;
    }
    if (more < 0) av_shrink_packet(packet, int(bytes.size()));
    std::memcpy(packet->data, bytes.data(), bytes.size());
    return true;
}

void mp4_file_options(AVDictionary** options) {
    av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
}

bool mp4_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    f->last_slot = slot;
    // The same picture again: the frame as it stands (the encoder only reads it).
    if (picture && !into_frame(f, picture, why)) return false;
    bool key = slot >= f->next_key_slot;
    if (key) {
        f->next_key_slot = slot + video_frame_rate; // a fragment a second
        f->x264_run = false;
    } else if (f->changed_count > own_frame_limit) {
        f->x264_run = true;
    }
    // A repeat costs x264 nothing (its next frame predicts from it as from its own last).
    bool repeat = f->changed_count == 0 && h264_repeats_fit(f->h264);
    if (!key && (!f->x264_run || repeat) && f->h264.usable) return own_picture(f, slot, why);
    // x264 predicts from its own last picture: after other own frames its frame must stand
    // alone.
    f->frame->pict_type = key || f->own_last ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    f->frame->pts = slot;
    int64_t before = f->video_packets;
    bool sent = video_send(f, f->video, f->video_stream, f->frame, why);
    // An encoder that holds frames back leaves no place for own frames between its own.
    if (f->video_packets == before) f->h264.usable = false;
    f->own_last = false;
    std::fill(f->changed.begin(), f->changed.end(), 0);
    f->changed_count = 0;
    return sent;
}

// ---- The length in the header. The header is written before the first fragment, when the
// length is not yet known (mvhd and tkhd say 0, and there is no mehd); a player then learns
// it only by reading every fragment. Once the file is finished it is set in place: mvhd and
// each tkhd get their lengths, and mehd goes into mvex, taking the room of the muxer's own
// note of itself (udta) after it, so that nothing else in the file moves.
namespace {
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}

struct box {
    size_t at = 0, size = 0; // in the bytes read, header included
    char type[5] = {};
};

// The boxes from at to end; false when one does not fit (a size of 1 or 0 is not written here).
bool boxes_of(const std::vector<uint8_t>& b, size_t at, size_t end, std::vector<box>& out) {
    while (at < end) {
        if (end - at < 8) return false;
        box x;
        x.at = at;
        x.size = get32(&b[at]);
        std::memcpy(x.type, &b[at + 4], 4);
        if (x.size < 8 || x.size > end - at) return false;
        out.push_back(x);
        at += x.size;
    }
    return true;
}

// A full box's duration: version 0 at 32 bits after skip bytes of times, version 1 at 64.
void set_duration(std::vector<uint8_t>& b, const box& x, size_t v0_at, size_t v1_at, uint64_t d) {
    if (b[x.at + 8] == 1) {
        if (x.size >= v1_at + 8) put64(&b[x.at + v1_at], d);
    } else if (x.size >= v0_at + 4) {
        put32(&b[x.at + v0_at], std::min<uint64_t>(d, 0xFFFFFFFEu));
    }
}
} // namespace

bool mp4_declare_length(video_file* f, std::string& why) {
    constexpr size_t most = 256 * 1024;
    std::vector<uint8_t> b(size_t(std::min<int64_t>(f->output_size, int64_t(most))));
    if (pread(f->output_fd, b.data(), b.size(), 0) != ssize_t(b.size())) return true;
    std::vector<box> top;
    boxes_of(b, 0, b.size(), top); // the bytes read end inside a fragment
    const box* moov = nullptr;
    for (const box& x : top)
        if (std::strcmp(x.type, "moov") == 0) moov = &x;
    if (!moov) return true; // not as this muxer writes it: left as it is
    std::vector<box> inside;
    if (!boxes_of(b, moov->at + 8, moov->at + moov->size, inside)) return true;

    double video_s = double(f->last_slot + 1) / video_frame_rate;
    double sound_s = f->sound_seconds;
    uint32_t timescale = 0;
    int track = 0;
    const box* mvex = nullptr;
    const box* room = nullptr; // udta or free after mvex
    for (const box& x : inside) {
        if (std::strcmp(x.type, "mvhd") == 0 && x.size >= 32) {
            timescale = get32(&b[x.at + (b[x.at + 8] == 1 ? 28 : 20)]);
            if (timescale == 0) return true;
            set_duration(b, x, 24, 32, uint64_t(std::ceil(std::max(video_s, sound_s) * timescale)));
        } else if (std::strcmp(x.type, "trak") == 0 && timescale > 0) {
            std::vector<box> parts;
            if (!boxes_of(b, x.at + 8, x.at + x.size, parts)) continue;
            double seconds = track++ == f->video_stream->index ? video_s : sound_s;
            for (const box& p : parts)
                if (std::strcmp(p.type, "tkhd") == 0)
                    set_duration(b, p, 28, 36, uint64_t(std::ceil(seconds * timescale)));
        } else if (std::strcmp(x.type, "mvex") == 0) {
            mvex = &x;
        } else if (mvex && !room && (std::strcmp(x.type, "udta") == 0 || std::strcmp(x.type, "free") == 0)) {
            room = &x;
        }
    }
    if (timescale == 0) return true;
    std::vector<uint8_t> moov_bytes(b.begin() + long(moov->at), b.begin() + long(moov->at + moov->size));
    constexpr size_t mehd_size = 16;
    if (mvex && room && room->size >= mehd_size + 8) {
        // mvex grows by mehd; the boxes up to the room move on by as much; the room shrinks.
        uint64_t whole = uint64_t(std::ceil(std::max(video_s, sound_s) * timescale));
        std::vector<uint8_t> mehd(mehd_size, 0);
        put32(&mehd[0], mehd_size);
        std::memcpy(&mehd[4], "mehd", 4);
        put32(&mehd[12], std::min<uint64_t>(whole, 0xFFFFFFFEu));
        std::vector<uint8_t> made;
        size_t base = moov->at;
        made.insert(made.end(), b.begin() + long(base), b.begin() + long(mvex->at));
        size_t mvex_at = made.size();
        made.insert(made.end(), b.begin() + long(mvex->at), b.begin() + long(mvex->at + 8));
        put32(&made[mvex_at], mvex->size + mehd_size);
        made.insert(made.end(), mehd.begin(), mehd.end());
        made.insert(made.end(), b.begin() + long(mvex->at + 8), b.begin() + long(room->at));
        size_t free_size = room->size - mehd_size;
        std::vector<uint8_t> free_box(free_size, 0);
        put32(&free_box[0], free_size);
        std::memcpy(&free_box[4], "free", 4);
        made.insert(made.end(), free_box.begin(), free_box.end());
        made.insert(made.end(), b.begin() + long(room->at + room->size), b.begin() + long(moov->at + moov->size));
        if (made.size() == moov_bytes.size()) moov_bytes = std::move(made);
    }
    if (pwrite(f->output_fd, moov_bytes.data(), moov_bytes.size(), off_t(moov->at)) !=
        ssize_t(moov_bytes.size())) {
        why = std::string("the length into the header: ") + std::strerror(errno);
        return false;
    }
    return true;
}
