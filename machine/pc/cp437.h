// Code page 437 as Unicode (the control characters as the PC's glyphs, 0 and FFh as space).
#pragma once
#include <cstdint>

extern const uint16_t cp437_unicode[256];
