// The screen stream's pictures: the machine's thread hands over the newest screen, and the
// server's thread turns it into messages, each made once for every viewer that needs it.
//
// A message (binary, little-endian), after the room the WebSocket library keeps before it:
//   u8  kind        1: a whole picture of the rectangle, 2: the rectangle's change
//   u32 frame       rises by one per message made; a change applies to frame - 1 only
//   f64 time        when the machine handed the screen over, milliseconds since 1970
//   u16 width, height              the screen's own pixels (640 x 350, 640 x 200)
//   u16 x, y, w, h                 the rectangle (the whole screen for kind 1)
//   u16 colours, then colours x 3 bytes of red, green, blue: the palette of the indices
//   a zlib stream of w x h bytes, column by column (each column from the top): the indices
//   (kind 1), or each index XOR the one shown before (kind 2)
// The palette keeps its order while the screen's size stays, so changes stay small.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- The machine's thread.
// The newest screen (width x height pixels, 0x00RRGGBB); rgb is swapped with the buffer that
// waited, which comes back for the next picture. Never waits longer than a swap.
void screen_exchange_put(std::vector<uint32_t>& rgb, int width, int height);

// ---- The server's thread.
// Takes the newest screen into the frames when one came; true when a new frame was made.
bool screen_frames_update();
// The frame the viewers are to reach (0 before any).
uint64_t screen_frames_newest();
// The message that brings a viewer that shows frame `shown` to the newest one: a change
// when it shows the one before, otherwise a whole picture. Bytes from `room` on; the room
// before them is the WebSocket library's. nullptr when the viewer is up to date.
std::vector<uint8_t>* screen_frames_message(uint64_t shown, size_t room);
// Everything forgotten (the server's end).
void screen_frames_reset();
