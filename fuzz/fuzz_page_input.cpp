// What a page or a script sends the page server, and the address it is told to serve: key
// messages of any bytes (each one exactly as long as it came), PC_SERVE settings, Origin and
// Host headers and tokens. A key is a PC key in its range, a host key or nothing; an address
// read is a numeric one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/monitor/web/web_access.h"
#include "host/monitor/web/web_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> message(data, data + size); // exactly as long as the input
    page_key key = page_key_of(message.data(), message.size());
    if (key.kind == page_key_kind::pc && key.code > 0x2FF) std::abort();
    if (key.kind != page_key_kind::pc && key.code != 0) std::abort();

    std::string text(reinterpret_cast<const char*>(data), size);
    std::string c_text = text.substr(0, text.find('\0'));
    serve_address address;
    std::string why;
    if (serve_address_parse(c_text.c_str(), address, why)) {
        if (address.host.empty() || why.size()) std::abort();
        std::string shown = serve_address_text(address, address.port);
        if (shown.find(':') == std::string::npos) std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    // The first line as an Origin, the rest as a Host.
    size_t newline = c_text.find('\n');
    std::string origin = c_text.substr(0, newline);
    std::string host = newline == std::string::npos ? "" : c_text.substr(newline + 1);
    if (access_origin_allowed(origin.c_str(), host.c_str()) && !origin.empty() &&
        origin != "http://" + host)
        std::abort();
    const std::string token = "0123456789abcdef0123456789abcdef";
    if (access_token_matches(token, message.data(), message.size()) !=
        (text == token))
        std::abort();
    return 0;
}
