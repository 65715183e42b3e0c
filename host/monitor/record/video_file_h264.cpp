// The recorder's own H.264 frames (see video_file_h264.h): the few header fields of x264's
// stream they depend on, and the frames themselves, written bit by bit.
#include "monitor/record/video_file_h264.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {
constexpr int nal_slice = 1, nal_idr_slice = 5, nal_sps = 7, nal_pps = 8;
constexpr uint32_t p_slice = 5;          // every slice of the picture a P slice
constexpr uint32_t p_mb_type_i_pcm = 30; // I_PCM among a P slice's macroblock types
constexpr int pcm_luma = 16, pcm_chroma = 8;

// The NAL units of an Annex B stream: each one's bytes after its start code. A start code
// ends in the stream's only 0, 0, 1 (inside a unit emulation prevention breaks them up).
template <typename F> void each_nal(const uint8_t* data, int size, F&& f) {
    int at = 2, begin = -1;
    while (at < size) {
        const void* one = std::memchr(data + at, 1, size_t(size - at));
        if (!one) break;
        at = int(static_cast<const uint8_t*>(one) - data);
        if (data[at - 1] != 0 || data[at - 2] != 0) {
            ++at;
            continue;
        }
        if (begin >= 0) {
            int end = at - 2;
            while (end > begin && data[end - 1] == 0) --end; // a four-byte start code
            f(data + begin, end - begin);
        }
        begin = ++at;
    }
    if (begin >= 0 && begin < size) f(data + begin, size - begin);
}

// A NAL unit's payload with the emulation prevention bytes taken out (at most limit bytes).
std::vector<uint8_t> unescaped(const uint8_t* nal, int size, int limit) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (int i = 1; i < size && int(out.size()) < limit; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        out.push_back(nal[i]);
    }
    return out;
}

// Where in a NAL unit its payload's first count bytes end, emulation prevention bytes counted.
int escaped_end(const uint8_t* nal, int size, size_t count) {
    int zeros = 0, i = 1;
    for (size_t taken = 0; i < size && taken < count; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        ++taken;
    }
    return i;
}

struct bit_reader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    bool bad = false;
    uint32_t bit() {
        if (at >= bytes.size() * 8) {
            bad = true;
            return 0;
        }
        uint32_t v = (bytes[at >> 3] >> (7 - (at & 7))) & 1;
        ++at;
        return v;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
    uint32_t ue() {
        int zeros = 0;
        while (!bit()) {
            if (bad || ++zeros > 31) {
                bad = true;
                return 0;
            }
        }
        return (uint32_t(1) << zeros) - 1 + bits(zeros);
    }
    int32_t se() {
        uint32_t k = ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
};

struct bit_writer {
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;
    int count = 0;
    void bit(uint32_t v) {
        pending = pending << 1 | (v & 1);
        if (++count == 8) {
            bytes.push_back(uint8_t(pending));
            pending = 0;
            count = 0;
        }
    }
    void bits(uint32_t v, int n) {
        while (n-- > 0) bit(v >> n);
    }
    void ue(uint32_t v) {
        uint64_t x = uint64_t(v) + 1;
        int length = int(std::bit_width(x));
        bits(0, length - 1);
        bits(uint32_t(x), length);
    }
    void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }
    void align() {
        while (count) bit(0);
    }
};

