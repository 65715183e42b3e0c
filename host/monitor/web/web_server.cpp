// The page server: a WebSocket library's event loop on a thread of its own, fed by the
// machine's thread through the exchanges of web_screen, web_spectra and the readings below,
// each behind a lock held no longer than a copy or a swap.
#include "monitor/web/web_server.h"

#include "clock/clock.h"
#include "machine.h"
#include "monitor/record/readings.h"
#include "monitor/web/web_access.h"
#include "monitor/web/web_keys.h"
#include "monitor/web/web_page.h"
#include "monitor/web/web_screen.h"
#include "monitor/web/web_spectra.h"
#include "pc/screen.h"
#include "run_end/run_end.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libwebsockets.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <arpa/inet.h>

namespace {
constexpr const char* serve_variable = "PC_SERVE";
constexpr int viewer_limit = 32;
constexpr int stall_seconds = 10;                // a viewer that takes nothing this long is dropped
constexpr uint64_t frame_ns = 1000000000ull / 60; // screens handed over at most 60 times a second
constexpr uint64_t readings_ns = 500000000ull;   // readings at most twice a second
constexpr size_t key_message_limit = 64;
constexpr size_t viewer_send_buffer = 64 * 1024;

enum class stream : uint8_t { none, screen, spectra };

// A connection's own record (the library allocates it, zeroed, for each connection).
struct session {
    struct lws* wsi;
    stream kind;
    bool stall_armed;
    uint64_t shown;         // the screen frame this viewer shows
    uint64_t readings_sent; // the readings' version it has
    uint64_t next_block;    // the next spectra block it is to get
    size_t page_sent;       // of the page's bytes, for a page request
};

struct server_record {
    // Set at setup, read by both threads.
    serve_address address;
    std::string token, page, link;
    lws_context* context = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> screen_viewers{0}, spectra_viewers{0};
    std::atomic<uint64_t> joins{0}; // grows with each screen viewer that joins
    std::atomic<bool> failed{false};
    std::string failure; // written before failed is set
    // The readings handed over.
    std::mutex readings_lock;
    std::string readings;
    uint64_t readings_version = 0;
    // The server's thread only.
    session* viewers[viewer_limit] = {};
    int viewer_count = 0;
    std::string readings_copy, spectra_line;
    uint64_t readings_copy_version = 0;
    std::vector<unsigned char> text_out;
    // The machine's thread only.
    bool serving = false;
    uint64_t last_frame = 0, last_readings = 0, handed_generation = 0, seen_joins = 0;
    int handed_phase = -1;
    std::vector<uint32_t> picture;
    std::string last_readings_text;
};
server_record server;

char last_log[256]; // the library's last error, for a failure's line

void keep_log(int, const char* line) {
    std::snprintf(last_log, sizeof last_log, "%s", line);
    size_t n = std::strlen(last_log);
    while (n > 0 && (last_log[n - 1] == '\n' || last_log[n - 1] == '\r')) last_log[--n] = 0;
}

bool header(struct lws* wsi, lws_token_indexes which, char* out, int size) {
    out[0] = 0;
    return lws_hdr_total_length(wsi, which) > 0 && lws_hdr_copy(wsi, out, size, which) >= 0;
}

bool token_given(struct lws* wsi) {
    char arg[128];
    for (int n = 0; lws_hdr_copy_fragment(wsi, arg, sizeof arg, WSI_TOKEN_HTTP_URI_ARGS, n) > 0;
         ++n)
        if (std::strncmp(arg, "token=", 6) == 0)
            return access_token_matches(server.token, arg + 6, std::strlen(arg + 6));
    return false;
}

int answer_status(struct lws* wsi, unsigned int status) {
    if (lws_return_http_status(wsi, status, nullptr)) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

bool add_header(struct lws* wsi, const char* name, const char* value, unsigned char** p,
                unsigned char* end) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value),
                                       int(std::strlen(value)), p, end) == 0;
}

int answer_page(struct lws* wsi, session* s) {
    unsigned char buffer[LWS_PRE + 1024];
    unsigned char *start = buffer + LWS_PRE, *p = start, *end = buffer + sizeof buffer - 1;
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "text/html; charset=utf-8",
                                    server.page.size(), &p, end) ||
        !add_header(wsi, "cache-control:", "no-store", &p, end) ||
        !add_header(wsi, "referrer-policy:", "no-referrer", &p, end) ||
        !add_header(wsi, "x-content-type-options:", "nosniff", &p, end) ||
        !add_header(wsi, "content-security-policy:",
                    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                    "connect-src 'self'; img-src blob:; frame-ancestors 'none'",
                    &p, end) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return -1;
    s->page_sent = 0;
    lws_callback_on_writable(wsi);
    return 0;
}

