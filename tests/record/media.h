// Reading the recorder's files back with the FFmpeg command-line tools (ffprobe, ffmpeg), as
// any user's player would: streams and their properties, decoded frames, decoded sound.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Standard output of a shell command (standard error dropped); exit status in *status.
std::string command_output(const std::string& command, int* status = nullptr);

struct media_info {
    std::vector<std::map<std::string, std::string>> streams; // ffprobe's fields, by stream
    double duration = -1.0;                                  // the container's, -1 unknown
    const std::map<std::string, std::string>* of_type(const std::string& type) const;
};
// False when ffprobe cannot read the file.
bool probe(const std::string& path, media_info& info);

struct rgb_frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
// count frames from time t on, at the file's own size and at 60 a second, each showing what a
// player shows at its moment (a frame left out of the file is the one before it again: the
// file is decoded from its start, as a seek by time on the input would skip a held picture).
std::vector<rgb_frame> decode_frames(const std::string& path, double t, int count, int width,
                                     int height);
// What ffmpeg says decoding every packet of the file with errors made fatal (-err_detect
// explode): "" for a clean file.
std::string strict_decode_errors(const std::string& path);
// Seconds of picture in the file, every frame decoded (for short files).
double picture_seconds(const std::string& path);
// Sound from t for seconds, mono at 48 kHz, full scale 1.0.
std::vector<float> decode_sound(const std::string& path, double t, double seconds);
// The frequency (Hz, in steps of step_hz from low to high) with the most energy in samples.
double strongest_frequency(const std::vector<float>& samples, double rate, double low,
                           double high, double step_hz);

// The lengths an .mp4's header declares, in seconds (-1 where it has none): mvhd's, and
// mehd's (in mvex, the length of all its fragments).
struct mp4_lengths {
    double mvhd = -1.0, mehd = -1.0;
};
mp4_lengths mp4_header_lengths(const std::string& path);
