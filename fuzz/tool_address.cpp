// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The tool's HOST:PORT and terminal-item parsers: any text is taken within
// the stated ranges or refused with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tool_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string host, rest, error;
    int32_t port = 0, terminal = -1;
    if (dirir::tool::ParseTcpAddress(text, host, port, error)) {
        if (host.empty() || host.size() > 100 || port < 1 || port > 65535) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    for (char separator : {':', '='}) {
        if (dirir::tool::ParseTerminalItem(text, separator, 1, 32, false, terminal, rest, error) &&
            (terminal < 1 || terminal > 32 || rest.empty()))
            std::abort();
    }
    long value = -1;
    if (dirir::tool::ParseNumber(text, 0, 10, value) && (value < 0 || value > 10)) std::abort();
    return 0;
}
