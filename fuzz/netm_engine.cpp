// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Feeds the network master's link engine random line bytes, worker passes,
// submissions, buffer clears and reads, in every state the input reaches,
// and checks that the buffers and the link state stay consistent.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_line.h"
#include "netm/crc16_arc.h"
#include "netm/netm_state.h"

namespace {

using namespace dirir;

// Only frames and acknowledgements may go out.
void CheckWrite(dirir::test::FakeLine&, const std::string& w) {
    // A lone byte must be the acknowledgement 0x06. Anything else must start with 0x01 and hold at
    // least 8 bytes, the six header bytes and their CRC.
    if (w.size() == 1) {
        if (static_cast<uint8_t>(w[0]) != 0x06) std::abort();
    } else if (w.size() < 8 || w.size() > kNetmFrameMax || w[0] != 0x01) {
        std::abort();
    }
}

constexpr int32_t kPort = 383;

// Called after every operation. The last two tests together demand that the link is busy exactly
// when the engine is not in its ready state.
void Check(NetmState& m) {
    for (MsgRing* r : {m.sendBuffer, m.receiveBuffer})
        if (RingUsed(r) > RingCapacity(r) || RingCount(r) < 0) std::abort();
    int32_t status = m.linkStatus;
    if (status < 0 || status > 3) std::abort();
    if (status == kLinkBusy && NetmCurrentState(m) == NetmEngineStateId::kReady) std::abort();
    if (NetmCurrentState(m) != NetmEngineStateId::kReady && status != kLinkBusy) std::abort();
}

}  // namespace

// The first four bytes choose the link's settings. The rest is a list of operations: the top three
// bits of each leading byte pick the case, the low five are its operands.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    dirir::test::FakeLine line;
    line.SetKeepWrites(false);
    line.SetResponder(CheckWrite);
    // Types run from 1 to 3 and tries from 1 to 10. The send size runs from 8 to 8 + 255 * 4 =
    // 1028, the receive size from 0 to 510. Settings that NetmCreate refuses end the run quietly.
    int32_t type = data[0] % 3 + 1;
    int32_t tries = data[1] % 10 + 1;
    uint32_t sendSize = 8u + data[2] * 4u;
    uint32_t receiveSize = data[3] * 2u;
    NetmState* m = NetmCreate(kPort, 9600, sendSize, receiveSize, type, tries, &line);
    if (!m) return 0;
    if (!NetmInstall(kPort, m)) std::abort();
    // Short time-outs so that the input reaches them.
    m->ackWait = 3;
    m->answerGap = 2;
    m->pollAnswerWait = 2;
    // Entries 1, 6, 11, 16, 21, 26 and 31 get the weights 1, 2, 3, 0, 1, 2 and 3, so a zero weight
    // is covered too.
    for (int a = 1; a <= 32; a += 5) m->pollWeights[a] = a % 4;

    size_t i = 4;
    uint8_t buffer[1100];
    while (i < size) {
        uint8_t op = data[i++];
        switch (op >> 5) {
            case 2: {  // a whole answer frame with good CRCs, perhaps with one byte changed
                // Four operand bytes are needed. With fewer left, the rest of the input is dropped
                // and the loop ends after one more Check.
                if (size - i < 4) {
                    i = size;
                    break;
                }
                uint8_t kind = data[i] & 0x07, seq = data[i + 1] & 0x03;
                uint8_t n = data[i + 2] & 0x1F, flip = data[i + 3];
                i += 4;
                // Kind 3 announces a length of 0 yet carries a body of two bytes. The longest
                // frame is 8 + 31 + 2 = 41 bytes, so 64 is enough.
                uint8_t frame[64] = {0x01, static_cast<uint8_t>(op & 0x1F),         kind,
                                     seq,  static_cast<uint8_t>(kind == 3 ? 0 : n), 0};
                uint16_t crc = Crc16Arc(frame, 6);
                frame[6] = static_cast<uint8_t>(crc);
                frame[7] = static_cast<uint8_t>(crc >> 8);
                size_t length = 8, body = kind == 3 ? 2 : n;
                for (size_t k = 0; k < body; ++k)
                    frame[length++] = static_cast<uint8_t>(k * 31 + seq);
                if (body > 0) {
                    crc = Crc16Arc(frame + 8, body);
                    frame[length++] = static_cast<uint8_t>(crc);
                    frame[length++] = static_cast<uint8_t>(crc >> 8);
                }
                // `flip` is a whole input byte, so values past the end leave the frame intact.
                // With a kind other than 3 and n = 4 the frame has 14 bytes, and only a flip of 0
                // to 13 damages it.
                if (flip < length) frame[flip] ^= 0x5A;
                line.Feed(std::vector<uint8_t>(frame, frame + length));
                NetmWorkerPass(*m, kNetmCycleMs);
                break;
            }
            case 0:
            case 1: {  // a run of line bytes, taken by one worker pass
                size_t n = (op & 0x1F) + 1;
                // Cut to what is left, which may be nothing when the operation byte was the last
                // one.
                if (n > size - i) n = size - i;
                line.Feed(std::vector<uint8_t>(data + i, data + i + n));
                NetmWorkerPass(*m, kNetmCycleMs);
                i += n;
                break;
            }
            case 3:  // cycles of elapsed time without bytes, or a pass after some time
                // Either one worker pass after 0 to 15 * 37 = 555 ms, or 1 to 16 single cycles
                // given straight to the engine.
                if (op & 0x10)
                    NetmWorkerPass(*m, uint32_t(op & 0x0F) * 37u);
                else
                    for (int c = 0; c <= (op & 0x0F); ++c) NetmEngineAdvance(*m, kNetmCycleMs);
                break;
            case 4: {  // a submission
                static const uint8_t kinds[] = {0, 1, 2, 5};
                // Only kind 2 carries a payload here, at most 7 * 37 = 259 of the 300 bytes. For
                // op 0x8E the kind is 2 and the middle bits are 3, giving 111 bytes.
                uint16_t n = (op & 0x03) == 2 ? static_cast<uint16_t>((op >> 2) & 0x07) * 37 : 0;
                uint8_t payload[300] = {};
                SubmitMessage(*m, (op >> 2) & 0x07, kinds[op & 0x03], payload, n);
                break;
            }
            case 5:
                if (op & 1) {
                    QVnetmTxBufClear(kPort);
                } else {
                    QVnetmRxBufClear(kPort);
                }
                break;
            case 6: {
                // Negative means there is no message to read. Otherwise the message and its
                // closing NUL must fit, the read must succeed, and the text must start with the
                // first digit of the terminal number.
                int32_t bytes = QVnetmRxMsgBytes(kPort);
                if (bytes >= 0) {
                    if (bytes + 1 > static_cast<int32_t>(sizeof buffer)) std::abort();
                    if (QVnetmRxMsg(kPort, buffer) != 0) std::abort();
                    if (buffer[0] < '0' || buffer[0] > '3') std::abort();
                }
                break;
            }
            default:
                // Only the value 7 gets here. It switches polling over: started with an interval
                // of 1 to 16 when not armed, stopped otherwise.
                if (m->pollCounter == kNetmNotArmed) {
                    QVnetmPollStart(kPort, (op & 0x0F) + 1);
                } else {
                    QVnetmPollStop(kPort);
                }
                break;
        }
        Check(*m);
    }
    // Taken off the port before it is freed, so the port is free again for the next input's
    // NetmInstall.
    NetmDestroy(NetmUninstall(kPort));
    return 0;
}
