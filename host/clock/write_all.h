// All of a buffer to a descriptor, through interruptions: async-signal-safe, so that the
// ways out may use it from a signal handler.
#pragma once
#include <cstddef>

// False when the descriptor can take no more; errno then says why (ENOSPC for a write that
// took nothing).
bool write_all(int fd, const void* bytes, size_t count);
