// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Parses arbitrary replies into the record of each reply kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rfnet/rfnet_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int32_t kind = data[0] % 13;  // 0 and 12 are not reply kinds
    std::vector<uint8_t> text(data + 1, data + size);
    // Each record in a block of exactly its size, so writing past it is caught.
    static const size_t sizes[] = {1,
                                   RFNET_VERSION_SIZE,
                                   sizeof(RFnetTxReplyRec),
                                   sizeof(RFnetTxReplyRec),
                                   1,
                                   sizeof(RFnetConfigRec),
                                   sizeof(RFnetTermInfoRec),
                                   1,
                                   sizeof(RFnetRepInfoRec),
                                   1,
                                   1,
                                   sizeof(RFnetRadioConfigRec),
                                   1};
    std::vector<uint8_t> record(sizes[kind]);
    dirir::LinkFacts facts{19200, 512, 512};
    int32_t rc = dirir::ParseResult(kind, text.data(), text.size(), facts, record.data());
    if (rc != (kind >= 1 && kind <= 11 ? kind : -1)) std::abort();
    if (kind == 1 && std::memchr(record.data(), 0, record.size()) == nullptr) std::abort();
    return 0;
}
