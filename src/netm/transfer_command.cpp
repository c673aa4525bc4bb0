#include "netm/transfer_command.h"

#include <cstdio>
#include <cstring>

#include "DIRir32.h"

namespace dirir {
namespace {

// Appends formatted text; false when it does not fit the command.
template <typename... Args>
bool Append(char (&out)[kTransferMaxCommand + 1], int32_t& length, const char* format,
            Args... args) {
    const size_t room = sizeof(out) - size_t(length);
    const int n = std::snprintf(out + length, room, format, args...);
    if (n < 0 || size_t(n) >= room) return false;
    length += n;
    return true;
}

bool DisplayTextIsPlain(const char* display) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(display); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '"') return false;
    return true;
}

}  // namespace

int32_t BuildBlockingOpening(TransferKind kind, uint32_t n, char (&out)[kTransferMaxCommand + 1]) {
    int32_t length = 0;
    bool ok = false;
    switch (kind) {
        case kProgToTerminal: ok = Append(out, length, "RXPROG\r"); break;
        case kFileToTerminal: ok = Append(out, length, "CLOSE %u\rKILL %u\rRXFILE %u\r", n, n, n); break;
        case kProgFromTerminal: ok = Append(out, length, "TXPROG\r"); break;
        case kFileFromTerminal: ok = Append(out, length, "CLOSE %u\rTXFILE %u\r", n, n); break;
    }
    return ok ? length : -1;
}

int32_t BuildStartedOpening(TransferKind kind, uint32_t n, const char* display,
                            char (&out)[kTransferMaxCommand + 1]) {
    const bool withDisplay = display && *display;
    if (withDisplay && !DisplayTextIsPlain(display)) return -1;
    int32_t length = 0;
    bool ok = false;
    switch (kind) {
        case kProgToTerminal:
        case kProgFromTerminal: ok = Append(out, length, "CLD\r"); break;
        case kFileToTerminal: ok = Append(out, length, "CLOSE %u\r KILL %u\r CLD\r", n, n); break;
        case kFileFromTerminal: ok = Append(out, length, "CLOSE %u\r CLD\r", n); break;
    }
    if (ok && withDisplay) ok = Append(out, length, "DISP \"%s\"\r", display);
    if (ok) {
        switch (kind) {
            case kProgToTerminal: ok = Append(out, length, "RXPROG\r"); break;
            case kProgFromTerminal: ok = Append(out, length, "TXPROG\r"); break;
            case kFileToTerminal: ok = Append(out, length, "RXFILE %u\r", n); break;
            case kFileFromTerminal: ok = Append(out, length, "TXFILE %u\r", n); break;
        }
    }
    return ok ? length : -1;
}

int32_t BuildDataBlock(uint8_t marker, const uint8_t* data, size_t count,
                       uint8_t (&out)[kTransferBlockMessageBytes]) {
    if (count > size_t(kTransferBlockBytes)) count = kTransferBlockBytes;
    out[0] = marker;
    if (count) std::memcpy(out + 1, data, count);
    // With 100 data bytes this fills the remaining 28; with 128 it fills none. The message keeps
    // its 129 bytes either way.
    std::memset(out + 1 + count, kTransferFiller, size_t(kTransferBlockBytes) - count);
    return kTransferBlockMessageBytes;
}

int32_t BuildEndBlock(uint8_t (&out)[kTransferBlockMessageBytes]) {
    out[0] = kMarkerEnd;
    return 1;
}

int32_t ParseReceivedBlock(const uint8_t* message, int32_t m, int32_t terminal,
                           ReceivedBlock* block) {
    // Fewer than three bytes carry no marker: nothing sensible to store.
    if (m < 3 || m > kTransferMaxReceived) return NETM_TRANSFER_PROTOCOL;
    const uint8_t tens = message[0], units = message[1];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return NETM_TRANSFER_PROTOCOL;
    // Digits 0 and 7 match terminal 7. Two digits reach 99 at most, so a higher terminal number
    // never matches.
    if ((tens - '0') * 10 + (units - '0') != terminal) return NETM_TRANSFER_PROTOCOL;
    const int32_t marker = int8_t(message[2]);
    if (marker != kMarkerFirst && marker != kMarkerNext && marker != kMarkerEnd)
        return NETM_TRANSFER_PROTOCOL;
    block->marker = marker;
    block->data = message + 3;
    // A message of 3 bytes gives 0 data bytes and is accepted, as an end block needs no more; 131
    // bytes give 128.
    block->count = m - 3;
    return 0;
}

}  // namespace dirir
