// The board's eight ports at its jumpered base.
//   +0 read: status, 58h once a finished block waits     +4 write: timer counter 0
//   +6 read: start strobe; write: timer counter 2        +7 read: stop strobe; write: control
// Every other port of the eight reads FFh and ignores writes.
#include "board/board_state.h"
#include "pc/bus.h"
#include "machine.h"

namespace {
constexpr uint8_t status_ready = 0x58;
constexpr uint8_t status_busy = 0x00;

uint8_t board_port_read(uint16_t port) {
    if (!board) return 0xFF;
    switch (uint16_t(port - board->port_base)) {
    case 0: return board_read_status();
    case 6: processor_start(); return 0xFF;
    case 7: processor_stop(); return 0xFF;
    default: return 0xFF;
    }
}

void board_port_write(uint16_t port, uint8_t value) {
    if (!board) return;
    switch (uint16_t(port - board->port_base)) {
    case 4: timer_write_counter(0, value); break;
    case 6: timer_write_counter(2, value); break;
    case 7: timer_write_control(value); break;
    default: break;
    }
}
} // namespace

// A status read is a poll point, except when it finds the block or the block is due within
// the next two milliseconds: then the window and the keys wait for the PC's next poll, so that
// nothing (a presentation, the display server) comes between the block and the PC. In
// realtime pace a read before the block is due sleeps toward it (a slice at a time, so the
// window and the keys stay alive) instead of letting the program spin a host core.
uint8_t board_read_status() {
    constexpr int64_t quiet_before_due_ns = 2000000;
    processor_catch_up();
    if (board->ready) return status_ready;
    if (!processor_due_within(quiet_before_due_ns)) machine_poll();
    processor_wait_slice();
    processor_catch_up();
    return board->ready ? status_ready : status_busy;
}

void board_claim_ports() {
    bus_claim_ports(board->port_base, board_port_count, board_port_read, board_port_write);
}

void board_release_ports() { bus_release_ports(board->port_base, board_port_count); }