bool high_profile(uint32_t profile) {
    for (uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
        if (profile == p) return true;
    return false;
}

bool read_sps(h264_stream& s, const std::vector<uint8_t>& rbsp) {
    bit_reader r{rbsp};
    uint32_t profile = r.bits(8);
    r.bits(16); // constraint flags, level
    r.ue();     // its id
    if (high_profile(profile)) {
        if (r.ue() != 1) return false;               // 4:2:0 only
        if (r.ue() != 0 || r.ue() != 0) return false; // 8 bits only
        r.bit();
        if (r.bit()) return false; // scaling matrices
    }
    s.log2_max_frame_num = int(r.ue()) + 4;
    s.poc_type = int(r.ue());
    if (s.poc_type == 0) s.log2_max_poc_lsb = int(r.ue()) + 4;
    else if (s.poc_type != 2) return false;
    s.reference_frames = int(r.ue());
    r.bit(); // gaps in frame numbers
    s.width_mbs = int(r.ue()) + 1;
    s.height_mbs = int(r.ue()) + 1;
    bool frames_only = r.bit();
    return frames_only && !r.bad && s.log2_max_frame_num <= 16 && s.log2_max_poc_lsb <= 16;
}

bool read_pps(h264_stream& s, const std::vector<uint8_t>& rbsp) {
    bit_reader r{rbsp};
    s.pps_id = int(r.ue());
    r.ue(); // its sequence set
    if (r.bit()) return false; // CABAC
    if (r.bit()) return false; // a bottom field's picture order
    if (r.ue() != 0) return false; // slice groups
    r.ue();
    r.ue(); // reference list lengths (each own slice says its own)
    if (r.bit()) return false; // weighted prediction
    r.bits(2);
    r.se();
    r.se();
    r.se();
    s.deblocking_control = r.bit();
    r.bit(); // constrained intra prediction
    if (r.bit()) return false; // redundant pictures
    return !r.bad;
}

// A NAL unit, Annex B: start code, header, payload with emulation prevention bytes.
void put_nal(uint8_t header, const std::vector<uint8_t>& payload, std::vector<uint8_t>& out) {
    out.insert(out.end(), {0, 0, 0, 1, header});
    int zeros = 0;
    for (uint8_t b : payload) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}
} // namespace

void h264_read_headers(h264_stream& s, const uint8_t* data, int size) {
    bool sps = false, pps = false, ok = true;
    each_nal(data, size, [&](const uint8_t* nal, int n) {
        if (n < 2) return;
        int type = nal[0] & 0x1F;
        if (type == nal_sps) {
            ok = ok && !sps && read_sps(s, unescaped(nal, n, 256));
            sps = true;
        } else if (type == nal_pps) {
            ok = ok && !pps && read_pps(s, unescaped(nal, n, 256));
            pps = true;
        }
    });
    s.usable = ok && sps && pps;
}

bool h264_repeats_fit(const h264_stream& s) {
    // One reference frame: x264's next frame refers to the repeat alone, never past it to
    // a frame the repeat pushed out. Picture order from the frame numbers: renumbering the
    // frames is all it takes.
    return s.usable && s.reference_frames == 1 && s.poc_type == 2;
}

bool h264_note_packet(h264_stream& s, const uint8_t* data, int size) {
    const uint32_t frame_nums = uint32_t(1) << s.log2_max_frame_num;
    bool renumber = false;
    s.renumbered.clear();
    each_nal(data, size, [&](const uint8_t* nal, int n) {
        int type = n < 2 ? 0 : nal[0] & 0x1F;
        if (type != nal_slice && type != nal_idr_slice) {
            s.renumbered.insert(s.renumbered.end(), {0, 0, 0, 1});
            s.renumbered.insert(s.renumbered.end(), nal, nal + n);
            return;
        }
        // Own frames number on from a reference frame only.
        if ((nal[0] & 0x60) == 0) s.usable = false;
        if (type == nal_idr_slice) s.own_frames = 0;
        renumber = renumber || s.own_frames > 0;
        std::vector<uint8_t> rbsp = unescaped(nal, n, 32);
        bit_reader r{rbsp};
        r.ue(); // first macroblock
        r.ue(); // slice type
        r.ue(); // picture set
        const size_t at = r.at;
        s.frame_num = (r.bits(s.log2_max_frame_num) + s.own_frames) & (frame_nums - 1);
        if (type == nal_idr_slice) r.ue();
        if (s.poc_type == 0) s.poc_lsb = r.bits(s.log2_max_poc_lsb);
        if (r.bad) s.usable = false;
        if (s.own_frames == 0) return;
        if (r.bad) { // kept as it is: no own frame follows (usable)
            s.renumbered.insert(s.renumbered.end(), {0, 0, 0, 1});
            s.renumbered.insert(s.renumbered.end(), nal, nal + n);
            return;
        }
        // The same width: the rest of the slice stays where it was. Past a nonzero byte
        // emulation prevention starts afresh, so the header up to the first such byte after
        // the field is escaped again and the rest of the unit kept as it is.
        size_t end = (at + size_t(s.log2_max_frame_num) - 1) / 8 + 1;
        while (end < rbsp.size() && rbsp[end] == 0) ++end;
        int kept = n;
        if (end < rbsp.size()) {
            rbsp.resize(end + 1);
            kept = escaped_end(nal, n, rbsp.size());
        } else {
            rbsp = unescaped(nal, n, n);
        }
        for (int i = s.log2_max_frame_num - 1, bit = int(at); i >= 0; --i, ++bit) {
            uint8_t mask = uint8_t(0x80 >> (bit & 7));
            if ((s.frame_num >> i) & 1) rbsp[size_t(bit) >> 3] |= mask;
            else rbsp[size_t(bit) >> 3] &= uint8_t(~mask);
        }
        put_nal(nal[0], rbsp, s.renumbered);
        s.renumbered.insert(s.renumbered.end(), nal + kept, nal + n);
    });
    return renumber;
}

