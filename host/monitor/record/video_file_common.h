// The recorder's file (video_file.h) inside: the record and what the two containers share
// (video_file_common.cpp, which also holds the calls of video_file.h), and what each does its
// own way (the .mp4 in video_file_mp4.cpp, the .mkv in video_file_mkv.cpp).
#pragma once
#include "monitor/record/video_file.h"

#include "monitor/record/video_file_h264.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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
    int64_t last_slot = -1;         // .mkv: the slot of the last picture given
    int64_t written_slot = -1;      // .mkv: the slot of the last frame in the file
    bool has_picture = false;       // frame holds a picture
    SwrContext* resample = nullptr;
    double resample_rate = 0.0;     // the input rate of resample
    std::vector<uint8_t> pending;   // sound at 48 kHz in the encoder's sample form
    int sample_bytes = 0;
    int64_t sound_pts = 0;          // 48 kHz samples given to the sound encoder
    int64_t skip = 0;               // samples still to leave out at the start (see open_sound)
    double sound_seconds = 0.0;     // seconds of sound given to video_file_sound
    bool header_written = false;
    // The file (video_file_output.cpp).
    std::string path;
    int output_fd = -1;
    int64_t output_at = 0, output_size = 0;
    int64_t whole_end = 0; // the end of the last whole fragment or cluster
    int output_error = 0;  // the errno that stopped the writing
};

// The reason of an FFmpeg error code.
std::string video_av_text(int error);
// False for a result that is no error; else true, with why ("what: reason").
bool video_failed(int result, const char* what, std::string& why);
// A frame (null: the end) to the encoder, and every packet it has ready into the file.
bool video_send(video_file* f, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                std::string& why);
// A packet made here (not by the encoder) into the file as the video frame of slot.
bool video_write_packet(video_file* f, AVPacket* packet, int64_t slot, std::string& why);

// The file itself: opened (a FIFO refused, as nothing may wait on a reader), cut back to its
// last whole fragment or cluster after a write error (nothing more goes in then), and closed.
bool video_output_open(video_file* f, const std::string& path, std::string& why);
bool video_output_cut_back(video_file* f);
// After a packet is written and flushed: the file ends with a whole fragment or cluster.
void video_output_note_whole(video_file* f);
bool video_output_close(video_file* f);

// Each container's own: the video encoder's settings before it opens, what it notes once
// open, the container's options, and each picture.
void mp4_video_settings(AVCodecContext* c, AVDictionary** options, bool fast);
void mp4_video_opened(video_file* f);
void mp4_file_options(AVDictionary** options);
// A packet of x264 as the file needs it: numbered on past own frames (video_file_h264.h).
bool mp4_x264_packet(video_file* f, AVPacket* packet, std::string& why);
bool mp4_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why);
void mkv_video_settings(AVCodecContext* c, AVDictionary** options, bool fast);
void mkv_file_options(AVDictionary** options);
bool mkv_picture(video_file* f, const uint32_t* picture, int64_t slot, std::string& why);
// The picture on show to the end, before the encoders are drained.
bool mkv_finish(video_file* f, std::string& why);
// The finished file's length into its header (mvhd, mehd, tkhd).
bool mp4_declare_length(video_file* f, std::string& why);
