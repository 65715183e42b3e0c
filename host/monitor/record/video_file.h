// A video file of the PC's monitor with the board's input as its sound, written through the
// FFmpeg libraries as it goes:
//   .mp4: H.264 (yuv420p) and AAC, fragmented (a fragment a second), the picture doubled so
//         that each screen pixel is a whole 2 x 2 block and keeps its colour; a frame that
//         changes in a few places is made here (video_file_h264.h), the others by x264;
//   .mkv: FFV1 (RGB, lossless) and FLAC, in clusters of a second; a frame is written only
//         when its picture differs from the one on show.
// Both are marked with the sample aspect ratio that shows the 640 x 350 picture at 4:3.
// Every call returns false with the reason in why once the file cannot be written; the file
// is then to be closed with video_file_close, which keeps what was written.
#pragma once
#include <cstdint>
#include <string>

enum class video_kind { mp4, mkv };

// The picture that goes in: 640 x 350 pixels, 0x00RRGGBB, whatever the screen's own size.
constexpr int video_picture_width = 640;
constexpr int video_picture_height = 350;
constexpr int video_frame_rate = 60;
constexpr int video_sound_rate = 48000;

struct video_file;

// Creates (or replaces) path; null with why on failure. Fast: the encoders may take more
// threads (nothing else waits on them).
video_file* video_file_open(const std::string& path, video_kind kind, bool fast,
                            std::string& why);
// The frame of slot (its time slot / 60 s); slots only grow, and a slot skipped keeps the
// previous picture on show. A null picture is the last one again.
bool video_file_picture(video_file* file, const uint32_t* picture, int64_t slot, std::string& why);
// Sound at rate, following what came before without a gap.
bool video_file_sound(video_file* file, double rate, const float* samples, int count,
                      std::string& why);
// Silence of this many seconds, at the rate of the sound before it.
bool video_file_silence(video_file* file, double seconds, std::string& why);
// Seconds of sound given so far.
double video_file_sound_seconds(const video_file* file);
// The encoders drained, the file finished and closed, the record freed. After a failure it
// closes what was written; false (with why) when finishing it failed.
bool video_file_close(video_file* file, bool failed, std::string& why);

// The encoders live in a library of their own (vornal-recorder.so, beside the programs or in
// their library folder), loaded when a recording begins: the FFmpeg libraries and the codecs
// they bring cost every run of every program time and memory to load, recording or not.
struct video_file_functions {
    video_file* (*open)(const std::string& path, video_kind kind, bool fast, std::string& why);
    bool (*picture)(video_file* file, const uint32_t* picture, int64_t slot, std::string& why);
    bool (*sound)(video_file* file, double rate, const float* samples, int count,
                  std::string& why);
    bool (*silence)(video_file* file, double seconds, std::string& why);
    double (*sound_seconds)(const video_file* file);
    bool (*close)(video_file* file, bool failed, std::string& why);
};
extern "C" const video_file_functions* vornal_video_file_functions();
