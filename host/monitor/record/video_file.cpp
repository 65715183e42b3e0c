// The recorder's file: encoders and container from the FFmpeg libraries (see video_file.h).
#include "monitor/record/video_file.h"

#include "monitor/record/video_file_h264.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// 640 x 350 shown at 4:3: each pixel 35/48 as wide as it is high.
constexpr AVRational picture_aspect = {35, 48};

// .mkv: a picture encoded lately, with its packet. A screen that changes often mostly shows
// a few pictures in turn (bars that move to and fro), and a lossless frame stands alone: a
// picture seen lately is its packet again, at its own time.
struct kept_picture {
    uint64_t hash = 0;
    std::vector<uint32_t> pixels;
    AVPacket* packet = nullptr;
    uint64_t used = 0; // when it was last shown, in pictures given
};
constexpr int kept_pictures = 8;

// .mp4: the BT.601 YUV (limited range, as the stream is marked) of a colour lately seen.
struct colour_yuv {
    uint32_t rgb = 0xFFFFFFFF; // none: no colour has the high byte set
    uint8_t y = 0, u = 0, v = 0;
};
constexpr int colour_slots = 256;

// .mp4: an own frame (video_file_h264.h) carries at most this many changed macroblocks, some
// 18 kB; a picture that changes more is x264's, and so is every frame after it up to the
// next keyframe (each return from own frames to x264 costs a frame that stands alone).
constexpr int own_frame_limit = 48;

struct video_file {
    video_kind kind;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* sound_stream = nullptr;
    AVFrame* frame = nullptr;       // the picture in the encoder's form
    AVFrame* sound_frame = nullptr; // one encoder frame of sound
    AVPacket* packet = nullptr;
    std::vector<uint32_t> previous; // .mp4: the picture the frame holds
    h264_stream h264;               // .mp4: what own frames need of x264's stream
    std::vector<uint8_t> changed;   // .mp4: the macroblocks changed since the last frame
    int mb_columns = 0;             // .mp4: macroblocks in a row of the frame
    int changed_count = 0;
    bool own_last = false;          // .mp4: the last frame was an own one
    bool x264_run = false;          // .mp4: x264 makes every frame up to the next keyframe
    int64_t next_key_slot = 0;      // .mp4: where the next keyframe is due
    int64_t video_packets = 0;      // packets of the video encoder
    colour_yuv colours[colour_slots];
    kept_picture kept[kept_pictures];
    int shown = -1;                 // .mkv: the kept picture shown last
    AVPacket* repeat = nullptr;     // .mkv: where the encoder's next packet is kept, if anywhere
    uint64_t pictures = 0;          // pictures given
    bool has_picture = false;       // frame holds a picture
    SwrContext* resample = nullptr;
    double resample_rate = 0.0;     // the input rate of resample
    std::vector<uint8_t> pending;   // sound at 48 kHz in the encoder's sample form
    int sample_bytes = 0;
    int64_t sound_pts = 0;          // 48 kHz samples given to the sound encoder
    int64_t skip = 0;               // samples still to leave out at the start (see open_sound)
    double sound_seconds = 0.0;     // seconds of sound given to video_file_sound
    bool header_written = false;
};

