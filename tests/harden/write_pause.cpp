// Preloaded into a program under test: its next write to a socket after the file
// "write-pause" appears in its working folder waits, the file "write-paused" made, until the
// test removes "write-pause" (20 s at most). The test ends the display server in that gap,
// between the display library's wait for the socket and its write.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
    using writev_type = ssize_t (*)(int, const struct iovec*, int);
    static writev_type real = reinterpret_cast<writev_type>(dlsym(RTLD_NEXT, "writev"));
    struct stat s;
    if (fstat(fd, &s) == 0 && S_ISSOCK(s.st_mode) && access("write-pause", F_OK) == 0) {
        int marker = open("write-paused", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) close(marker);
        for (int i = 0; i < 2000 && access("write-pause", F_OK) == 0; ++i) usleep(10000);
    }
    return real(fd, iov, count);
}
