// The recorder's file on its own: a run of pictures given straight to the encoders, every
// frame of the file read back. The encoders work on what changed (rows of the .mp4's frame,
// its own frames of changed macroblocks between x264's) and show again what recurs (kept .mkv
// packets): each decoded frame must still be its picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/monitor/record/video_file_h264.h"
#include "host/monitor/record/video_library.h"
#include "media.h"
#include "run_folder.h"

namespace {
constexpr int w = video_picture_width, h = video_picture_height;
using picture = std::vector<uint32_t>;

// The 64 colours of the adapter's levels, one to a block of the background: every colour
// through the .mp4's colour table, some of them sharing its slots.
picture background() {
    static const uint32_t level[4] = {0x00, 0x55, 0xAA, 0xFF};
    picture p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int c = (y / 44) * 8 + x / 80;
            p[size_t(y) * w + size_t(x)] = level[c >> 4] << 16 | level[(c >> 2) & 3] << 8 | level[c & 3];
        }
    return p;
}

// Picture n: the background with a bar of n's height and, for some n, a changed first or
// last column on a row; from 100 on, picture n - 100 with a whole row of another colour.
picture numbered(int n) {
    picture p = background();
    int small = n % 100;
    for (int y = h - 1 - 3 * small; y < h; ++y)
        for (int x = 300; x < 304; ++x) p[size_t(y) * w + size_t(x)] = 0xFFFF55;
    if (small % 2) p[size_t(10 + small) * w] = 0xAA0000;
    if (small % 3) p[size_t(20 + small) * w + (w - 1)] = 0x00AAAA;
    if (n >= 100)
        for (int x = 0; x < w; ++x) p[size_t(100 + small) * w + size_t(x)] = 0x5555FF;
    return p;
}

bool near_colour(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 28) return false;
    return true;
}

struct file_case {
    const char* name;
    video_kind kind;
    int scale; // the frame's pixels to a picture's
    bool exact;
};

class VideoFile : public ::testing::TestWithParam<file_case> {};

TEST_P(VideoFile, EveryFrameIsItsPicture) {
    const file_case& k = GetParam();
    std::string why;
    const video_file_functions* v = video_library(why);
    ASSERT_NE(v, nullptr) << why;
    scratch_folder scratch;
    std::string path = scratch / (std::string("run.") + k.name);

    // A few pictures in turn (as bars moving to and fro), pictures repeated as "the same"
    // (-1), a run of more distinct pictures than are kept, the first ones again; then
    // pictures that change a whole row (100 on) and small changes again, past the next
    // keyframe a second on.
    std::vector<int> shown = {0, 1, 2, 1, 0, 1, 2, 2, -1, -1, 3, 1};
    for (int n = 4; n < 16; ++n) shown.push_back(n);
    for (int n : {0, 15, 1, 14, -1, 2, 0, 102, 2, 3, 103, 104, -1, 4}) shown.push_back(n);
    while (shown.size() < 75) shown.push_back(int(shown.size() % 5));
    for (int n : {105, 5, -1}) shown.push_back(n);
    video_file* file = v->open(path, k.kind, false, why);
    ASSERT_NE(file, nullptr) << why;
    std::vector<int> expected;
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        picture p = numbered(shown[slot] < 0 ? 0 : shown[slot]);
        ASSERT_TRUE(v->picture(file, shown[slot] < 0 ? nullptr : p.data(), int64_t(slot), why)) << why;
        expected.push_back(shown[slot] < 0 ? expected.back() : shown[slot]);
    }
    ASSERT_TRUE(v->close(file, false, why)) << why;

    std::vector<rgb_frame> frames = decode_frames(path, 0.0, 1000, w * k.scale, h * k.scale);
    ASSERT_EQ(frames.size(), shown.size());
    for (size_t slot = 0; slot < frames.size(); ++slot) {
        picture want = numbered(expected[slot]);
        long unlike = 0;
        for (int y = 0; y < h * k.scale; ++y)
            for (int x = 0; x < w * k.scale; ++x) {
                uint32_t a = frames[slot].at(x, y), b = want[size_t(y / k.scale) * w + size_t(x / k.scale)];
                if (k.exact ? a != b : !near_colour(a, b)) ++unlike;
            }
        EXPECT_EQ(unlike, 0) << "frame " << slot << " (picture " << expected[slot] << ")";
    }
}

// Every frame of an .mp4 as its decoder gives it (YUV 4:2:0), the decoder stopping at the
// first error in the stream; empty if there is one.
std::vector<std::string> decoded_yuv(const std::string& path) {
    int status = -1;
    std::string bytes = command_output("ffmpeg -v error -err_detect explode -xerror -i '" + path +
                                           "' -f rawvideo -pix_fmt yuv420p -",
                                       &status);
    std::vector<std::string> frames;
    const size_t size = size_t(w) * 2 * size_t(h) * 2 * 3 / 2;
    if (status != 0) return frames;
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        frames.push_back(bytes.substr(at, size));
    return frames;
}

// Inside x264's run (pictures that change a whole row), a picture shown again is a frame of
// skips that x264's later frames predict from as from x264's own last one: each repeat is
// its frame before to the bit, and every other frame is what x264 makes of the same pictures
// given without the repeats. In fast pace x264 writes several slices to a frame, each one
// renumbered; frame numbers wrap at 16 here.
class VideoFileMp4 : public ::testing::TestWithParam<bool> {};

