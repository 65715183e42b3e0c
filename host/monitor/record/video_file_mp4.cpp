// The recorder's .mp4 (see video_file.h): H.264 from x264, and the recorder's own frames
// between x264's for a picture that changes in a few places (video_file_h264.h).
#include "monitor/record/video_file_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// .mp4: the frame as an own one (video_file_h264.h), its changed macroblocks carried whole.
bool own_picture(video_file* f, int64_t slot, std::string& why) {
    std::vector<uint8_t> bytes;
    h264_own_frame(f->h264, f->frame->data, f->frame->linesize, f->video->height, f->changed, bytes);
    std::fill(f->changed.begin(), f->changed.end(), 0);
    f->changed_count = 0;
    f->own_last = true;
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

void mp4_file_options(AVDictionary** options) {
    av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
}

bool mp4_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    // The same picture again: the frame as it stands (the encoder only reads it).
    if (picture && !into_frame(f, picture, why)) return false;
    bool key = slot >= f->next_key_slot;
    if (key) {
        f->next_key_slot = slot + video_frame_rate; // a fragment a second
        f->x264_run = false;
    } else if (f->changed_count > own_frame_limit) {
        f->x264_run = true;
    }
    if (!key && !f->x264_run && f->h264.usable) return own_picture(f, slot, why);
    // x264 predicts from its own last picture: after own frames its frame must stand alone.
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
