// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "library_calls.h"

#include <cctype>

#include "DIRir32.h"

namespace dirir::collect {

// Wraps the library's C calls in functions that take and return standard strings. Binding chooses
// between a TCP peer and a serial device: a TCP address wins if given, otherwise an empty one is
// set first and then the device. A failed open is explained by the system's text if there is one,
// else by the library's sentence for the code.
int32_t BindPort(int32_t port, const std::string& device, const std::string& tcp) {
    if (!tcp.empty()) {
        // Splits at the last colon; what follows must be a number, or stoi throws.
        const size_t colon = tcp.rfind(':');
        return ComSetAddress(port, COM_ADDRESS_TCP, tcp.substr(0, colon).c_str(),
                             std::stoi(tcp.substr(colon + 1)));
    }
    int32_t rc = ComSetAddress(port, COM_ADDRESS_TCP, "", 0);  // serial again
    if (rc == 0) rc = ComSetDevice(port, device.c_str());
    return rc;
}

std::string ResultText(int32_t family, int32_t rc) {
    char text[256] = "";
    DIRirResultText(family, rc, text, sizeof text);
    std::string sentence = text;
    // Full stops and spaces go from the end so that the code in brackets can follow.
    while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
        sentence.pop_back();
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::tolower(sentence[0]));
    return sentence + " (" + std::to_string(rc) + ")";
}

std::string OpenFailure(int32_t port, int32_t family, int32_t rc) {
    // The system's own words ("No such file or directory", "Connection
    // refused") say more than the family's code.
    char text[256] = "";
    if (ComLastOpenError(port, text, sizeof text) > 0 && text[0] != '\0')
        return std::string(text) + " (" + std::to_string(rc) + ")";
    return ResultText(family, rc);
}

int32_t WaitNetmMessage(int32_t port, int32_t milliseconds) {
    return QVnetmWaitRx(port, milliseconds);
}

int32_t WaitRadioMessage(int32_t port, int32_t milliseconds) {
    return RFnetWaitRx(port, milliseconds);
}

}  // namespace dirir::collect