int write_page(struct lws* wsi, session* s) {
    size_t left = server.page.size() - s->page_sent, part = left < 16384 ? left : 16384;
    std::vector<unsigned char>& out = server.text_out;
    out.resize(LWS_PRE + part);
    std::memcpy(out.data() + LWS_PRE, server.page.data() + s->page_sent, part);
    s->page_sent += part;
    bool last = s->page_sent == server.page.size();
    if (lws_write(wsi, out.data() + LWS_PRE, part, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) !=
        int(part))
        return -1;
    if (!last) {
        lws_callback_on_writable(wsi);
        return 0;
    }
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

stream stream_of(struct lws* wsi) {
    char path[64];
    if (!header(wsi, WSI_TOKEN_GET_URI, path, sizeof path)) return stream::none;
    if (std::strcmp(path, "/screen") == 0) return stream::screen;
    if (std::strcmp(path, "/spectra") == 0) return stream::spectra;
    return stream::none;
}

// A WebSocket asked for: the token, its own origin, a path served and room for a viewer.
int admit(struct lws* wsi) {
    char origin[256], host[256];
    header(wsi, WSI_TOKEN_ORIGIN, origin, sizeof origin);
    header(wsi, WSI_TOKEN_HOST, host, sizeof host);
    unsigned int refusal = 0;
    if (!token_given(wsi) || !access_origin_allowed(origin, host)) refusal = HTTP_STATUS_FORBIDDEN;
    else if (stream_of(wsi) == stream::none) refusal = HTTP_STATUS_NOT_FOUND;
    else if (server.viewer_count >= viewer_limit) refusal = HTTP_STATUS_SERVICE_UNAVAILABLE;
    if (refusal == 0) return 0;
    lws_return_http_status(wsi, refusal, nullptr);
    return -1;
}

// Whether a viewer has something it has not been sent.
bool has_news(const session* s) {
    if (s->kind == stream::screen)
        return s->shown != screen_frames_newest() ||
               s->readings_sent != server.readings_copy_version;
    return s->next_block <= spectra_ring_newest();
}

// Asks to write to a viewer that has news; one that takes nothing for a while is dropped.
void ask_to_write(session* s) {
    if (!has_news(s)) return;
    lws_callback_on_writable(s->wsi);
    if (!s->stall_armed) {
        lws_set_timeout(s->wsi, PENDING_TIMEOUT_USER_OK, stall_seconds);
        s->stall_armed = true;
    }
}

int write_text(struct lws* wsi, const std::string& text) {
    std::vector<unsigned char>& out = server.text_out;
    out.resize(LWS_PRE + text.size());
    std::memcpy(out.data() + LWS_PRE, text.data(), text.size());
    return lws_write(wsi, out.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) < int(text.size())
               ? -1
               : 0;
}

// One message to a viewer, as the library allows on each writable turn.
int write_viewer(session* s) {
    lws_set_timeout(s->wsi, NO_PENDING_TIMEOUT, 0);
    s->stall_armed = false;
    if (s->kind == stream::screen) {
        if (std::vector<uint8_t>* m = screen_frames_message(s->shown, LWS_PRE)) {
            size_t length = m->size() - LWS_PRE;
            if (lws_write(s->wsi, m->data() + LWS_PRE, length, LWS_WRITE_BINARY) < int(length))
                return -1;
            s->shown = screen_frames_newest();
        } else if (s->readings_sent != server.readings_copy_version) {
            if (write_text(s->wsi, server.readings_copy) < 0) return -1;
            s->readings_sent = server.readings_copy_version;
        }
    } else if (spectra_ring_line(s->next_block, server.spectra_line)) {
        if (write_text(s->wsi, server.spectra_line) < 0) return -1;
    }
    ask_to_write(s);
    return 0;
}

// False when there is no room for it (it is then closed).
bool join(session* s, struct lws* wsi) {
    s->wsi = wsi;
    // A small send buffer: a viewer that stops reading fills it within a second or so, and
    // from then on its stall is counted; the kernel keeps no more than this for it.
    int send_buffer = int(viewer_send_buffer);
    setsockopt(lws_get_socket_fd(wsi), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    s->kind = stream_of(wsi);
    if (server.viewer_count >= viewer_limit || s->kind == stream::none) {
        s->kind = stream::none;
        return false;
    }
    server.viewers[server.viewer_count++] = s;
    if (s->kind == stream::screen) {
        s->shown = 0;
        ++server.screen_viewers;
        ++server.joins;
        page_keys_wake(); // the machine's thread, in a wait, hands a screen over at once
    } else {
        s->next_block = spectra_ring_newest() + 1;
        ++server.spectra_viewers;
    }
    ask_to_write(s);
    return true;
}

void leave(session* s) {
    for (int k = 0; k < server.viewer_count; ++k) {
        if (server.viewers[k] != s) continue;
        server.viewers[k] = server.viewers[--server.viewer_count];
        if (s->kind == stream::screen) --server.screen_viewers;
        else --server.spectra_viewers;
        return;
    }
}

// The machine's thread has handed something over.
void take_news() {
    screen_frames_update();
    {
        std::lock_guard<std::mutex> hold(server.readings_lock);
        if (server.readings_version != server.readings_copy_version) {
            server.readings_copy = server.readings;
            server.readings_copy_version = server.readings_version;
        }
    }
    for (int k = 0; k < server.viewer_count; ++k) ask_to_write(server.viewers[k]);
}

int on_event(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
    session* s = static_cast<session*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP:
        if (!token_given(wsi)) return answer_status(wsi, HTTP_STATUS_FORBIDDEN);
        if (std::strcmp(static_cast<const char*>(in), "/") != 0)
            return answer_status(wsi, HTTP_STATUS_NOT_FOUND);
        return answer_page(wsi, s);
    case LWS_CALLBACK_HTTP_WRITEABLE: return s ? write_page(wsi, s) : -1;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return admit(wsi);
    case LWS_CALLBACK_ESTABLISHED: return join(s, wsi) ? 0 : -1;
    case LWS_CALLBACK_CLOSED:
        if (s->kind != stream::none) leave(s);
        return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE: return s->kind == stream::none ? -1 : write_viewer(s);
    case LWS_CALLBACK_RECEIVE:
        // Keys, on the screen stream alone; anything long or in pieces is no key.
        if (s->kind == stream::screen && len <= key_message_limit && lws_is_first_fragment(wsi) &&
            lws_is_final_fragment(wsi) && !lws_frame_is_binary(wsi))
            page_keys_queue(static_cast<const char*>(in), len);
        return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: take_news(); return 0;
    default: break;
    }
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

const struct lws_protocols protocols[] = {
    {"vornal-page", on_event, sizeof(session), 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void serve() {
    try {
        while (!server.stopping.load()) {
            if (lws_service(server.context, 0) < 0) {
                server.failure = std::string("the page server stopped: ") +
                                 (*last_log ? last_log : "its event loop failed");
                break;
            }
        }
    } catch (const std::exception& e) {
        server.failure = std::string("the page server stopped: ") + e.what();
    }
    if (!server.failure.empty()) {
        server.failed.store(true);
        page_keys_wake();
    }
}

// Whether the address can be bound, before the library tries: its reason is the system's.
void check_bindable(const serve_address& a) {
    int fd = socket(a.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        machine_setting_error(serve_variable, "cannot serve on %s: %s",
                              serve_address_text(a, a.port).c_str(), std::strerror(errno));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result;
    if (a.ipv6) {
        sockaddr_in6 sa = {};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(a.port);
        inet_pton(AF_INET6, a.host.c_str(), &sa.sin6_addr);
        result = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } else {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(a.port);
        inet_pton(AF_INET, a.host.c_str(), &sa.sin_addr);
        result = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    int error = errno;
    close(fd);
    if (result != 0)
        machine_setting_error(serve_variable, "cannot serve on %s: %s",
                              serve_address_text(a, a.port).c_str(), std::strerror(error));
}

bool screen_changed() {
    return screen_generation() != server.handed_generation ||
           screen_blink_phase() != server.handed_phase;
}

// The newest screen and readings to the server, when viewers are there and their time has
// come (at once, whatever the time, for a viewer that has just joined or when told to).
void hand_over(bool now_anyway) {
    if (server.screen_viewers.load(std::memory_order_relaxed) == 0) return;
    uint64_t now = uint64_t(host_clock_ns());
    uint64_t joins = server.joins.load();
    bool joined = joins != server.seen_joins;
    server.seen_joins = joins;
    bool wake = false;
    if (joined || (screen_changed() && (now_anyway || now - server.last_frame >= frame_ns))) {
        int w = screen_width(), h = screen_height();
        if (w > 0 && h > 0) {
            server.picture.resize(size_t(w) * size_t(h));
            server.handed_generation = screen_generation();
            server.handed_phase = screen_blink_phase();
            screen_picture_at(server.picture.data(), server.handed_phase);
            screen_exchange_put(server.picture, w, h);
            server.last_frame = now;
            wake = true;
        }
    }
    if (joined || now - server.last_readings >= readings_ns) {
        server.last_readings = now;
        std::string text = "r" + readings_line();
        std::string screen = readings_screen_text();
        if (!screen.empty()) text += "\n" + screen;
        if (text != server.last_readings_text) {
            server.last_readings_text = text;
            std::lock_guard<std::mutex> hold(server.readings_lock);
            server.readings = text;
            ++server.readings_version;
            wake = true;
        }
    }
    if (wake) lws_cancel_service(server.context);
}
} // namespace

void web_setup() {
    const char* setting = std::getenv(serve_variable);
    if (!setting || !*setting) return;
    std::string why;
    if (!serve_address_parse(setting, server.address, why))
        machine_setting_error(serve_variable, "%s", why.c_str());
    check_bindable(server.address);
    if (!access_new_token(server.token))
        machine_setting_error(serve_variable, "cannot read the system's random source: %s",
                              std::strerror(errno));
    server.page = web_page(machine_program_name());
    lws_set_log_level(LLL_ERR, keep_log);

    lws_context_creation_info info = {};
    info.port = server.address.port;
    info.iface = server.address.host.c_str();
    info.protocols = protocols;
    info.vhost_name = "page";
    info.gid = -1;
    info.uid = -1;
    info.count_threads = 1;
    info.fd_limit_per_thread = 4 * viewer_limit; // the viewers, pages asked for and refusals
    info.timeout_secs = stall_seconds;
    info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
    if (!server.address.ipv6) info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
    // The library ignores SIGPIPE for the whole process; its sends need no such help, and the
    // programs' own writes keep the disposition they had.
    struct sigaction pipe_before;
    sigaction(SIGPIPE, nullptr, &pipe_before);
    server.context = lws_create_context(&info);
    sigaction(SIGPIPE, &pipe_before, nullptr);
    if (!server.context)
        machine_setting_error(serve_variable, "cannot serve on %s: %s",
                              serve_address_text(server.address, server.address.port).c_str(),
                              *last_log ? last_log : "the server could not start");
    uint16_t port = server.address.port;
    if (struct lws_vhost* vhost = lws_get_vhost_by_name(server.context, "page"))
        port = uint16_t(lws_get_vhost_listen_port(vhost));
    server.link = "http://" + serve_address_text(server.address, port) + "/?token=" + server.token;
    page_keys_setup();
    server.stopping.store(false);
    server.thread = std::thread(serve);
    server.serving = true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the page is at %s%s\n", machine_program_name(), server.link.c_str(),
                 server.address.loopback ? ""
                                         : " (anyone with this link can type into the program)");
}

bool web_serving() { return server.serving; }

void web_poll() {
    if (!server.serving) return;
    if (server.failed.load()) {
        server.serving = false;
        run_end_monitor_lost(server.failure.c_str());
    }
    // The page gets the very screen of a snapshot typed there.
    hand_over(page_keys_take());
}

void web_present_now() {
    if (server.serving) hand_over(true);
}

int web_wait_ms() {
    if (!server.serving || server.screen_viewers.load(std::memory_order_relaxed) == 0) return -1;
    if (screen_changed()) return 1 + int(frame_ns / 1000000);
    return screen_blink_wait_ms(int(readings_ns / 1000000)) + 1;
}

int web_wake_fd() { return server.serving ? page_keys_fd() : -1; }

void web_block(const uint16_t* words, double board_time_s, double rate) {
    if (!server.serving) return;
    spectra_ring_put(words, board_time_s, rate);
    if (server.spectra_viewers.load(std::memory_order_relaxed) > 0)
        lws_cancel_service(server.context);
}

void web_shutdown() {
    if (!server.context) return;
    server.serving = false;
    server.stopping.store(true);
    lws_cancel_service(server.context);
    if (server.thread.joinable()) {
        if (server.thread.get_id() == std::this_thread::get_id()) server.thread.detach();
        else server.thread.join();
    }
    lws_context_destroy(server.context);
    server.context = nullptr;
    server.viewer_count = 0;
    server.screen_viewers.store(0);
    server.spectra_viewers.store(0);
    screen_frames_reset();
    spectra_ring_reset();
    page_keys_shutdown();
}
