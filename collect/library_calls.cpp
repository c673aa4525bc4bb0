#include "library_calls.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "DIRir32.h"

namespace dirir::collect {

int32_t BindPort(int32_t port, const std::string& device, const std::string& tcp) {
    if (!tcp.empty()) {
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
    while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
        sentence.pop_back();
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::tolower(sentence[0]));
    return sentence + " (" + std::to_string(rc) + ")";
}

std::string OpenFailure(int32_t port, int32_t family, int32_t rc) {
    if (rc == COM_ERR_SOCKET) {
        const int32_t error = ComGetErrors(port);
        if (error > 0) return std::string(std::strerror(error)) + " (" + std::to_string(rc) + ")";
    }
    return ResultText(family, rc);
}

namespace {

// Until the library's waits are there: look every 10 ms.
int32_t PollWait(int32_t milliseconds, int32_t (*bytes)(int32_t), int32_t port, int32_t empty) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const int32_t rc = bytes(port);
        if (rc >= 0) return 1;
        if (rc != empty) return rc;
        if (std::chrono::steady_clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int32_t NetmBytes(int32_t port) { return QVnetmRxMsgBytes(port); }
int32_t RadioBytes(int32_t port) { return RFnetRxMsgBytes(port); }

}  // namespace

int32_t WaitNetmMessage(int32_t port, int32_t milliseconds) {
    return PollWait(milliseconds, NetmBytes, port, NETM_RX_EMPTY);
}

int32_t WaitRadioMessage(int32_t port, int32_t milliseconds) {
    return PollWait(milliseconds, RadioBytes, port, RFNET_ERR_RX_EMPTY);
}

}  // namespace dirir::collect