namespace {
std::string av_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

bool failed(int result, const char* what, std::string& why) {
    if (result >= 0) return false;
    why = *what ? std::string(what) + ": " + av_text(result) : av_text(result);
    return true;
}

// Every packet the encoder has ready, into the file.
bool drain(video_file* f, AVCodecContext* codec, AVStream* stream, std::string& why) {
    for (;;) {
        int got = avcodec_receive_packet(codec, f->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (failed(got, "encoder", why)) return false;
        if (codec == f->video) {
            ++f->video_packets;
            if (f->kind == video_kind::mp4) h264_note_packet(f->h264, f->packet->data, f->packet->size);
        }
        if (codec == f->video && f->repeat) {
            // .mkv: kept with the picture it shows.
            av_packet_unref(f->repeat);
            if (av_packet_ref(f->repeat, f->packet) < 0) av_packet_unref(f->repeat);
        }
        av_packet_rescale_ts(f->packet, codec->time_base, stream->time_base);
        f->packet->stream_index = stream->index;
        int written = av_interleaved_write_frame(f->format, f->packet);
        if (failed(written, "", why)) return false;
        if (f->format->pb->error < 0) return !failed(f->format->pb->error, "", why);
    }
}

bool send(video_file* f, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
          std::string& why) {
    if (failed(avcodec_send_frame(codec, frame), "encoder", why)) return false;
    return drain(f, codec, stream, why);
}

bool open_video(video_file* f, bool fast, std::string& why) {
    bool mp4 = f->kind == video_kind::mp4;
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "ffv1");
    if (!codec) {
        why = mp4 ? "no H.264 encoder (libx264) in this FFmpeg" : "no FFV1 encoder in this FFmpeg";
        return false;
    }
    AVCodecContext* c = f->video = avcodec_alloc_context3(codec);
    c->width = video_picture_width * (mp4 ? 2 : 1);
    c->height = video_picture_height * (mp4 ? 2 : 1);
    c->time_base = {1, video_frame_rate};
    c->framerate = {video_frame_rate, 1};
    c->sample_aspect_ratio = picture_aspect;
    c->pix_fmt = mp4 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGR0;
    AVDictionary* options = nullptr;
    if (mp4) {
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
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "qp", "16", 0);
        // A frame asked to stand alone is an IDR frame, one that no later frame looks past.
        av_dict_set(&options, "forced-idr", "1", 0);
        // One thread beside the machine in real time; in fast pace the encoder sets the pace,
        // and more threads make the recording sooner.
        c->thread_count = fast ? 4 : 1;
    } else {
        c->gop_size = 1;
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "1", 0);
        av_dict_set(&options, "slices", "4", 0);
        av_dict_set(&options, "threads", fast ? "4" : "2", 0);
    }
    if (f->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (failed(opened, "video encoder", why)) return false;
    f->video_stream = avformat_new_stream(f->format, nullptr);
    f->video_stream->time_base = c->time_base;
    f->video_stream->sample_aspect_ratio = picture_aspect;
    f->video_stream->avg_frame_rate = c->framerate;
    if (failed(avcodec_parameters_from_context(f->video_stream->codecpar, c), "video", why))
        return false;

    if (mp4) {
        h264_read_headers(f->h264, c->extradata, c->extradata_size);
        int columns = (c->width + 15) / 16, rows = (c->height + 15) / 16;
        if (f->h264.width_mbs != columns || f->h264.height_mbs != rows) f->h264.usable = false;
        f->mb_columns = columns;
        f->changed.assign(size_t(columns) * size_t(rows), 0);
    }
    f->frame = av_frame_alloc();
    f->frame->format = c->pix_fmt;
    f->frame->width = c->width;
    f->frame->height = c->height;
    if (failed(av_frame_get_buffer(f->frame, 0), "video frame", why)) return false;
    return true;
}

