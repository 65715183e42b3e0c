/*
 * Measures recorded media files for the tests. Most functions run ffprobe or ffmpeg through the
 * shell and turn the printed text or raw bytes into stream properties, frames, samples or a
 * length. The samples of decode_sound can go on to strongest_frequency, with a rate of 48000.
 * mp4_header_lengths runs no tool: it walks the boxes at the start of the file itself, to read the
 * lengths written there.
 */
#include "media.h"

#include "program_run.h"

#include <fstream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string command_output(const std::string& command, int* status) {
    return shell_output(command + " 2>/dev/null", status);
}

// Gives the first stream of that type, or null. The pointer leads into streams, so it holds only
// while this record lives and its streams are not changed.
const std::map<std::string, std::string>* media_info::of_type(const std::string& type) const {
    for (const auto& s : streams) {
        auto it = s.find("codec_type");
        if (it != s.end() && it->second == type) return &s;
    }
    return nullptr;
}

// Adds to info without clearing it, so a record used twice keeps the earlier streams. A duration
// of "N/A" leaves info.duration as it was.
bool probe(const std::string& path, media_info& info) {
    int status = 0;
    std::string text = command_output("ffprobe -v error -show_streams -show_format -of "
                                      "default=nw=0 '" + path + "'", &status);
    if (status != 0 || text.empty()) return false;
    std::istringstream lines(text);
    std::string line;
    std::map<std::string, std::string>* stream = nullptr;
    bool in_format = false;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]") {
            info.streams.emplace_back();
            // Growing the vector can move its elements, so the pointer is taken anew after each
            // stream is added.
            stream = &info.streams.back();
            continue;
        }
        if (line == "[FORMAT]") in_format = true;
        if (line.empty() || line[0] == '[') {
            if (line != "[FORMAT]") in_format = in_format && line != "[/FORMAT]";
            // Only the stream's own end mark closes it: pairs from a section nested inside it land
            // in the same map, where a repeated key keeps its last value.
            if (line == "[/STREAM]") stream = nullptr;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (stream) (*stream)[key] = value;
        else if (in_format && key == "duration" && value != "N/A") info.duration = std::atof(value.c_str());
    }
    return true;
}

// The width and height must be the picture's real size, since nothing is scaled and the bytes
// carry no frame marks. A 640 by 480 frame takes 921600 bytes; an incomplete last frame is
// dropped, and fewer than count may come back.
std::vector<rgb_frame> decode_frames(const std::string& path, double t, int count, int width,
                                     int height) {
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -v error -i '%s' -vf fps=60 -ss %.4f -frames:v %d -f rawvideo -pix_fmt rgb24 -",
                  path.c_str(), t, count);
    std::string bytes = command_output(command);
    std::vector<rgb_frame> frames;
    size_t size = size_t(width) * size_t(height) * 3;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        rgb_frame f;
        f.width = width;
        f.height = height;
        f.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size));
        frames.push_back(std::move(f));
    }
    return frames;
}

std::string strict_decode_errors(const std::string& path) {
    return command_output("ffmpeg -v error -err_detect explode -i '" + path + "' -f null - 2>&1");
}

double picture_seconds(const std::string& path) {
    std::string text = command_output("ffmpeg -v error -i '" + path +
                                      "' -map 0:v:0 -vf fps=60 -f framecrc - | grep -c '^0,'");
    // framecrc prints one line per frame, so 90 lines at 60 frames a second give 1.5 seconds.
    return std::atoi(text.c_str()) / 60.0;
}

std::vector<float> decode_sound(const std::string& path, double t, double seconds) {
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -v error -ss %.4f -t %.4f -i '%s' -vn -ac 1 -ar 48000 -f s16le -", t,
                  seconds, path.c_str());
    std::string bytes = command_output(command);
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The low byte comes first. Each goes through uint8_t so that a negative char does not
        // spread its sign over the other byte: 0x00, 0x40 gives 16384, which becomes 0.5.
        int16_t v = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
        samples[i] = float(v) / 32768.0f;
    }
    return samples;
}

// Correlates the samples with a cosine and a sine at each step from low to high, so the answer is
// no finer than step_hz. Taking both makes the phase irrelevant. Equal powers keep the lower
// frequency, and silence or no samples gives low.
double strongest_frequency(const std::vector<float>& samples, double rate, double low,
                           double high, double step_hz) {
    double best = low, best_power = -1.0;
    for (double f = low; f <= high; f += step_hz) {
        double re = 0.0, im = 0.0, w = 2.0 * M_PI * f / rate;
        for (size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(w * double(i));
            im += samples[i] * std::sin(w * double(i));
        }
        double power = re * re + im * im;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

namespace {
// Stops at the end of b instead of reading past it, so a number cut off there comes out shorter.
uint64_t big_endian(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes && at + size_t(i) < b.size(); ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}
} // namespace

mp4_lengths mp4_header_lengths(const std::string& path) {
    mp4_lengths lengths;
    std::string b;
    {
        std::ifstream in(path, std::ios::binary);
        b.resize(64 * 1024);
        in.read(b.data(), long(b.size()));
        // Cut to what was read; a file that cannot be opened leaves it empty, and the walk finds
        // no boxes.
        b.resize(size_t(in.gcount()));
    }
    double timescale = 0.0;
    // Down through moov and mvex; other boxes are passed over.
    std::vector<std::pair<size_t, size_t>> levels = {{0, b.size()}};
    // An inner level waits until the level around it has been walked to its end. So mvhd, directly
    // in moov, has set the timescale before mehd inside mvex is reached, whichever box comes
    // first.
    while (!levels.empty()) {
        auto [at, end] = levels.back();
        levels.pop_back();
        while (at + 8 <= end) {
            size_t size = size_t(big_endian(b, at, 4));
            std::string type = b.substr(at + 4, 4);
            // A box that runs beyond its level ends the walk of that level, so moov must lie whole
            // within the 64 KiB read.
            if (size < 8 || at + size > end) break;
            // Version 1 boxes hold 64-bit times, which moves the later fields: in mvhd the
            // timescale goes from byte 20 to 28 and the duration from 24 to 32.
            bool v1 = at + 8 < b.size() && b[at + 8] == 1;
            if (type == "moov" || type == "mvex") levels.push_back({at + 8, at + size});
            if (type == "mvhd") {
                timescale = double(big_endian(b, at + (v1 ? 28 : 20), 4));
                if (timescale > 0)
                    lengths.mvhd = double(big_endian(b, at + (v1 ? 32 : 24), v1 ? 8 : 4)) / timescale;
            }
            if (type == "mehd" && timescale > 0)
                lengths.mehd = double(big_endian(b, at + 12, v1 ? 8 : 4)) / timescale;
            at += size;
        }
    }
    return lengths;
}
