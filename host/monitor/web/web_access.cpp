// The address, the token and the checks. The token is the page's only lock: it is drawn from
// the kernel's random source, new each run, and compared without an early way out.
#include "monitor/web/web_access.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

bool serve_address_parse(const char* text, serve_address& address, std::string& why) {
    address = {};
    std::string all = text ? text : "";
    std::string host = "127.0.0.1", port_text = all;
    size_t colon = all.rfind(':');
    if (colon != std::string::npos) {
        host = all.substr(0, colon);
        port_text = all.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            address.ipv6 = true;
        } else if (host.find(':') != std::string::npos) {
            why = "an IPv6 address goes in brackets, as [::1]:8080";
            return false;
        }
    }
    // Five digits at most keep atol within 99999, so the range test sees the true number before it
    // is narrowed to 16 bits.
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos ||
        std::atol(port_text.c_str()) > 65535) {
        why = "'" + port_text + "' is not a port (0 to 65535; 0 takes any free one)";
        return false;
    }
    address.port = uint16_t(std::atol(port_text.c_str()));
    unsigned char bytes[16];
    if (inet_pton(address.ipv6 ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) {
        why = "'" + host + "' is not a numeric " + (address.ipv6 ? "IPv6" : "IPv4") + " address";
        return false;
    }
    address.host = host;
    static const unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    address.loopback = address.ipv6 ? std::memcmp(bytes, v6_loopback, 16) == 0 : bytes[0] == 127;
    return true;
}

std::string serve_address_text(const serve_address& address, uint16_t port) {
    std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(port);
}

bool access_new_token(std::string& token) {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // The call may return fewer bytes than asked, so each round continues after those already
        // got.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    token.clear();
    for (unsigned char b : bytes) {
        // High half first: byte 0xA7 becomes "a7".
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return true;
}

bool access_token_matches(const std::string& token, const char* given, size_t length) {
    if (!given || length != token.size()) return false; // the length is no secret
    volatile unsigned char differ = 0; // every byte is looked at, whatever the first differs
    for (size_t k = 0; k < length; ++k) differ = (unsigned char)(differ | (token[k] ^ given[k]));
    return differ == 0;
}

bool access_origin_allowed(const char* origin, const char* host) {
    if (!origin || !*origin) return true;
    if (!host || !*host) return false;
    return std::strncmp(origin, "http://", 7) == 0 && std::strcmp(origin + 7, host) == 0;
}
