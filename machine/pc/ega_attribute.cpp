// Attribute controller, 3C0h: index and data bytes alternate through a flip-flop that a read of
// Input Status 1 resets to "index". An index byte with bit 5 clear opens the palette registers
// for writing and cuts the display off from them (the screen shows black); bit 5 set gives the
// palette back to the display. Palette registers hold 6 bits.
#include "pc/ega_state.h"

uint8_t ega_attribute_port_read(uint16_t) { return ega.attribute_index; }

void ega_attribute_port_write(uint16_t, uint8_t value) {
    if (!ega.attribute_expects_data) {
        ega.attribute_index = ega_field(value, 0, 6);
        ega.attribute_expects_data = true;
        ++ega.generation; // bit 5 may have cut the display off or given it back
        return;
    }
    ega.attribute_expects_data = false;
    uint8_t index = ega.attribute_register();
    if (index < ega_attr_palette + 16) {
        // The palette is writable only while the display is cut off from it.
        if (ega.palette_to_display()) return;
        ega.attribute[index] = ega_field(value, 0, 6);
    } else if (index <= ega_attr_horizontal_panning) {
        ega.attribute[index] = value;
    } else {
        return;
    }
    ++ega.generation;
}
