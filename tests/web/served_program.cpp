/*
 * Runs a program as a child process with its standard error on a pipe, and talks to the web server
 * in it over plain loopback sockets. The constructor of served_program reads that pipe until the
 * program announces its page, and takes link, port and token from the line. From then on the pipe
 * moves only when drain runs, which wait, ended and err call. http_status and web_socket share the
 * connect, send and head-reading helpers; web_socket then keeps unparsed bytes in pending_ and
 * cuts whole frames from them.
 */
#include "served_program.h"

#include "program_run.h"
#include "run_folder.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using clock_type = std::chrono::steady_clock;

// The caller owns the returned descriptor and closes it; -1 means no connection, with nothing left
// open.
int connect_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done. Without
        // MSG_NOSIGNAL, a peer that has closed would end the test process by SIGPIPE instead of
        // giving false here.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The answer's head, up to its empty line, in 5 s at most; the status from its first line.
int read_status(int fd, std::string& rest) {
    std::string head;
    auto end = clock_type::now() + std::chrono::seconds(5);
    while (head.find("\r\n\r\n") == std::string::npos && clock_type::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        // Short waits let the loop look at its deadline again even when the server stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, size_t(n));
    }
    size_t end_of_head = head.find("\r\n\r\n");
    if (end_of_head == std::string::npos || head.compare(0, 7, "HTTP/1.") != 0) return -1;
    // One recv can bring bytes from beyond the head; they go back to the caller, since the socket
    // will not deliver them again.
    rest = head.substr(end_of_head + 4);
    // "HTTP/1.1 " is 9 characters, so for "HTTP/1.1 403 Forbidden" atoi starts at the 4 and gives
    // 403.
    return std::atoi(head.c_str() + 9);
}
} // namespace

served_program::served_program(const std::string& folder, const std::string& program,
                               const std::vector<std::string>& args,
                               const std::vector<std::pair<std::string, std::string>>& env,
                               const std::optional<std::string>& input,
                               const std::string& out_file) {
    child_start start;
    prepare_child(start, folder, program, args, env, input);
    int err_pipe[2];
    // Close-on-exec drops both original pipe ends at execve; the copy that dup2 makes as
    // descriptor 2 does not carry the flag and stays open.
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        enter_child(start);
        int out = out_file.empty() ? open("/dev/null", O_WRONLY)
                                   : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        execve(program.c_str(), start.argv.data(), start.envp.data());
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the pipe would never report its end and the
    // loops that drain until err_fd_ is -1 would not finish.
    close(err_pipe[1]);
    err_fd_ = err_pipe[0];
    auto end = clock_type::now() + std::chrono::seconds(20);
    const std::string said = "the page is at ";
    while (clock_type::now() < end && err_fd_ >= 0) {
        drain(100);
        size_t at = err_.find(said);
        size_t line_end = at == std::string::npos ? at : err_.find('\n', at);
        // A read can stop in the middle of the announcement, so nothing is cut out before its
        // newline has come.
        if (line_end == std::string::npos) continue;
        std::string line = err_.substr(at + said.size(), line_end - at - said.size());
        link_ = line.substr(0, line.find(' '));
        size_t colon = link_.rfind(':');
        // atoi stops at the first character after the port's digits, so the rest of the link does
        // no harm.
        port_ = uint16_t(std::atoi(link_.c_str() + colon + 1));
        token_ = link_.substr(link_.find("token=") + 6);
        break;
    }
}

served_program::~served_program() {
    // A status of -2 means the child has not been reaped. Once it has, its pid may belong to
    // another process and must not be killed.
    if (pid_ > 0 && status_ == -2) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
}