void h264_own_frame(h264_stream& s, const uint8_t* const planes[3], const int strides[3],
                    int luma_height, const std::vector<uint8_t>& changed,
                    std::vector<uint8_t>& out) {
    s.frame_num = (s.frame_num + 1) & ((uint32_t(1) << s.log2_max_frame_num) - 1);
    ++s.own_frames;
    if (s.poc_type == 0) s.poc_lsb = (s.poc_lsb + 2) & ((uint32_t(1) << s.log2_max_poc_lsb) - 1);
    bit_writer w;
    w.ue(0);       // from the first macroblock
    w.ue(p_slice);
    w.ue(uint32_t(s.pps_id));
    w.bits(s.frame_num, s.log2_max_frame_num);
    if (s.poc_type == 0) w.bits(s.poc_lsb, s.log2_max_poc_lsb);
    w.bit(1);  // the reference list's length given here:
    w.ue(0);   // one frame, the one before
    w.bit(0);  // in its usual order
    w.bit(0);  // marked by the sliding window
    w.se(0);   // the picture's quantiser (no macroblock uses it)
    if (s.deblocking_control) w.ue(1); // no deblocking: a skipped block is the one before
    const int chroma_height = (luma_height + 1) / 2;
    uint32_t skipped = 0;
    const int mbs = s.width_mbs * s.height_mbs;
    for (int mb = 0; mb < mbs; ++mb) {
        if (!changed[size_t(mb)]) {
            ++skipped;
            continue;
        }
        w.ue(skipped);
        skipped = 0;
        w.ue(p_mb_type_i_pcm);
        w.align();
        int x = mb % s.width_mbs, y = mb / s.width_mbs;
        for (int row = 0; row < pcm_luma; ++row) {
            int line = std::min(y * pcm_luma + row, luma_height - 1);
            const uint8_t* from = planes[0] + ptrdiff_t(line) * strides[0] + x * pcm_luma;
            w.bytes.insert(w.bytes.end(), from, from + pcm_luma);
        }
        for (int p = 1; p <= 2; ++p)
            for (int row = 0; row < pcm_chroma; ++row) {
                int line = std::min(y * pcm_chroma + row, chroma_height - 1);
                const uint8_t* from = planes[p] + ptrdiff_t(line) * strides[p] + x * pcm_chroma;
                w.bytes.insert(w.bytes.end(), from, from + pcm_chroma);
            }
    }
    if (skipped > 0) w.ue(skipped);
    w.bit(1); // the slice's stop bit
    w.align();
    put_nal(0x41, w.bytes, out); // a reference frame (nal_ref_idc 2), a non-IDR slice
}
