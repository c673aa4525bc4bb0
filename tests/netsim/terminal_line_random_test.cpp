// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The terminals' byte-fed side driven directly with a long random mix of
// garbage, good frames, command texts, acknowledgements and gaps: nothing
// breaks, and everything that goes back on the line is a well-formed answer
// or a single 06.
#include <random>

#include "line_fixture.h"

namespace dirir::sim::testing {
namespace {

// Accepts one output: a lone 06, which is not counted, or a complete answer frame, which adds one
// to frames. A frame is start byte 0x01, address, kind, sequence, length low and high, then the
// header CRC low byte first.
bool WellFormed(const Bytes& out, size_t& frames) {
    if (out == B({0x06})) return true;
    if (out.size() < 8 || out[0] != 0x01) return false;
    if (TermCrc16(out.data(), 6) != (out[6] | (out[7] << 8))) return false;
    size_t n = out[4] | (out[5] << 8);
    // A poll value carries two data bytes while its length field says 0, so its size is 8 + 2 + 2
    // = 12.
    if (out[2] == 3 && n == 0 && out.size() == 12) n = 2;  // poll value
    if (n == 0) return out.size() == 8 && ++frames;
    if (out.size() != 8 + n + 2) return false;
    ++frames;
    return TermCrc16(out.data() + 8, n) == (out[8 + n] | (out[9 + n] << 8));
}

// The fixed seed and the plain modulo give the same traffic on each run, so a failure can be
// repeated.
TEST(TerminalLineRandom, MixedTrafficKeepsAnswersWellFormed) {
    TerminalLine line(8);
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* words[] = {"RXFILE ", "TXFILE ", "CLOSE ",  "KILL ",    "RXPROG",
                           "TXPROG",  "CLD",     "DISP \"", "CLOCK \"", "REMOTE \"OFF\" :RUN",
                           "\"",      ":"};
    for (int a = 1; a <= 8; ++a) line.Find(a)->files[1] = Bytes(300, static_cast<uint8_t>(a));

    std::vector<TerminalLine::Output> out;
    size_t frames = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes in;
        switch (pick(6)) {
            case 0:  // garbage
                for (int k = pick(20); k > 0; --k) in.push_back(static_cast<uint8_t>(rng()));
                break;
            case 1:
                in = B({0x06});
                break;
            case 2: {  // command text
                std::string text;
                for (int k = pick(5); k > 0; --k) {
                    text += words[pick(12)];
                    text += std::to_string(pick(4));
                    // Two times in three the word gets a carriage return; otherwise words run
                    // together or the last command stays unfinished.
                    if (pick(3)) text += '\r';
                }
                in = MasterFrame(pick(10), 2, pick(256), Text(text));
                break;
            }
            case 3: {  // block message
                Bytes block(1 + static_cast<size_t>(pick(130)), static_cast<uint8_t>(rng()));
                // Markers 0 to 2 are the ones a transfer uses; 3 is none of them.
                block[0] = static_cast<uint8_t>(pick(4));
                in = MasterFrame(pick(10), 2, pick(256), block);
                break;
            }
            case 4:
                in = MasterFrame(pick(10), pick(7), 0);
                break;
            default:
                // in stays empty here, so the Feed below gets no bytes.
                line.Gap();
                break;
        }
        // About one input in fifty gets a single bit flipped, which damages otherwise good frames.
        if (pick(50) == 0 && !in.empty())
            in[static_cast<size_t>(pick(static_cast<int>(in.size())))] ^= 0x10;
        out.clear();
        line.Feed(in.data(), in.size(), out);
        for (const auto& o : out) ASSERT_TRUE(WellFormed(o.bytes, frames)) << Hex(o.bytes);
    }
    // Without these floors the loop would also pass if the terminals answered hardly anything.
    EXPECT_GT(frames, 300u);
    EXPECT_GT(line.Line().frames, 5000u);
    for (int a = 1; a <= 8; ++a) EXPECT_LE(line.Find(a)->queue.size(), 4u);
}

}  // namespace
}  // namespace dirir::sim::testing