void served_program::drain(int wait_ms) {
    if (err_fd_ < 0) return;
    pollfd p = {err_fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(err_fd_, buffer, sizeof buffer);
    if (n > 0) {
        err_.append(buffer, size_t(n));
    } else {
        // End of file or a read error closes the pipe; -1 then tells later calls and the draining
        // loops that no more will come.
        close(err_fd_);
        err_fd_ = -1;
    }
}

bool served_program::ended() {
    if (status_ != -2) return true;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return false;
    while (err_fd_ >= 0) drain(100);
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return true;
}

int served_program::wait(int seconds) {
    if (status_ != -2) return status_;
    auto end = clock_type::now() + std::chrono::seconds(seconds);
    int wstatus = 0;
    for (;;) {
        // Reading while waiting keeps the pipe from filling up, which would block a talkative
        // child in its write so that it never exits.
        drain(20);
        pid_t done = waitpid(pid_, &wstatus, WNOHANG);
        if (done == pid_) break;
        if (clock_type::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &wstatus, 0);
            status_ = -1;
            return status_;
        }
    }
    while (err_fd_ >= 0) drain(100);
    // A normal exit gives its code, 127 if execve failed; death by a signal gives -1, as does the
    // timeout above.
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
}

std::string served_program::err() {
    drain(0);
    return err_;
}

int http_status(uint16_t port, const std::string& target, const std::string& headers) {
    int fd = connect_loopback(port);
    if (fd < 0) return -1;
    // The extra headers are pasted in as they are, so each must end in its own \r\n.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port) + "\r\n" + headers + "Connection: close\r\n\r\n";
    std::string rest;
    int status = send_all(fd, request) ? read_status(fd, rest) : -1;
    close(fd);
    return status;
}

web_socket::web_socket(uint16_t port, const std::string& target, const std::string& origin) {
    fd_ = connect_loopback(port);
    if (fd_ < 0) return;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    if (send_all(fd_, request)) status_ = read_status(fd_, pending_);
    // Small buffers, so that a client that stops reading is soon felt by the server.
    int small = 16384;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

web_socket::~web_socket() {
    if (fd_ >= 0) close(fd_);
}

// Returns the raw bytes received, 0 if none came in time, -1 once the connection is gone. A
// positive result need not mean a finished text.
long web_socket::read_some(int wait_ms) {
    if (fd_ < 0) return -1;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return 0;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return -1;
    }
    total_ += n;
    pending_.append(buffer, size_t(n));
    // Whole frames out of what has come (the server's are unmasked, and unfragmented).
    for (;;) {
        if (pending_.size() < 2) break;
        const auto* b = reinterpret_cast<const unsigned char*>(pending_.data());
        uint64_t length = b[1] & 0x7F;
        size_t head = 2;
        if (length == 126) {
            if (pending_.size() < 4) break;
            // The length is big-endian: bytes 1 and 44 give 256 + 44 = 300, and with the 4-byte
            // head the frame takes 304 bytes.
            length = uint64_t(b[2]) << 8 | b[3];
            head = 4;
        } else if (length == 127) {
            if (pending_.size() < 10) break;
            length = 0;
            for (int k = 0; k < 8; ++k) length = length << 8 | b[2 + k];
            head = 10;
        }
        // An incomplete frame stays in pending_ until a later call brings the rest.
        if (pending_.size() < head + length) break;
        // Only text frames (opcode 1) are kept; others are still erased below, so that the next
        // frame starts at byte 0.
        if ((b[0] & 0x0F) == 1) texts_.push_back(pending_.substr(head, size_t(length)));
        pending_.erase(0, head + size_t(length));
    }
    return n;
}

std::vector<std::string> web_socket::take_texts() {
    std::vector<std::string> out;
    out.swap(texts_);
    return out;
}

bool web_socket::send_text(const std::string& text) {
    // 125 is the longest payload that fits the one-byte length written here.
    if (fd_ < 0 || text.size() > 125) return false;
    std::string frame;
    frame += char(0x81);
    // The high bit marks the payload as masked, which WebSocket demands of clients; 5 characters
    // give 0x85.
    frame += char(0x80 | text.size());
    const unsigned char mask[4] = {1, 2, 3, 4};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t k = 0; k < text.size(); ++k) frame += char(text[k] ^ mask[k % 4]);
    return send_all(fd_, frame);
}
