/*
 * Repeats write until count reaches zero, advancing past whatever part each call took.
 */
#include "clock/write_all.h"

#include <cerrno>
#include <unistd.h>

bool write_all(int fd, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write returning 0 sets no errno, so a stale value would be reported.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += n;
        count -= size_t(n);
    }
    return true;
}
