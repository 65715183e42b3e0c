// Palette registers of the attribute controller, written during a vertical retrace, and the
// shadow copy of the values given to set_palette.
#include "ega/ega_hw.h"
#include "pc/bus.h"

uint8_t palette_shadow[16];

void write_palette_reg(int16_t index, int16_t value) {
    wait_retrace(); // its reads of 3DAh leave the attribute controller expecting an index
    outp(ega_attribute_port, uint8_t(index & 0x0F)); // bit 5 clear: palette open for writing
    outp(ega_attribute_port, uint8_t(value & 0x3F));
    outp(ega_attribute_port, 0x20); // bit 5 set: the palette goes back to the display
    inp(ega_input_status_1);        // the attribute controller expects an index again
}

void set_palette(int16_t index, int16_t value) {
    index = int16_t(index & 0x0F);
    palette_shadow[index] = uint8_t(value & 0xFF);
    write_palette_reg(index, value);
}

void set_palette_rgb(int16_t index, int16_t red, int16_t green, int16_t blue) {
    uint16_t value = red_bits[red & 3] | green_bits[green & 3] | blue_bits[blue & 3];
    set_palette(index, int16_t(value));
}
