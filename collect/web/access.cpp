// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "access.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dirir::collect::web {

// Reads the listen address and decides who may use the listener. ParseListen yields the host and
// port, Access::Setup takes them to record whether the host is loopback and to load the token, and
// Authorized compares a request's header with that token through ConstantTimeEqual. IsLoopbackHost
// serves both Setup and the check of the Host header. Until Setup has stored a token, Authorized
// refuses every header.
bool ParseListen(const std::string& listen, ListenAddress& address, std::string& error) {
    std::string host, port;
    if (!listen.empty() && listen.front() == '[') {
        size_t close = listen.find(']');
        // The size is tested before the character after the bracket is read. In "[::1]:80" the
        // bracket is at 4, so the host is "::1" and the port starts at 6.
        if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':') {
            error = "the listen address \"" + listen + "\" wants [ADDRESS]:PORT";
            return false;
        }
        host = listen.substr(1, close - 1);
        port = listen.substr(close + 2);
    } else {
        size_t colon = listen.rfind(':');
        // The first and last colon must be the same one, so "::1:80" is refused: an IPv6 address
        // needs its brackets.
        if (colon == std::string::npos || listen.find(':') != colon) {
            error = "the listen address \"" + listen + "\" wants HOST:PORT";
            return false;
        }
        host = listen.substr(0, colon);
        port = listen.substr(colon + 1);
    }
    // The length and digit tests come before std::stoi, which throws on text without a number or
    // out of range. At most 99999 reaches it, and port 0 is accepted.
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        error = "the listen address \"" + listen + "\" wants a host and a port 0..65535";
        return false;
    }
    address.host = host;
    address.port = std::stoi(port);
    return true;
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool IsLoopbackHostHeader(std::string_view header) {
    std::string_view host = header;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        // Without brackets the cut is at the first colon, so "::1" leaves an empty host and is
        // refused.
        host = host.substr(0, colon);
    }
    return IsLoopbackHost(host);
}

bool Access::Setup(const ListenAddress& address, const std::string& token_file,
                   std::string& error) {
    loopback_ = IsLoopbackHost(address.host);
    // Cleared first, so a Setup that fails leaves no earlier token in force.
    token_.clear();
    if (token_file.empty()) {
        if (loopback_) return true;
        error = "the web listener on " + address.host +
                " faces the network and needs a token: set [web] token_file";
        return false;
    }
    std::ifstream in(token_file, std::ios::binary);
    if (!in) {
        error = "cannot read the web token file " + token_file + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string token = text.str();
    // Trimmed before the length is checked, so a final line end does not count towards the
    // minimum.
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.pop_back();
    if (token.size() < kMinTokenLength || token.size() > kMaxTokenLength) {
        error = "the web token in " + token_file + " must be " + std::to_string(kMinTokenLength) +
                " to " + std::to_string(kMaxTokenLength) + " characters long";
        return false;
    }
    for (unsigned char c : token) {
        if (c < 0x21 || c > 0x7e) {
            error = "the web token in " + token_file +
                    " may hold only visible ASCII characters (no blanks)";
            return false;
        }
    }
    token_ = token;
    return true;
}

bool Access::Authorized(std::string_view header) const {
    // Without this, "Bearer " with nothing after it would equal the empty token.
    if (token_.empty()) return false;
    constexpr std::string_view scheme = "Bearer ";
    if (header.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) !=
            std::tolower(static_cast<unsigned char>(scheme[i])))
            return false;
    std::string_view given = header.substr(scheme.size());
    while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
    while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
    return ConstantTimeEqual(given, token_);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    // Every byte of b is looked at whatever a holds; only the lengths show.
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < b.size(); ++i) {
        // Past the end of a, 0 stands in; differ is already 1 then, so the padding cannot make
        // unequal lengths match.
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        differ |= static_cast<unsigned char>(x ^ static_cast<unsigned char>(b[i]));
    }
    volatile unsigned char result = differ;
    return result == 0;
}

}  // namespace dirir::collect::web
