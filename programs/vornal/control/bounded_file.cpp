#include "control/bounded_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bounded_file open_bounded(const char* name, long limit) {
    // Without O_NONBLOCK a FIFO would hold the open until someone writes to it.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {nullptr, errno, nullptr};
    struct stat st;
    const char* refusal = nullptr;
    if (fstat(fd, &st) != 0)
        refusal = "its status cannot be read";
    else if (S_ISDIR(st.st_mode))
        refusal = "it is a folder";
    else if (!S_ISREG(st.st_mode))
        refusal = "it is not a plain file"; // a device such as /dev/zero never ends
    else if (st.st_size > limit)
        refusal = "it is far larger than any such file";
    int flags = fcntl(fd, F_GETFL);
    // Reading is to block as usual, so the flag that served the open is taken off again.
    if (!refusal && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        refusal = "it cannot be read";
    std::FILE* file = refusal ? nullptr : fdopen(fd, "r");
    if (!file) {
        // Saved first, because close may change errno.
        int error = errno;
        close(fd);
        return {nullptr, error, refusal ? refusal : "it cannot be read"};
    }
    return {file, 0, nullptr};
}
