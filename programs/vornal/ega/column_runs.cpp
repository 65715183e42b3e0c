// One-plane vertical runs, from a byte upward: plain CPU read-modify-writes that reach plane 0
// alone through Map Mask. The bytes of a run that lie off the screen (above line 0 or past the
// last line) are skipped.
#include "ega/ega_hw.h"
#include "ega/ega_ports.h"
#include "ega/primitives.h"

namespace {
template <typename Combine>
void column_run(uint16_t segment, uint16_t offset, int16_t count, Combine combine) {
    sequencer_out(seq_map_mask, 1);
    int32_t q = offset;
    for (int16_t n = 0; n < count && q >= 0; ++n, q -= bytes_per_line) {
        if (q >= plane_bytes) continue;
        uint8_t b = peekb(segment, uint16_t(q));
        pokeb(segment, uint16_t(q), combine(b));
    }
    sequencer_out(seq_map_mask, 0x0F);
}
} // namespace

void or_column_run(uint16_t segment, uint16_t offset, int16_t mask, int16_t count) {
    uint8_t m = uint8_t(mask & 0xFF);
    column_run(segment, offset, count, [m](uint8_t b) { return uint8_t(b | m); });
}

void and_column_run(uint16_t segment, uint16_t offset, int16_t mask, int16_t count) {
    uint8_t m = uint8_t(mask & 0xFF);
    column_run(segment, offset, count, [m](uint8_t b) { return uint8_t(b & m); });
}