bool open_sound(video_file* f, std::string& why) {
    bool mp4 = f->kind == video_kind::mp4;
    const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_FLAC);
    if (!codec) {
        why = mp4 ? "no AAC encoder in this FFmpeg" : "no FLAC encoder in this FFmpeg";
        return false;
    }
    AVCodecContext* c = f->sound = avcodec_alloc_context3(codec);
    c->sample_rate = video_sound_rate;
    c->sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 1);
    c->time_base = {1, video_sound_rate};
    // AAC's default coder: on a steady tone it costs half what its fast coder does (a
    // quarter of a millisecond for a frame's sound), on noise about twice as much.
    if (mp4) c->bit_rate = 128000;
    if (f->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (failed(avcodec_open2(c, codec, nullptr), "sound encoder", why)) return false;
    f->sound_stream = avformat_new_stream(f->format, nullptr);
    f->sound_stream->time_base = c->time_base;
    if (failed(avcodec_parameters_from_context(f->sound_stream->codecpar, c), "sound", why))
        return false;
    f->sample_bytes = av_get_bytes_per_sample(c->sample_fmt);
    f->sound_frame = av_frame_alloc();
    f->sound_frame->format = c->sample_fmt;
    f->sound_frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->sound_frame->ch_layout, &c->ch_layout);
    f->sound_frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    // AAC's decoder gives first the encoder's priming, a frame's worth of near silence, and a
    // player that meets no edit list (a fragmented file may have none) plays it at time 0,
    // all the sound then late by 21 ms. So the sound's first samples are left out in its
    // place and the packets start at time 0: each sample plays at its own time in every player.
    f->skip = c->initial_padding;
    f->sound_pts = c->initial_padding;
    if (failed(av_frame_get_buffer(f->sound_frame, 0), "sound frame", why)) return false;
    return true;
}

// Whole encoder frames of the pending sound to the encoder; at the end, the rest too.
bool encode_pending(video_file* f, bool all, std::string& why) {
    int size = f->sound_frame->nb_samples;
    size_t frame_bytes = size_t(size) * size_t(f->sample_bytes);
    size_t at = 0;
    bool ok = true;
    while (ok && (f->pending.size() - at >= frame_bytes || (all && f->pending.size() > at))) {
        if (av_frame_make_writable(f->sound_frame) < 0) {
            why = "sound frame";
            ok = false;
            break;
        }
        size_t take = std::min(frame_bytes, f->pending.size() - at);
        std::memcpy(f->sound_frame->data[0], f->pending.data() + at, take);
        int samples = int(take / size_t(f->sample_bytes));
        // The last frame may be short (AAC pads it, FLAC takes it as it is).
        if (samples < size && !(f->sound->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
            std::memset(f->sound_frame->data[0] + take, 0, frame_bytes - take);
            samples = size;
        }
        f->sound_frame->nb_samples = samples;
        f->sound_frame->pts = f->sound_pts;
        f->sound_pts += samples;
        at += take;
        ok = send(f, f->sound, f->sound_stream, f->sound_frame, why);
        f->sound_frame->nb_samples = size;
    }
    f->pending.erase(f->pending.begin(), f->pending.begin() + long(at));
    return ok;
}

// Sound through the resampler into pending; null input drains it.
bool resample_into_pending(video_file* f, const float* samples, int count, std::string& why) {
    int room = swr_get_out_samples(f->resample, count);
    if (room < 0) return !failed(room, "resampler", why);
    size_t before = f->pending.size();
    f->pending.resize(before + size_t(room + 16) * size_t(f->sample_bytes));
    uint8_t* out = f->pending.data() + before;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
    int made = swr_convert(f->resample, &out, room + 16, samples ? &in : nullptr, count);
    if (made < 0) {
        f->pending.resize(before);
        return !failed(made, "resampler", why);
    }
    f->pending.resize(before + size_t(made) * size_t(f->sample_bytes));
    if (f->skip > 0) {
        size_t cut = std::min(f->pending.size(), size_t(f->skip) * size_t(f->sample_bytes));
        f->pending.erase(f->pending.begin(), f->pending.begin() + long(cut));
        f->skip -= int64_t(cut / size_t(f->sample_bytes));
    }
    return encode_pending(f, false, why);
}

bool drain_resampler(video_file* f, std::string& why) {
    if (!f->resample) return true;
    bool ok = resample_into_pending(f, nullptr, 0, why);
    swr_free(&f->resample);
    f->resample_rate = 0.0;
    return ok;
}

bool use_rate(video_file* f, double rate, std::string& why) {
    if (f->resample && f->resample_rate == rate) return true;
    if (!drain_resampler(f, why)) return false;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // The board's rate is rarely a whole number: the resampler works on whole hertz, so the
    // output rate is scaled alike and the ratio stays exact to a part in a million.
    int64_t in_rate = int64_t(rate * 1000.0 + 0.5), out_rate = int64_t(video_sound_rate) * 1000;
    while (in_rate > INT32_MAX || out_rate > INT32_MAX) {
        in_rate /= 10;
        out_rate /= 10;
    }
    int made = swr_alloc_set_opts2(&f->resample, &mono, f->sound->sample_fmt, int(out_rate),
                                   &mono, AV_SAMPLE_FMT_FLT, int(in_rate), 0, nullptr);
    if (made < 0 || swr_init(f->resample) < 0) {
        swr_free(&f->resample);
        why = "no resampler for the board's sample rate";
        return false;
    }
    f->resample_rate = rate;
    return true;
}

// ---- The pictures.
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
    AVPacket* again = av_packet_clone(packet);
    if (!again) {
        why = "out of memory";
        return false;
    }
    again->pts = again->dts = slot;
    av_packet_rescale_ts(again, f->video->time_base, f->video_stream->time_base);
    again->stream_index = f->video_stream->index;
    int written = av_interleaved_write_frame(f->format, again);
    av_packet_free(&again);
    if (failed(written, "", why)) return false;
    return !failed(f->format->pb->error, "", why);
}