TEST_P(VideoFileMp4, RepeatsInsideX264sRunChangeNothing) {
    const bool fast = GetParam();
    std::string why;
    const video_file_functions* v = video_library(why);
    ASSERT_NE(v, nullptr) << why;
    scratch_folder scratch;
    // Within one second: no keyframe but the first. -1 is "the same", -2 the same picture
    // given again.
    const std::vector<int> shown = {0,  101, -1, -1, 102, -2, -1, -1, -1, -1, 103, 104, -2,
                                    105, -1, 106, 107, -1, -2, 108, -1, -1, -1, -1, -1, 109};
    std::vector<int> pictures;
    for (int n : shown)
        if (n >= 0) pictures.push_back(n);
    auto write = [&](const std::string& path, const std::vector<int>& run) {
        video_file* file = v->open(path, video_kind::mp4, fast, why);
        ASSERT_NE(file, nullptr) << why;
        int last = 0;
        for (size_t slot = 0; slot < run.size(); ++slot) {
            if (run[slot] >= 0) last = run[slot];
            picture p = numbered(last);
            const uint32_t* given = run[slot] == -1 ? nullptr : p.data();
            ASSERT_TRUE(v->picture(file, given, int64_t(slot), why)) << why;
        }
        ASSERT_TRUE(v->close(file, false, why)) << why;
    };
    write(scratch / "repeats.mp4", shown);
    write(scratch / "plain.mp4", pictures);

    std::vector<std::string> with = decoded_yuv(scratch / "repeats.mp4");
    std::vector<std::string> plain = decoded_yuv(scratch / "plain.mp4");
    ASSERT_EQ(with.size(), shown.size());
    ASSERT_EQ(plain.size(), pictures.size());
    size_t next = 0;
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        if (shown[slot] < 0) EXPECT_TRUE(with[slot] == with[slot - 1]) << "repeat in slot " << slot;
        else
            EXPECT_TRUE(with[slot] == plain[next++]) << "picture " << shown[slot] << ", slot " << slot;
    }
    media_info info;
    ASSERT_TRUE(probe(scratch / "repeats.mp4", info));
    const auto* video = info.of_type("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->at("r_frame_rate"), "60/1");
    EXPECT_EQ(video->at("avg_frame_rate"), "60/1");
}

// A NAL unit's payload with emulation prevention bytes, as the standard has them.
std::vector<uint8_t> escaped(uint8_t header, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out = {0, 0, 0, 1, header};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Renumbering an x264 slice where its frame number makes or ends a run of zero bytes: the
// unit is escaped anew where the new number needs it, the rest of it unchanged.
TEST(VideoFileMp4, RenumberedSlicesAreEscapedAnew) {
    // The header: first macroblock 0, a P slice, set 0 (1 00110 1), then 4 bits of frame
    // number from the first byte's last bit on, the second byte's other bits 0.
    struct renumber_case {
        uint32_t frame_num, own_frames;
        std::vector<uint8_t> after; // the slice's bytes after the header's first two
    };
    const renumber_case cases[] = {
        {0, 5, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x80}}, // zeros end
        {11, 5, {0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x80}},      // zeros begin (16 wraps to 0)
        {3, 1, {}},     // (48 zeros, then 0x80) no nonzero byte among those read for the header
        {0, 2, {0x80}}, // a slice of three bytes
    };
    for (const renumber_case& k : cases) {
        auto slice = [&](uint32_t frame_num) {
            std::vector<uint8_t> rbsp = k.after;
            if (rbsp.empty()) rbsp.assign(48, 0), rbsp.push_back(0x80);
            rbsp.insert(rbsp.begin(),
                        {uint8_t(0x9A | (frame_num >> 3)), uint8_t((frame_num & 7) << 5)});
            return rbsp;
        };
        h264_stream s;
        s.usable = true;
        s.log2_max_frame_num = 4;
        s.poc_type = 2;
        s.own_frames = k.own_frames;
        // A reference frame's slice, not IDR, after a unit of another kind.
        std::vector<uint8_t> packet = escaped(0x61, slice(k.frame_num));
        std::vector<uint8_t> sei = escaped(0x06, {0x05, 0x00, 0x00, 0x01, 0x80});
        packet.insert(packet.begin(), sei.begin(), sei.end());
        ASSERT_TRUE(h264_note_packet(s, packet.data(), int(packet.size())));
        uint32_t renumbered = (k.frame_num + k.own_frames) & 15;
        std::vector<uint8_t> want = escaped(0x61, slice(renumbered));
        want.insert(want.begin(), sei.begin(), sei.end());
        EXPECT_EQ(s.renumbered, want) << "frame " << k.frame_num << " + " << k.own_frames;
        EXPECT_EQ(s.frame_num, renumbered);
        EXPECT_TRUE(s.usable);
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, VideoFileMp4, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "fast" : "real_time");
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, VideoFile,
                         ::testing::Values(file_case{"mp4", video_kind::mp4, 2, false},
                                           file_case{"mkv", video_kind::mkv, 1, true}),
                         [](const ::testing::TestParamInfo<file_case>& i) { return std::string(i.param.name); });
} // namespace
