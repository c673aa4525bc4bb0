// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Feeds the simulated terminals well-formed master frames whose messages are
// the fuzzer's command texts (CLOSE/KILL/RXFILE/TXFILE/DISP/CLOCK/...), file
// blocks and polls in any order, so the command parser and the file store
// meet every text and sequence the input reaches.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal_net.h"

namespace {

using dirir::sim::TerminalLine;

void PutFrame(TerminalLine& line, uint8_t address, uint8_t kind, uint8_t sequence,
              const uint8_t* data, size_t length, std::vector<TerminalLine::Output>& out) {
    std::vector<uint8_t> frame = {0x01,     address,         kind,
                                  sequence, uint8_t(length), uint8_t(length >> 8)};
    const uint16_t header = dirir::sim::TermCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(header));
    frame.push_back(uint8_t(header >> 8));
    if (length > 0) {
        frame.insert(frame.end(), data, data + length);
        const uint16_t crc = dirir::sim::TermCrc16(data, length);
        frame.push_back(uint8_t(crc));
        frame.push_back(uint8_t(crc >> 8));
    }
    line.Feed(frame.data(), frame.size(), out);
}

}  // namespace

// Input: a run of records [op][length][length bytes]. The op's low bits pick
// the terminal (1..4) and whether the record is a message (its text), a
// poll, an acknowledgement of the last answer, or a gap on the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TerminalLine line(4);
    std::vector<TerminalLine::Output> out;
    uint8_t sequence[5] = {0, 0, 0, 0, 0};
    size_t i = 0;
    while (i + 2 <= size) {
        const uint8_t op = data[i];
        size_t length = data[i + 1];
        i += 2;
        if (length > size - i) length = size - i;
        const uint8_t address = uint8_t(1 + (op & 0x03));
        switch ((op >> 2) & 0x03) {
            case 0:  // a message: a command text or a file block
            case 1:
                sequence[address] = uint8_t(sequence[address] % 3 + 1);
                PutFrame(line, address, 2, sequence[address], data + i, length, out);
                i += length;
                break;
            case 2:
                PutFrame(line, address, 1, 0, nullptr, 0, out);
                break;
            default: {
                const uint8_t ack = 0x06;
                line.Feed(&ack, 1, out);
                if (op & 0x10) line.Gap();
                break;
            }
        }
        if (out.size() > 256) out.clear();
    }
    for (int a = 1; a <= 4; ++a)
        if (!line.Find(a)) std::abort();
    return 0;
}
