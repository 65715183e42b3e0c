// How the terminal monitor draws the graphics screens (PC_TERMINAL_GRAPHICS).
#pragma once

enum class terminal_graphics { symbols, sixel, kitty };

// Reads PC_TERMINAL_GRAPHICS: auto, kitty, sixel or symbols; anything else ends the run with
// a setting error.
void terminal_graphics_setting();
// The form to draw in: the one set, or for auto kitty or sixel where the terminal is known to
// show them (the environment, through libchafa's terminal list) or says it shows sixel when
// asked (its device attributes, a quarter second at most; keys typed meanwhile are kept),
// and symbols otherwise, always inside a multiplexer.
terminal_graphics terminal_graphics_form();

// Both descriptors are the same terminal.
bool terminal_same_device(int a, int b);
