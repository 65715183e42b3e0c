// The recorder's file (video_file.h): what both containers share (the encoders, the sound, the
// file itself) through the FFmpeg libraries; each container's own in video_file_mp4.cpp and
// video_file_mkv.cpp.
#include "monitor/record/video_file_common.h"

#include <algorithm>
#include <cerrno>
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

namespace {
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
    if (mp4) mp4_video_settings(c, &options, fast);
    else mkv_video_settings(c, &options, fast);
    if (f->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (video_failed(opened, "video encoder", why)) return false;
    f->video_stream = avformat_new_stream(f->format, nullptr);
    f->video_stream->time_base = c->time_base;
    f->video_stream->sample_aspect_ratio = picture_aspect;
    f->video_stream->avg_frame_rate = c->framerate;
    if (video_failed(avcodec_parameters_from_context(f->video_stream->codecpar, c), "video", why))
        return false;

    if (mp4) mp4_video_opened(f);
    f->frame = av_frame_alloc();
    f->frame->format = c->pix_fmt;
    f->frame->width = c->width;
    f->frame->height = c->height;
    if (video_failed(av_frame_get_buffer(f->frame, 0), "video frame", why)) return false;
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
    if (video_failed(avcodec_open2(c, codec, nullptr), "sound encoder", why)) return false;
    f->sound_stream = avformat_new_stream(f->format, nullptr);
    f->sound_stream->time_base = c->time_base;
    if (video_failed(avcodec_parameters_from_context(f->sound_stream->codecpar, c), "sound", why))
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
    if (video_failed(av_frame_get_buffer(f->sound_frame, 0), "sound frame", why)) return false;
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
        ok = video_send(f, f->sound, f->sound_stream, f->sound_frame, why);
        f->sound_frame->nb_samples = size;
    }
    f->pending.erase(f->pending.begin(), f->pending.begin() + long(at));
    return ok;
}

// Sound through the resampler into pending; null input drains it.
bool resample_into_pending(video_file* f, const float* samples, int count, std::string& why) {
    int room = swr_get_out_samples(f->resample, count);
    if (room < 0) return !video_failed(room, "resampler", why);
    size_t before = f->pending.size();
    f->pending.resize(before + size_t(room + 16) * size_t(f->sample_bytes));
    uint8_t* out = f->pending.data() + before;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(samples);
    int made = swr_convert(f->resample, &out, room + 16, samples ? &in : nullptr, count);
    if (made < 0) {
        f->pending.resize(before);
        return !video_failed(made, "resampler", why);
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

void free_file(video_file* f) {
    avcodec_free_context(&f->video);
    avcodec_free_context(&f->sound);
    av_frame_free(&f->frame);
    av_frame_free(&f->sound_frame);
    av_packet_free(&f->packet);
    for (kept_picture& k : f->kept) av_packet_free(&k.packet);
    swr_free(&f->resample);
    video_output_close(f);
    if (f->format) avformat_free_context(f->format);
    delete f;
}
} // namespace

video_file* video_file_open(const std::string& path, video_kind kind, bool fast,
                            std::string& why) {
    av_log_set_level(AV_LOG_ERROR);
    auto* f = new video_file;
    f->kind = kind;
    const char* container = kind == video_kind::mp4 ? "mp4" : "matroska";
    if (video_failed(avformat_alloc_output_context2(&f->format, nullptr, container, path.c_str()),
                     "container", why) ||
        !open_video(f, fast, why) || !open_sound(f, why)) {
        free_file(f);
        return nullptr;
    }
    f->packet = av_packet_alloc();
    if (kind == video_kind::mkv)
        for (kept_picture& k : f->kept) k.packet = av_packet_alloc();
    if (!video_output_open(f, path, why)) {
        free_file(f);
        return nullptr;
    }
    // Written as it goes: a fragment or cluster a second, each packet flushed to the file, so
    // that a run killed at any moment leaves a file that plays up to its last second or two.
    AVDictionary* options = nullptr;
    if (kind == video_kind::mp4) mp4_file_options(&options);
    else mkv_file_options(&options);
    av_dict_set(&options, "flush_packets", "1", 0);
    int header = avformat_write_header(f->format, &options);
    av_dict_free(&options);
    if (video_failed(header, "file header", why)) {
        free_file(f);
        return nullptr;
    }
    f->header_written = true;
    return f;
}

bool video_file_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why) {
    if (!picture && !f->has_picture) return true; // nothing to repeat yet
    if (f->kind == video_kind::mkv) return mkv_picture(f, picture, slot, why);
    return mp4_picture(f, picture, slot, why);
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
    if (had_failed) {
        // What the muxer still holds, and its trailer, would follow a part that is missing:
        // the file ends with its last whole fragment or cluster instead.
        bool cut = video_output_cut_back(f);
        why = cut ? f->kind == video_kind::mp4 ? "cut back to its last whole fragment"
                                               : "cut back to its last whole cluster"
                  : "";
        if (f->header_written) av_write_trailer(f->format); // frees what the muxer holds
        free_file(f);
        return true;
    }
    bool ok = (f->kind != video_kind::mkv || mkv_finish(f, why)) && drain_resampler(f, why) &&
              encode_pending(f, true, why) &&
              video_send(f, f->sound, f->sound_stream, nullptr, why) &&
              video_send(f, f->video, f->video_stream, nullptr, why);
    if (f->header_written) {
        int trailer = av_write_trailer(f->format);
        if (ok) ok = !video_failed(trailer, "file end", why);
    }
    if (ok && f->format->pb) {
        avio_flush(f->format->pb);
        ok = !video_failed(f->format->pb->error, "", why);
    }
    if (ok && f->kind == video_kind::mp4) ok = mp4_declare_length(f, why);
    if (!ok && f->output_error != 0) {
        // The end itself found the disk full: cut back as after any write error.
        std::string cut = video_output_cut_back(f) ? "; cut back to its last whole part" : "";
        why += cut;
    }
    if (!video_output_close(f) && ok) {
        why = std::strerror(errno);
        ok = false;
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
