// The encoders' packets into the file, for the shared part and each container alike (so that
// neither calls back into the other).
#include "monitor/record/video_file_common.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

std::string video_av_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Zero and positive results count as success and leave why untouched; an empty what gives the bare
// error text with no prefix.
bool video_failed(int result, const char* what, std::string& why) {
    if (result >= 0) return false;
    why = *what ? std::string(what) + ": " + video_av_text(result) : video_av_text(result);
    return true;
}

namespace {
// Every packet the encoder has ready, into the file.
bool drain(video_file* f, AVCodecContext* codec, AVStream* stream, std::string& why) {
    for (;;) {
        int got = avcodec_receive_packet(codec, f->packet);
        // EAGAIN means the encoder wants another frame first, EOF that a flush has finished;
        // neither is a failure.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (video_failed(got, "encoder", why)) return false;
        if (codec == f->video) {
            ++f->video_packets;
            if (f->kind == video_kind::mp4 && !mp4_x264_packet(f, f->packet, why)) return false;
        }
        // The copy is taken before the rescale and the write: its times stay in the encoder's time
        // base, and the write takes the packet's reference away.
        if (codec == f->video && f->repeat) {
            // .mkv: kept with the picture it shows.
            av_packet_unref(f->repeat);
            // A failed copy leaves the kept packet blank and the recording goes on.
            if (av_packet_ref(f->repeat, f->packet) < 0) av_packet_unref(f->repeat);
        }
        av_packet_rescale_ts(f->packet, codec->time_base, stream->time_base);
        f->packet->stream_index = stream->index;
        int written = av_interleaved_write_frame(f->format, f->packet);
        if (video_failed(written, "", why)) return false;
        // Output is buffered, so an earlier write error can show here although the muxer reported
        // success.
        if (f->format->pb->error < 0) return !video_failed(f->format->pb->error, "", why);
        video_output_note_whole(f);
    }
}
} // namespace

// A null frame flushes the encoder, and the drain then runs on to EOF.
bool video_send(video_file* f, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                std::string& why) {
    if (video_failed(avcodec_send_frame(codec, frame), "encoder", why)) return false;
    return drain(f, codec, stream, why);
}

bool video_write_packet(video_file* f, AVPacket* packet, int64_t slot, std::string& why) {
    // The slot counts in the encoder's time base: with 1/60 there and 1/1000 in the stream, slot 3
    // becomes 50.
    packet->pts = packet->dts = slot;
    av_packet_rescale_ts(packet, f->video->time_base, f->video_stream->time_base);
    packet->stream_index = f->video_stream->index;
    int written = av_interleaved_write_frame(f->format, packet);
    if (video_failed(written, "", why)) return false;
    if (video_failed(f->format->pb->error, "", why)) return false;
    video_output_note_whole(f);
    return true;
}
