// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "transfer/transfer_command.h"

#include <cstring>

#include "DIRir32.h"

namespace dirir {
namespace {

// Builds a command text piece by piece; false once it no longer fits.
class CommandText {
  public:
    explicit CommandText(char (&out)[kTransferMaxCommand + 1]) : out_(out) { out_[0] = 0; }
    CommandText& Add(const char* text) {
        while (ok_ && *text) Put(*text++);
        return *this;
    }
    CommandText& Add(uint32_t n) {
        char digits[10];
        int count = 0;
        do digits[count++] = char('0' + n % 10);
        while ((n /= 10) != 0);
        while (ok_ && count > 0) Put(digits[--count]);
        return *this;
    }
    int32_t Length() const { return ok_ ? length_ : -1; }

  private:
    void Put(char c) {
        if (length_ >= kTransferMaxCommand) {
            ok_ = false;
            return;
        }
        out_[length_++] = c;
        out_[length_] = 0;
    }
    char (&out_)[kTransferMaxCommand + 1];
    int32_t length_ = 0;
    bool ok_ = true;
};

// Reads no further than a text that could still fit the opening command: a
// longer one is refused without looking for its end.
bool DisplayTextIsPlain(const char* display) {
    const size_t length = strnlen(display, size_t(kTransferMaxCommand) + 1);
    if (length > size_t(kTransferMaxCommand)) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(display[i]);
        if (c < 0x20 || c == 0x7F || c == '"') return false;
    }
    return true;
}

}  // namespace

int32_t BuildBlockingOpening(TransferKind kind, uint32_t n, char (&out)[kTransferMaxCommand + 1]) {
    CommandText text(out);
    switch (kind) {
        case kProgToTerminal:
            text.Add("RXPROG\r");
            break;
        case kFileToTerminal:
            text.Add("CLOSE ").Add(n).Add("\rKILL ").Add(n).Add("\rRXFILE ").Add(n).Add("\r");
            break;
        case kProgFromTerminal:
            text.Add("TXPROG\r");
            break;
        case kFileFromTerminal:
            text.Add("CLOSE ").Add(n).Add("\rTXFILE ").Add(n).Add("\r");
            break;
    }
    return text.Length();
}

int32_t BuildStartedOpening(TransferKind kind, uint32_t n, const char* display,
                            char (&out)[kTransferMaxCommand + 1]) {
    const bool withDisplay = display && *display;
    if (withDisplay && !DisplayTextIsPlain(display)) return -1;
    CommandText text(out);
    switch (kind) {
        case kProgToTerminal:
        case kProgFromTerminal:
            text.Add("CLD\r");
            break;
        case kFileToTerminal:
            text.Add("CLOSE ").Add(n).Add("\r KILL ").Add(n).Add("\r CLD\r");
            break;
        case kFileFromTerminal:
            text.Add("CLOSE ").Add(n).Add("\r CLD\r");
            break;
    }
    if (withDisplay) text.Add("DISP \"").Add(display).Add("\"\r");
    switch (kind) {
        case kProgToTerminal:
            text.Add("RXPROG\r");
            break;
        case kProgFromTerminal:
            text.Add("TXPROG\r");
            break;
        case kFileToTerminal:
            text.Add("RXFILE ").Add(n).Add("\r");
            break;
        case kFileFromTerminal:
            text.Add("TXFILE ").Add(n).Add("\r");
            break;
    }
    return text.Length();
}

int32_t BuildDataBlock(uint8_t marker, const uint8_t* data, size_t count,
                       uint8_t (&out)[kTransferBlockMessageBytes]) {
    if (count > size_t(kTransferBlockBytes)) count = kTransferBlockBytes;
    out[0] = marker;
    if (count) std::memcpy(out + 1, data, count);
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
    if ((tens - '0') * 10 + (units - '0') != terminal) return NETM_TRANSFER_PROTOCOL;
    const int32_t marker = int8_t(message[2]);
    if (marker != kMarkerFirst && marker != kMarkerNext && marker != kMarkerEnd)
        return NETM_TRANSFER_PROTOCOL;
    block->marker = marker;
    block->data = message + 3;
    block->count = m - 3;
    return 0;
}

}  // namespace dirir
