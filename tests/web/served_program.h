// A built analyser started with --serve in the background, as a user starts it, with the
// page's link read from its standard error; and plain-socket clients of its page: HTTP
// requests and WebSockets with the headers a test chooses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class served_program {
  public:
    // Starts program in folder with args and settings (test_environment's); standard input
    // holds input, or is closed without one; standard output goes to out_file, or nowhere.
    // Waits up to 20 s for the page's line.
    served_program(const std::string& folder, const std::string& program,
                   const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env,
                   const std::optional<std::string>& input, const std::string& out_file = "");
    ~served_program(); // kills what still runs
    served_program(const served_program&) = delete;
    served_program& operator=(const served_program&) = delete;

    bool serving() const { return !link_.empty(); }
    const std::string& link() const { return link_; } // http://127.0.0.1:PORT/?token=...
    const std::string& token() const { return token_; }
    uint16_t port() const { return port_; }
    int pid() const { return pid_; }
    // Whether it has ended (its status is then wait's, at once).
    bool ended();
    // Waits up to seconds for the end: the exit status, -1 killed by a signal or timed out.
    int wait(int seconds);
    // Standard error so far (all of it once wait has returned).
    std::string err();

  private:
    void drain(int wait_ms);
    int pid_ = -1, err_fd_ = -1, status_ = -2;
    std::string err_, link_, token_;
    uint16_t port_ = 0;
};

// One HTTP GET of target on 127.0.0.1:port with extra header lines; the status, -1 without
// an answer in 5 s.
int http_status(uint16_t port, const std::string& target, const std::string& headers = "");

// A WebSocket opened on 127.0.0.1:port; the handshake's status (101 when open) in status.
// origin "" sends no Origin header.
class web_socket {
  public:
    web_socket(uint16_t port, const std::string& target, const std::string& origin);
    ~web_socket();
    web_socket(const web_socket&) = delete;
    web_socket& operator=(const web_socket&) = delete;
    int status() const { return status_; }
    // Reads what has come, up to wait_ms for something; the bytes read, -1 once closed.
    long read_some(int wait_ms);
    // The text messages read whole so far, in order (binary ones are passed over).
    std::vector<std::string> take_texts();
    // A text message to the server (masked, as a client's must be).
    bool send_text(const std::string& text);
    long total() const { return total_; }

  private:
    int fd_ = -1, status_ = -1;
    long total_ = 0;
    std::string pending_;
    std::vector<std::string> texts_;
};