// .mkv: the frame as it stands encoded, its packet kept with k.
bool encode_kept(video_file* f, kept_picture& k, int64_t slot, std::string& why) {
    av_packet_unref(k.packet);
    f->repeat = k.packet;
    f->frame->pts = slot;
    bool sent = send(f, f->video, f->video_stream, f->frame, why);
    f->repeat = nullptr;
    return sent;
}

// .mkv: a picture shown lately is its packet again; another is encoded, and kept in place of
// the one shown longest ago.
bool lossless_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    const size_t pixels = size_t(video_picture_width) * size_t(video_picture_height);
    ++f->pictures;
    if (!picture) {
        kept_picture& k = f->kept[f->shown];
        k.used = f->pictures;
        // Without a packet (the encoder gave none) the frame still holds the picture.
        if (k.packet->size == 0) return encode_kept(f, k, slot, why);
        return write_again(f, k.packet, slot, why);
    }
    uint64_t hash = picture_hash(picture);
    int oldest = 0;
    for (int i = 0; i < kept_pictures; ++i) {
        kept_picture& k = f->kept[i];
        if (k.packet->size > 0 && k.hash == hash &&
            std::memcmp(k.pixels.data(), picture, pixels * sizeof(uint32_t)) == 0) {
            k.used = f->pictures;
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
    f->packet->pts = f->packet->dts = slot;
    av_packet_rescale_ts(f->packet, f->video->time_base, f->video_stream->time_base);
    f->packet->stream_index = f->video_stream->index;
    int written = av_interleaved_write_frame(f->format, f->packet);
    if (failed(written, "", why)) return false;
    return !failed(f->format->pb->error, "", why);
}

void free_file(video_file* f) {
    avcodec_free_context(&f->video);
    avcodec_free_context(&f->sound);
    av_frame_free(&f->frame);
    av_frame_free(&f->sound_frame);
    av_packet_free(&f->packet);
    for (kept_picture& k : f->kept) av_packet_free(&k.packet);
    swr_free(&f->resample);
    if (f->format) {
        if (f->format->pb) avio_closep(&f->format->pb);
        avformat_free_context(f->format);
    }
    delete f;
}
} // namespace

