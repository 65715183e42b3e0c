// The recorder's own H.264 frames between x264's: a screen that changes in a few places (a
// readout, a bar) is a P frame whose unchanged macroblocks are skipped (a copy of the frame
// before) and whose changed ones are carried uncompressed (I_PCM), every pixel exact. Such a
// frame costs microseconds where x264 takes a millisecond or more for the whole picture.
//
// The frames fit into x264's stream as its own would: the same parameter sets, reference
// frames numbered on from x264's last one. x264 knows nothing of them and predicts from its
// own last picture, so the frame after a run of them that x264 makes must stand alone (an
// IDR frame). The stream must be one these frames fit: CAVLC, progressive, one reference
// list without weights, picture order from the frame numbers or sent in each slice.
//
// Inside a run of x264's frames, a picture shown again is an own frame of skipped macroblocks
// only: its picture is x264's last one exactly, so x264's next frame may predict from it as
// from its own (with one reference frame). x264's later frames are numbered on past such
// repeats: their slices' frame numbers are rewritten, the picture order following from them.
#pragma once
#include <cstdint>
#include <vector>

struct h264_stream {
    bool usable = false; // x264's parameter sets are of a form the own frames fit
    int width_mbs = 0, height_mbs = 0;
    int log2_max_frame_num = 0;
    int poc_type = 0, log2_max_poc_lsb = 0;
    int pps_id = 0;
    int reference_frames = 0; // the most a frame may refer to
    bool deblocking_control = false; // slices say whether the deblocking filter runs
    // The last frame in the stream, x264's or own.
    uint32_t frame_num = 0, poc_lsb = 0;
    // Own frames since x264's last IDR frame: added to x264's frame numbers (in their range).
    uint32_t own_frames = 0;
    std::vector<uint8_t> renumbered; // an x264 packet with its frame numbers rewritten
};

// Whether a repeat may go between x264's frames: a frame of skips that x264's next one can
// predict from as from x264's own last picture.
bool h264_repeats_fit(const h264_stream& s);

// Reads the sequence and picture parameter sets (Annex B, as x264 gives them).
void h264_read_headers(h264_stream& s, const uint8_t* data, int size);
// A packet of x264 (Annex B): the last frame's number (and picture order) from its slices.
// True when own frames came after x264's last IDR frame: the packet to write instead, its
// slices renumbered past them, is in s.renumbered.
bool h264_note_packet(h264_stream& s, const uint8_t* data, int size);
// An own frame, appended to out in Annex B: a P frame whose macroblocks with changed[i] set
// are I_PCM from the planes (Y, U, V of 4:2:0, rows beyond the heights repeating the last
// one), and every other one skipped. A repeat (see above) is an own frame with none changed.
void h264_own_frame(h264_stream& s, const uint8_t* const planes[3], const int strides[3],
                    int luma_height, const std::vector<uint8_t>& changed,
                    std::vector<uint8_t>& out);
