// The recorder's .mkv (see video_file.h): FFV1, lossless, each frame standing alone. A frame
// whose picture is the one on show is left out: the player holds the picture until the next
// frame, and the file costs nothing while the screen stands still (a steady tone's screen
// changes only in its readouts). The picture on show is written once more at the end, so the
// file lasts as long as the recording.
#include "monitor/record/video_file_common.h"

#include <bit>
#include <cstring>

namespace {
uint64_t picture_hash(const uint32_t* picture) {
    // Four lanes of multiply and rotate, for speed; a match is compared in full.
    const size_t words = size_t(video_picture_width) * size_t(video_picture_height) / 2;
    uint64_t lane[4] = {1, 2, 3, 4};
    for (size_t i = 0; i + 4 <= words; i += 4)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, picture + 2 * (i + size_t(k)), sizeof w);
            lane[k] = (std::rotl(lane[k], 29) ^ w) * 0x9E3779B97F4A7C15ull;
        }
    return lane[0] ^ std::rotl(lane[1], 16) ^ std::rotl(lane[2], 32) ^ std::rotl(lane[3], 48);
}

// A kept packet written again as the frame of slot.
bool write_again(video_file* f, const AVPacket* packet, int64_t slot, std::string& why) {
    f->written_slot = slot;
    AVPacket* again = av_packet_clone(packet);
    if (!again) {
        why = "out of memory";
        return false;
    }
    bool written = video_write_packet(f, again, slot, why);
    av_packet_free(&again);
    return written;
}

// .mkv: the frame as it stands encoded, its packet kept with k.
bool encode_kept(video_file* f, kept_picture& k, int64_t slot, std::string& why) {
    av_packet_unref(k.packet);
    f->repeat = k.packet;
    f->frame->pts = slot;
    f->written_slot = slot;
    bool sent = video_send(f, f->video, f->video_stream, f->frame, why);
    f->repeat = nullptr;
    return sent;
}

// .mkv: a picture shown lately is its packet again; another is encoded, and kept in place of
// the one shown longest ago.
bool lossless_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    const size_t pixels = size_t(video_picture_width) * size_t(video_picture_height);
    ++f->pictures;
    f->last_slot = slot;
    if (!picture) {
        kept_picture& k = f->kept[f->shown];
        k.used = f->pictures;
        // Without a packet (the encoder gave none) the frame still holds the picture.
        if (k.packet->size == 0) return encode_kept(f, k, slot, why);
        return true; // the picture on show stays
    }
    uint64_t hash = picture_hash(picture);
    int oldest = 0;
    for (int i = 0; i < kept_pictures; ++i) {
        kept_picture& k = f->kept[i];
        if (k.packet->size > 0 && k.hash == hash &&
            std::memcmp(k.pixels.data(), picture, pixels * sizeof(uint32_t)) == 0) {
            k.used = f->pictures;
            if (i == f->shown) return true; // the picture on show stays
            f->shown = i;
            return write_again(f, k.packet, slot, why);
        }
        if (k.used < f->kept[oldest].used) oldest = i;
    }
    kept_picture& k = f->kept[oldest];
    k.hash = hash;
    k.pixels.assign(picture, picture + pixels);
    k.used = f->pictures;
    f->shown = oldest;
    if (av_frame_make_writable(f->frame) < 0) {
        why = "video frame";
        return false;
    }
    for (int y = 0; y < video_picture_height; ++y)
        std::memcpy(f->frame->data[0] + size_t(y) * size_t(f->frame->linesize[0]),
                    picture + size_t(y) * size_t(video_picture_width),
                    size_t(video_picture_width) * sizeof(uint32_t));
    f->has_picture = true;
    return encode_kept(f, k, slot, why);
}
} // namespace

void mkv_video_settings(AVCodecContext* c, AVDictionary** options, bool fast) {
    c->gop_size = 1;
    av_dict_set(options, "level", "3", 0);
    av_dict_set(options, "slicecrc", "1", 0);
    av_dict_set(options, "slices", "4", 0);
    av_dict_set(options, "threads", fast ? "4" : "2", 0);
}

void mkv_file_options(AVDictionary** options) {
    av_dict_set(options, "cluster_time_limit", "1000", 0);
    av_dict_set(options, "cluster_size_limit", "4000000", 0);
}

bool mkv_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    return lossless_picture(f, picture, slot, why);
}

bool mkv_finish(video_file* f, std::string& why) {
    if (f->shown < 0 || f->last_slot <= f->written_slot) return true;
    const kept_picture& k = f->kept[f->shown];
    if (k.packet->size == 0) return true;
    return write_again(f, k.packet, f->last_slot, why);
}
