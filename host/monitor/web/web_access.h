// Who may use the page: the address it is served on, the run's secret token and the checks
// of each request against them.
#pragma once
#include <cstdint>
#include <string>

struct serve_address {
    std::string host;  // the numeric address as bound: "127.0.0.1", "::1", "0.0.0.0"
    uint16_t port = 0; // 0: any free port, which the start line then names
    bool ipv6 = false;
    bool loopback = true;
};

// Parses "[ADDR:]PORT" (ADDR a numeric IPv4 address or an IPv6 one in brackets; 127.0.0.1
// when left out). False with the reason in why.
bool serve_address_parse(const char* text, serve_address& address, std::string& why);
// "127.0.0.1:8080", "[::1]:8080".
std::string serve_address_text(const serve_address& address, uint16_t port);

// A new token from the system's random source: 32 hexadecimal digits. False when the
// source cannot be read.
bool access_new_token(std::string& token);
// Whether given equals the token, in a time that does not depend on where they differ.
bool access_token_matches(const std::string& token, const char* given, size_t length);
// Whether a WebSocket's Origin header may use the page: none at all (a script, not a
// browser), or the page's own, "http://" and the Host it was asked for by.
bool access_origin_allowed(const char* origin, const char* host);
