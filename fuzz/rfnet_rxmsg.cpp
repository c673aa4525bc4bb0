// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Parses arbitrary texts as received radio messages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rfnet/rfnet_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so reading past the text is caught.
    std::vector<uint8_t> text(data, data + size);
    RFnetRxMsgRec message;
    std::memset(&message, 0x77, sizeof message);
    int32_t kind = dirir::ParseRxMsg(text.data(), text.size(), &message);
    if (kind != message.kind) std::abort();
    if (kind != -4 && (kind < 12 || kind > 17)) std::abort();
    if (size >= 2 && data[0] == 'R' && data[1] == 'M') {
        if (message.count < 0 || message.count > 130 || message.data[message.count] != 0)
            std::abort();
    }
    return 0;
}
