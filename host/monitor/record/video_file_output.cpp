// The recorder's file on the disk: the container writes through an output of its own here, which
// notes where the last whole fragment (.mp4) or cluster (.mkv) ends: where the muxer marks the
// start of the next, and where the file stands after each packet written (both muxers keep a
// fragment or cluster in memory until it is complete, and every packet is flushed to the file).
// After a write error (a full disk, a file size limit) the file is cut back to that place, so
// that it ends with a whole fragment or cluster and no player meets a truncated packet.
#include "monitor/record/video_file_common.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace {
constexpr int output_buffer_size = 64 * 1024;

int write_out(void* opaque, uint8_t* data, int size, AVIODataMarkerType type, int64_t) {
    auto* f = static_cast<video_file*>(opaque);
    if (f->output_error != 0) return AVERROR(f->output_error);
    // A fragment or cluster begins here (and the trailer after the last): all before is whole.
    if (type == AVIO_DATA_MARKER_SYNC_POINT || type == AVIO_DATA_MARKER_BOUNDARY_POINT ||
        type == AVIO_DATA_MARKER_TRAILER)
        f->whole_end = f->output_at;
    for (int done = 0; done < size;) {
        ssize_t n = pwrite(f->output_fd, data + done, size_t(size - done), f->output_at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            f->output_error = n < 0 ? errno : ENOSPC;
            return AVERROR(f->output_error);
        }
        done += int(n);
        f->output_at += n;
        if (f->output_at > f->output_size) f->output_size = f->output_at;
    }
    return size;
}

int write_plain(void* opaque, uint8_t* data, int size) {
    return write_out(opaque, data, size, AVIO_DATA_MARKER_UNKNOWN, 0);
}

int64_t seek_out(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<video_file*>(opaque);
    if (f->output_error != 0) return AVERROR(f->output_error);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return f->output_size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += f->output_at; break;
    case SEEK_END: offset += f->output_size; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    f->output_at = offset;
    return offset;
}
} // namespace

bool video_output_open(video_file* f, const std::string& path, std::string& why) {
    // Not blocking: a FIFO without a reader is refused at once rather than waited on. Read too:
    // the .mp4's header is read back for its length at the end.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errno == ENXIO ? "a FIFO: a recording goes into a file" : std::strerror(errno);
        return false;
    }
    struct stat st;
    why = fstat(fd, &st) != 0       ? std::strerror(errno)
          : S_ISFIFO(st.st_mode)    ? "a FIFO: a recording goes into a file"
          : !S_ISREG(st.st_mode)    ? "not a file"
          : ftruncate(fd, 0) != 0   ? std::strerror(errno)
                                    : "";
    if (!why.empty()) {
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f->output_fd = fd;
    f->path = path;
    auto* buffer = static_cast<uint8_t*>(av_malloc(output_buffer_size));
    f->format->pb = buffer ? avio_alloc_context(buffer, output_buffer_size, 1, f, nullptr,
                                                write_plain, seek_out)
                           : nullptr;
    if (!f->format->pb) {
        av_free(buffer);
        why = "out of memory";
        return false;
    }
    f->format->pb->write_data_type = write_out;
    f->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

void video_output_note_whole(video_file* f) {
    AVIOContext* pb = f->format->pb;
    if (f->output_error == 0 && pb && pb->buf_ptr == pb->buffer) f->whole_end = f->output_at;
}

bool video_output_cut_back(video_file* f) {
    if (f->output_fd < 0) return false;
    f->output_error = f->output_error ? f->output_error : EIO; // nothing more goes in
    return ftruncate(f->output_fd, f->whole_end) == 0;
}

bool video_output_close(video_file* f) {
    bool ok = true;
    if (f->format && f->format->pb) {
        avio_flush(f->format->pb);
        av_freep(&f->format->pb->buffer);
        avio_context_free(&f->format->pb);
    }
    if (f->output_fd >= 0) {
        ok = close(f->output_fd) == 0;
        f->output_fd = -1;
    }
    return ok;
}
