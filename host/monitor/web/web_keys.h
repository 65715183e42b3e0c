// Keys typed in the page. The page sends each key as a text message "k", a hexadecimal digit
// of its modifiers (1 Shift, 2 Ctrl, 4 Alt) and the key's name as the browser's key events
// name it ("F1", "Enter", "ArrowUp", "a"). The server's thread queues what they mean; the
// machine's thread pushes them into the PC's keyboard, as the window's keys are pushed, at
// its poll points.
#pragma once
#include <cstddef>
#include <cstdint>

// What a key of the page does: a PC key (pc/key_codes.h), one of the host's own keys, or
// nothing (a key the PC's keyboard had no counterpart for).
enum class page_key_kind : uint8_t { none, pc, snapshot, record };
struct page_key {
    page_key_kind kind = page_key_kind::none;
    uint16_t code = 0;
};
page_key page_key_of(const char* message, size_t length);

// ---- The server's thread: a key message queued (a full queue drops it, as a full keyboard
// buffer does), and the machine's thread woken.
void page_keys_queue(const char* message, size_t length);

// ---- The machine's thread.
// A descriptor that is readable while keys wait (for a wait on input); -1 before setup.
int page_keys_fd();
void page_keys_setup();
// Pushes the waiting keys into the keyboard and runs the host's keys; true when a snapshot
// was taken.
bool page_keys_take();
void page_keys_shutdown();
// Makes the descriptor readable without a key (the server's thread has news for the
// machine's: it failed).
void page_keys_wake();
