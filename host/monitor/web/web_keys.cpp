// The page's keys: named as the browser names them, turned into the PC's as the window turns
// its own, and handed across threads in a small bounded queue.
#include "monitor/web/web_keys.h"

#include "monitor/record/monitor_keys.h"
#include "pc/key_codes.h"
#include "pc/keyboard.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
constexpr size_t queue_size = 64;
constexpr int keyboard_room = 15; // the PC's keyboard buffer

struct named_key {
    const char* name;
    uint16_t code;
};
const named_key named_keys[] = {
    {"Enter", 13},         {"Escape", 27},         {"Backspace", 8},
    {"ArrowUp", key_up},   {"ArrowDown", key_down}, {"ArrowLeft", key_left},
    {"ArrowRight", key_right}, {"Home", key_home},  {"End", key_end},
    {"PageUp", key_pgup},  {"PageDown", key_pgdn}, {"Insert", key_insert},
    {"Delete", key_delete},
};

struct queue_record {
    std::mutex lock;
    page_key keys[queue_size];
    size_t count = 0;
    int fd = -1;
};
queue_record queue;
} // namespace

page_key page_key_of(const char* message, size_t length) {
    page_key none;
    if (length < 3 || message[0] != 'k') return none;
    char m = message[1];
    int mods = m >= '0' && m <= '9' ? m - '0' : m >= 'a' && m <= 'f' ? m - 'a' + 10 : -1;
    if (mods < 0) return none;
    bool shift = mods & 1, ctrl = mods & 2, alt = mods & 4;
    std::string name(message + 2, length - 2);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 10) return {page_key_kind::pc, function_key(n, shift, ctrl, alt)};
        if (n == 11) return {page_key_kind::snapshot, 0};
        if (n == 12) return {page_key_kind::record, 0};
        return none;
    }
    if (name == "Tab") return {page_key_kind::pc, shift ? uint16_t(key_extended | 0x0F) : uint16_t(9)};
    for (const named_key& k : named_keys)
        if (name == k.name) return {page_key_kind::pc, k.code};
    if (name.size() != 1) return none;
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (c < ' ' || c >= 0x7F) return none;
    // Ctrl and a letter give the control characters; Ctrl C is the interrupt key. Ctrl with
    // Alt is AltGr where a browser says so: its character is typed, as the window types it.
    if (ctrl && !alt) {
        unsigned char letter = c | 0x20;
        if (letter < 'a' || letter > 'z') return none;
        return {page_key_kind::pc, letter == 'c' ? key_interrupt : uint16_t(letter - 'a' + 1)};
    }
    return {page_key_kind::pc, uint16_t(c)};
}

void page_keys_queue(const char* message, size_t length) {
    page_key key = page_key_of(message, length);
    if (key.kind == page_key_kind::none) return;
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.count == queue_size) return;
    queue.keys[queue.count++] = key;
    uint64_t one = 1;
    if (queue.fd >= 0 && write(queue.fd, &one, sizeof one) < 0) {
        // The counter is full: the machine's thread is woken already.
    }
}

int page_keys_fd() { return queue.fd; }

void page_keys_setup() {
    if (queue.fd < 0) queue.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

bool page_keys_take() {
    page_key keys[queue_size];
    size_t count = 0;
    {
        // As many as the keyboard has room for, in order: the rest wait for the program to
        // read (typed ahead, an answer is not cut short as a full buffer would cut it).
        std::lock_guard<std::mutex> hold(queue.lock);
        int room = keyboard_room - keyboard_buffered();
        while (count < queue.count) {
            if (queue.keys[count].kind == page_key_kind::pc && room-- <= 0) break;
            keys[count] = queue.keys[count];
            ++count;
        }
        std::memmove(queue.keys, queue.keys + count, sizeof keys[0] * (queue.count - count));
        queue.count -= count;
        // Drained whatever is left: keys that wait for room are taken at the next poll point,
        // and a wait does not spin on them meanwhile.
        uint64_t drained;
        if (queue.fd >= 0 && read(queue.fd, &drained, sizeof drained) < 0) {
            // Nothing was signalled.
        }
    }
    for (size_t k = 0; k < count; ++k) {
        switch (keys[k].kind) {
        case page_key_kind::pc: keyboard_push(keys[k].code); break;
        case page_key_kind::snapshot: monitor_key_snapshot(); break;
        case page_key_kind::record: monitor_key_record(); break;
        case page_key_kind::none: break;
        }
    }
    for (size_t k = 0; k < count; ++k)
        if (keys[k].kind == page_key_kind::snapshot) return true;
    return false;
}

void page_keys_shutdown() {
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.count = 0;
    if (queue.fd >= 0) close(queue.fd);
    queue.fd = -1;
}

void page_keys_wake() {
    uint64_t one = 1;
    if (queue.fd >= 0 && write(queue.fd, &one, sizeof one) < 0) {
        // Full: the machine's thread is woken already.
    }
}