video_file* video_file_open(const std::string& path, video_kind kind, bool fast,
                            std::string& why) {
    av_log_set_level(AV_LOG_ERROR);
    auto* f = new video_file;
    f->kind = kind;
    const char* container = kind == video_kind::mp4 ? "mp4" : "matroska";
    if (failed(avformat_alloc_output_context2(&f->format, nullptr, container, path.c_str()),
               "container", why) ||
        !open_video(f, fast, why) || !open_sound(f, why)) {
        free_file(f);
        return nullptr;
    }
    f->packet = av_packet_alloc();
    if (kind == video_kind::mkv)
        for (kept_picture& k : f->kept) k.packet = av_packet_alloc();
    int created = avio_open(&f->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (created < 0) {
        why = av_text(created);
        free_file(f);
        return nullptr;
    }
    // Written as it goes: a fragment or cluster a second, each packet flushed to the file, so
    // that a run killed at any moment leaves a file that plays up to its last second or two.
    AVDictionary* options = nullptr;
    if (kind == video_kind::mp4) {
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
    } else {
        av_dict_set(&options, "cluster_time_limit", "1000", 0);
        av_dict_set(&options, "cluster_size_limit", "4000000", 0);
    }
    av_dict_set(&options, "flush_packets", "1", 0);
    int header = avformat_write_header(f->format, &options);
    av_dict_free(&options);
    if (failed(header, "file header", why)) {
        free_file(f);
        return nullptr;
    }
    f->header_written = true;
    return f;
}

bool video_file_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    if (!picture && !f->has_picture) return true; // nothing to repeat yet
    if (f->kind == video_kind::mkv) return lossless_picture(f, picture, slot, why);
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
    bool sent = send(f, f->video, f->video_stream, f->frame, why);
    // An encoder that holds frames back leaves no place for own frames between its own.
    if (f->video_packets == before) f->h264.usable = false;
    f->own_last = false;
    std::fill(f->changed.begin(), f->changed.end(), 0);
    f->changed_count = 0;
    return sent;
}

bool video_file_sound(video_file* f, double rate, const float* samples, int count,
                      std::string& why) {
    if (count <= 0 || !(rate > 0.0)) return true;
    if (!use_rate(f, rate, why)) return false;
    f->sound_seconds += count / rate;
    return resample_into_pending(f, samples, count, why);
}

bool video_file_silence(video_file* f, double seconds, std::string& why) {
    double rate = f->resample_rate > 0.0 ? f->resample_rate : double(video_sound_rate);
    std::vector<float> zeros(4096, 0.0f);
    int64_t left = int64_t(seconds * rate + 0.5);
    while (left > 0) {
        int n = int(std::min<int64_t>(left, int64_t(zeros.size())));
        if (!video_file_sound(f, rate, zeros.data(), n, why)) return false;
        left -= n;
    }
    return true;
}

double video_file_sound_seconds(const video_file* f) { return f->sound_seconds; }

bool video_file_close(video_file* f, bool had_failed, std::string& why) {
    bool ok = true;
    if (!had_failed) {
        ok = drain_resampler(f, why) && encode_pending(f, true, why) &&
             send(f, f->sound, f->sound_stream, nullptr, why) &&
             send(f, f->video, f->video_stream, nullptr, why);
    }
    if (f->header_written) {
        // After a write error the trailer may fail too: what went before still plays.
        int trailer = av_write_trailer(f->format);
        if (ok && !had_failed) ok = !failed(trailer, "file end", why);
    }
    if (f->format->pb) {
        avio_flush(f->format->pb);
        if (ok && !had_failed && f->format->pb->error < 0)
            ok = !failed(f->format->pb->error, "", why);
        if (avio_closep(&f->format->pb) < 0 && ok && !had_failed) {
            why = "close failed";
            ok = false;
        }
    }
    free_file(f);
    return ok;
}

extern "C" const video_file_functions* vornal_video_file_functions() {
    static const video_file_functions functions = {
        .open = video_file_open,
        .picture = video_file_picture,
        .sound = video_file_sound,
        .silence = video_file_silence,
        .sound_seconds = video_file_sound_seconds,
        .close = video_file_close,
    };
    return &functions;
}
