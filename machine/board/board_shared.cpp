// The board's state in a shared memory file. Its descriptor is closed on exec; only
// run_child_program hands a copy to its child and names it in DSPBOARD_SHARED_FD, so every
// other program started on this machine gets a board of its own, as after power-on.
#include "board/board.h"
#include "board/board_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

board_shared* board = nullptr;
bool board_is_child = false;

namespace {
int share_fd = -1;
int share_error = 0; // why the board's memory could not be shared, 0 when it is (or need not be)

board_shared* map_board(int fd) {
    void* p = mmap(nullptr, sizeof(board_shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<board_shared*>(p);
}
} // namespace

bool board_attach_parent() {
    const char* text = std::getenv(board_share_variable);
    if (!text) return false;
    char* end = nullptr;
    long fd = std::strtol(text, &end, 10);
    // The variable belongs to this one process; a grandchild gets it anew from run_child_program.
    unsetenv(board_share_variable);
    if (end == text || *end || fd < 0 || fd > 65535) return false;
    struct stat st;
    if (fstat(int(fd), &st) != 0 || st.st_size != off_t(sizeof(board_shared))) return false;
    board_shared* b = map_board(int(fd));
    if (!b) return false;
    if (b->magic != board_magic || b->size != sizeof(board_shared)) {
        munmap(b, sizeof(board_shared));
        return false;
    }
    fcntl(int(fd), F_SETFD, FD_CLOEXEC); // a grandchild gets its own copy the same way
    board = b;
    share_fd = int(fd);
    board_is_child = true;
    return true;
}

void board_create() {
    int fd = memfd_create("dspboard", MFD_CLOEXEC);
    board_shared* b = nullptr;
    share_error = 0;
    // Under a file size limit the sizing fails (EFBIG) rather than ending the program.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    if (fd >= 0 && ftruncate(fd, off_t(sizeof(board_shared))) == 0) b = map_board(fd);
    sigaction(SIGXFSZ, &previous, nullptr);
    if (!b) {
        share_error = errno ? errno : EIO;
        // Without a shared file the board still works; only a child cannot see it.
        if (fd >= 0) close(fd);
        fd = -1;
        void* p = mmap(nullptr, sizeof(board_shared), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::fprintf(stderr, "dspboard: no memory for the board: %s\n", std::strerror(errno));
            std::exit(2);
        }
        b = static_cast<board_shared*>(p);
    }
    std::memset(static_cast<void*>(b), 0, sizeof(board_shared));
    b->magic = board_magic;
    b->size = sizeof(board_shared);
    board = b;
    share_fd = fd;
    board_is_child = false;
}

void board_release() {
    if (board) munmap(board, sizeof(board_shared));
    board = nullptr;
    if (share_fd >= 0) close(share_fd);
    share_fd = -1;
    board_is_child = false;
}

int board_share_descriptor() {
    if (!board) return -1;
    if (share_fd < 0 && share_error != 0) {
        // Said once, when it matters: a child program is about to start on a board it cannot see.
        std::fprintf(stderr, "dspboard: the board's memory could not be shared (%s): a program "
                             "started now does not see this board\n",
                     std::strerror(share_error));
        share_error = 0;
    }
    return share_fd;
}
