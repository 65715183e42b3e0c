// The vertical retrace wait. Each phase gives up after a very large number of reads, so that a
// missing adapter (a port that never changes) cannot hang the program; a working adapter
// changes the bit long before that.
#include "ega/ega_hw.h"
#include "pc/bus.h"

namespace {
constexpr uint32_t max_status_reads = 1u << 22;
constexpr uint8_t vertical_retrace = 0x08;
} // namespace

void wait_retrace() {
    // Let a retrace already in progress go, then wait for the next one to begin.
    for (uint32_t n = 0; n < max_status_reads && (inp(ega_input_status_1) & vertical_retrace); ++n) {
    }
    for (uint32_t n = 0; n < max_status_reads && !(inp(ega_input_status_1) & vertical_retrace); ++n) {
    }
}
