// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Who may use the web listener: loopback by default; a token (from a file,
// sent as "Authorization: Bearer ...") for every change, and for reads too
// when the listener faces the network.
#pragma once

#include <string>
#include <string_view>

namespace dirir::collect::web {

struct ListenAddress {
    std::string host;  // as written, brackets of an IPv6 literal removed
    int port = 0;
};

// "127.0.0.1:8080", "[::1]:0", "0.0.0.0:80" -> host and port; false and a
// sentence when malformed.
bool ParseListen(const std::string& listen, ListenAddress& address, std::string& error);

// 127.0.0.0/8, ::1 and "localhost": only programs on this machine can connect.
bool IsLoopbackHost(std::string_view host);

// Whether a request's Host header names this machine's loopback (with any
// port). A loopback listener refuses other names, so a web site whose name a
// browser resolves to 127.0.0.1 cannot read the API (DNS rebinding).
bool IsLoopbackHostHeader(std::string_view host_header);

class Access {
  public:
    // Reads the token file (trailing blanks and line ends dropped) and decides
    // what needs the token. False and a sentence when the listener may not
    // start: a non-loopback address without a token file, or a token file that
    // cannot be read or holds a short token.
    bool Setup(const ListenAddress& address, const std::string& token_file, std::string& error);

    bool loopback() const { return loopback_; }
    bool has_token() const { return !token_.empty(); }
    bool reads_need_token() const { return !loopback_; }

    // The request's Authorization header carries the token (compared in
    // constant time, so its bytes cannot be guessed one by one from timing).
    bool Authorized(std::string_view authorization_header) const;

    static constexpr size_t kMinTokenLength = 16;
    static constexpr size_t kMaxTokenLength = 4096;

  private:
    bool loopback_ = true;
    std::string token_;
};

// Equal contents, in a time that depends on the lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace dirir::collect::web
