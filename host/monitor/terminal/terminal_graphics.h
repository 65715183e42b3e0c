// How the terminal monitor draws the graphics screens (PC_TERMINAL_GRAPHICS).
#pragma once
#include "monitor/terminal/terminal_picture.h"

enum class terminal_graphics { symbols, sixel, kitty };

// Reads PC_TERMINAL_GRAPHICS (auto, kitty, sixel or symbols), PC_TERMINAL_SYMBOLS (auto,
// sextants, quadrants, blocks or ascii) and PC_TERMINAL_FIT (aspect or fill); anything else
// ends the run with a setting error.
void terminal_graphics_setting();
// The form to draw in: the one set, or for auto kitty or sixel where the terminal is known to
// show them (the environment, through libchafa's terminal list) or says it shows sixel when
// asked (its device attributes, a quarter second at most, asked once for both questions;
// keys typed meanwhile are kept),
// and symbols otherwise, always inside a multiplexer.
terminal_graphics terminal_graphics_form();
// 24-bit colour: COLORTERM says so, or the terminal, asked (with the question above, once),
// gives back a 24-bit colour that it was set.
bool terminal_truecolor();
// The symbols set, or for auto sextants in terminals that draw them themselves (kitty, foot,
// WezTerm) and quadrants and half blocks, which every font has, elsewhere.
terminal_symbols terminal_symbols_set();
// The picture fills the terminal (PC_TERMINAL_FIT=fill) rather than keeping 4:3.
bool terminal_fill();

// Both descriptors are the same terminal.
bool terminal_same_device(int a, int b);
