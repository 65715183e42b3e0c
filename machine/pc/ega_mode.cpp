// The register files and the mode set. The graphics controller's and the sequencer's registers
// are written inline (pc/ega_state.h) and read here; write mode 0 is worked out from them once
// they change. A mode set puts the registers in their resting state for the mode, the adapter's
// default palette, and clears that mode's memory and decodes it on the bus (A000h-AFFFh in mode
// 10h, B800h-BFFFh in modes 3 and 6).
#include <cstring>

#include "pc/bus.h"
#include "pc/ega_state.h"

namespace {
// Palette of the 16-colour modes on an enhanced display: the eight colours, brown for 6, then
// the eight bright colours.
constexpr uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

struct mode_registers {
    uint8_t sequencer[5];
    uint8_t graphics[9];
    uint8_t attribute_control[4]; // 10h..13h, from ega_attr_mode_control
};
constexpr mode_registers text_registers = {{0x03, 0x01, 0x03, 0x00, 0x03},
                                           {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
                                           {0x08, 0x00, 0x0F, 0x00}};
constexpr mode_registers cga_graphics_registers = {
    {0x03, 0x01, 0x01, 0x00, 0x06},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00, 0xFF},
    {0x01, 0x00, 0x01, 0x00}};
constexpr mode_registers ega_graphics_registers = {
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x01, 0x00, 0x0F, 0x00}};
// Gives back the pages of a range only where this adapter decodes them, so that another
// device's claim is never dropped.
void release_own_memory(uint32_t first, uint32_t size, mem_reader own) {
    for (uint32_t a = first; a < first + size; a += 1u << bus_page_shift)
        if (page_table[a >> bus_page_shift].read == own) bus_release_memory(a, 1);
}
} // namespace

void ega_claim_ports() {
    bus_claim_ports(ega_port_attribute, 1, ega_attribute_port_read, ega_attribute_port_write);
    bus_claim_ports(ega_port_sequencer_index, 2, ega_sequencer_port_read, ega_sequencer_port_write);
    bus_claim_ports(ega_port_graphics_index, 2, ega_graphics_port_read, ega_graphics_port_write);
    bus_claim_ports(ega_port_input_status_1, 1, ega_status_read, [](uint16_t, uint8_t) {});
}

uint8_t ega_graphics_port_read(uint16_t port) {
    if (port == ega_port_graphics_index) return ega.graphics_index;
    return ega.graphics[ega.graphics_index];
}

uint8_t ega_sequencer_port_read(uint16_t port) {
    if (port == ega_port_sequencer_index) return ega.sequencer_index;
    return ega.sequencer[ega.sequencer_index];
}

void ega_set_mode(uint8_t mode) {
    const mode_registers& r = mode == 0x10 ? ega_graphics_registers
                              : mode == 6  ? cga_graphics_registers
                                           : text_registers;
    ega.mode = mode;
    std::memset(ega.sequencer, 0, sizeof ega.sequencer);
    std::memcpy(ega.sequencer, r.sequencer, sizeof r.sequencer);
    std::memset(ega.graphics, 0, sizeof ega.graphics);
    std::memcpy(ega.graphics, r.graphics, sizeof r.graphics);
    std::memset(ega.attribute, 0, sizeof ega.attribute);
    if (mode == 6) {
        // Two colours: 0 black, 1 white.
        for (int i = 1; i < 16; ++i) ega.attribute[i] = 0x3F;
    } else {
        std::memcpy(ega.attribute, default_palette, sizeof default_palette);
    }
    std::memcpy(ega.attribute + ega_attr_mode_control, r.attribute_control,
                sizeof r.attribute_control);
    ega.graphics_index = 0;
    ega.sequencer_index = 0;
    ega.attribute_index = ega_attr_palette_to_display; // the palette belongs to the display
    ega.attribute_expects_data = false;
    ega.latches = 0;
    ega.cursor_row = 0;
    ega.cursor_column = 0;
    ega_graphics_registers_changed();

    if (mode == 0x10) {
        std::memset(ega.planes, 0, sizeof ega.planes);
        release_own_memory(ega_text_base, ega_text_memory_size, ega_text_read);
        bus_claim_memory(ega_graphics_base, ega_plane_size, ega_graphics_read, ega_graphics_write);
    } else {
        if (mode == 3) {
            for (uint32_t i = 0; i < ega_text_memory_size; i += 2) {
                ega.text_memory[i] = ' ';
                ega.text_memory[i + 1] = 0x07;
            }
        } else {
            std::memset(ega.text_memory, 0, sizeof ega.text_memory);
        }
        release_own_memory(ega_graphics_base, ega_plane_size, ega_graphics_read);
        bus_claim_memory(ega_text_base, ega_text_memory_size, ega_text_read, ega_text_write);
    }
    ++ega.generation;
    ++ega.mode_sets;
}
