// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/msg_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dirir {
namespace {

// Drives a byte ring through its transactions: begin, put or get bytes, then commit, with the
// counters checked between steps. WriteMessage and ReadBytes wrap one write and one read
// transaction, and ReadBytes can leave out the commit to peek. Tests that need a half-finished
// transaction call the ring functions themselves. The last test gives the two sides to separate
// threads, one writing and one reading.
struct RingDeleter {
    void operator()(MsgRing* ring) const { RingDestroy(ring); }
};
using RingPtr = std::unique_ptr<MsgRing, RingDeleter>;

// The ASSERT macros work only in functions returning void, so a failed creation is reported here
// but the null pointer still goes back to the caller.
RingPtr MakeRing(uint32_t capacity) {
    RingPtr ring(RingCreate(capacity));
    EXPECT_NE(ring, nullptr);
    return ring;
}

// A failed ASSERT leaves only this helper, before the commit; the calling test runs on with the
// message missing.
void WriteMessage(MsgRing* ring, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(RingBeginWrite(ring), 1);
    for (uint8_t b : bytes) ASSERT_EQ(RingPut(ring, b), 1);
    RingCommitWrite(ring);
}

// Returns nothing when no message is committed. The results are ints because RingGet answers -2
// when there is no byte to give, and that must stay distinct from byte values 0 to 255.
std::vector<int> ReadBytes(MsgRing* ring, size_t n, bool commit) {
    std::vector<int> out;
    if (!RingBeginRead(ring)) return out;
    for (size_t i = 0; i < n; ++i) out.push_back(RingGet(ring));
    if (commit) RingCommitRead(ring);
    return out;
}

TEST(MsgRing, FullRingRefusesFurtherBytesAndWrites) {
    auto ring = MakeRing(4);
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RingPut(ring.get(), uint8_t(i)), 1);
    // The refused fifth byte does not spoil the open write: the four bytes before it can still be
    // committed.
    EXPECT_EQ(RingPut(ring.get(), 9), 0);
    RingCommitWrite(ring.get());
    EXPECT_EQ(RingUsed(ring.get()), 4u);
    EXPECT_EQ(RingFree(ring.get()), 0u);
    EXPECT_EQ(RingCount(ring.get()), 1);
    EXPECT_EQ(RingBeginWrite(ring.get()), 0);
}

TEST(MsgRing, UncommittedWriteIsInvisible) {
    auto ring = MakeRing(16);
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    RingPut(ring.get(), 1);
    RingPut(ring.get(), 2);
    EXPECT_EQ(RingBeginRead(ring.get()), 0);
    EXPECT_EQ(RingUsed(ring.get()), 0u);
    EXPECT_EQ(RingCount(ring.get()), 0);
}

TEST(MsgRing, ReadWithoutCommitPeeksAndRestartsAtTheHead) {
    auto ring = MakeRing(16);
    WriteMessage(ring.get(), {10, 11, 12});
    EXPECT_EQ(ReadBytes(ring.get(), 2, false), (std::vector<int>{10, 11}));
    EXPECT_EQ(ReadBytes(ring.get(), 3, true), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(RingCount(ring.get()), 0);
    EXPECT_EQ(RingUsed(ring.get()), 0u);
}

TEST(MsgRing, BeginningAWriteAgainAbandonsTheOpenOne) {
    auto ring = MakeRing(16);
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    for (uint8_t b : {1, 2, 3}) RingPut(ring.get(), b);
    // The begin inside WriteMessage drops 1, 2 and 3. Only the 7 counts, and the second get below
    // finds nothing behind it.
    WriteMessage(ring.get(), {7});
    EXPECT_EQ(RingCount(ring.get()), 1);
    EXPECT_EQ(RingUsed(ring.get()), 1u);
    EXPECT_EQ(ReadBytes(ring.get(), 2, false), (std::vector<int>{7, -2}));
}

TEST(MsgRing, MessageCrossingTheEndReadsBackInOrder) {
    auto ring = MakeRing(8);
    WriteMessage(ring.get(), {1, 2, 3, 4, 5, 6});
    // Consuming six bytes moves the read head to position 6, so the next five must run past index
    // 7 and carry on at 0.
    ReadBytes(ring.get(), 6, true);
    WriteMessage(ring.get(), {20, 21, 22, 23, 24});  // positions 6, 7, 0, 1, 2
    EXPECT_EQ(ReadBytes(ring.get(), 5, true), (std::vector<int>{20, 21, 22, 23, 24}));
}

TEST(MsgRing, GetPastCommittedBytesFailsEvenWithAnOpenWrite) {
    auto ring = MakeRing(16);
    WriteMessage(ring.get(), {5});
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    RingPut(ring.get(), 6);
    EXPECT_EQ(ReadBytes(ring.get(), 3, false), (std::vector<int>{5, -2, -2}));
}

TEST(MsgRing, ReadRunsOnIntoTheNextMessage) {
    auto ring = MakeRing(16);
    WriteMessage(ring.get(), {1});
    WriteMessage(ring.get(), {2});
    // The ring does not stop a reader where a message ends, so the reader has to know from the
    // contents how many bytes to take.
    EXPECT_EQ(ReadBytes(ring.get(), 2, false), (std::vector<int>{1, 2}));
}

TEST(MsgRing, CapacityZeroIsAlwaysFull) {
    auto ring = MakeRing(0);
    EXPECT_EQ(RingBeginWrite(ring.get()), 0);
    EXPECT_EQ(RingPut(ring.get(), 1), 0);
    EXPECT_EQ(RingFree(ring.get()), 0u);
}

TEST(MsgRing, ClearEmptiesAndRestartsAtPositionZero) {
    auto ring = MakeRing(8);
    WriteMessage(ring.get(), {1, 2, 3});
    // The committed read moves the head off zero; otherwise the position check after the clear
    // would prove nothing.
    ReadBytes(ring.get(), 1, true);
    WriteMessage(ring.get(), {4});
    RingClear(ring.get());
    EXPECT_EQ(RingCount(ring.get()), 0);
    EXPECT_EQ(RingUsed(ring.get()), 0u);
    EXPECT_EQ(RingFree(ring.get()), 8u);
    WriteMessage(ring.get(), {9});
    EXPECT_EQ(ring->readHead, 0u);
    EXPECT_EQ(ring->data[0], 9);
}

// A transaction open across a clear must leave the ring consistent when its
// owner later commits it.
TEST(MsgRing, CommitsOfTransactionsOpenAcrossAClearAreIgnored) {
    auto ring = MakeRing(8);
    WriteMessage(ring.get(), {1, 2});
    WriteMessage(ring.get(), {3});

    ASSERT_EQ(RingBeginRead(ring.get()), 1);
    RingGet(ring.get());
    RingGet(ring.get());
    ASSERT_EQ(RingBeginWrite(ring.get()), 1);
    RingPut(ring.get(), 4);

    RingClear(ring.get());
    // Both transactions are dead from the clear on: puts and gets fail until a new begin.
    EXPECT_EQ(RingPut(ring.get(), 5), 0);
    EXPECT_EQ(RingGet(ring.get()), -2);
    // If these late commits took effect, the read would take a message from an empty ring and the
    // write would announce one whose byte is gone.
    RingCommitRead(ring.get());
    RingCommitWrite(ring.get());

    EXPECT_EQ(RingCount(ring.get()), 0);
    EXPECT_EQ(RingUsed(ring.get()), 0u);
    WriteMessage(ring.get(), {6});
    EXPECT_EQ(ReadBytes(ring.get(), 2, true), (std::vector<int>{6, -2}));
    EXPECT_EQ(RingCount(ring.get()), 0);
}

TEST(MsgRing, CreateFailsCleanlyWhenMemoryIsShort) {
    // With 0 the first heap allocation fails; with 1 the first succeeds and the second fails, so
    // creation has to back out halfway. Passing -1 afterwards turns the injection off, so that
    // later allocations work again.
    for (int allowed : {0, 1}) {
        fault::FailHeapAfter(allowed);
        EXPECT_EQ(RingCreate(16), nullptr) << "allowed " << allowed;
        fault::FailHeapAfter(-1);
    }
}

// One writer thread and one reader thread: every message arrives whole and in order.
TEST(MsgRing, WriterAndReaderThreadsExchangeWholeMessages) {
    auto ring = MakeRing(64);
    constexpr int kMessages = 5000;
    std::thread writer([&] {
        for (int i = 0; i < kMessages;) {
            // Only the reader frees space, so room for three bytes seen here cannot shrink before
            // the write. Without the check a put could fail partway through a message.
            if (RingFree(ring.get()) < 3) {
                std::this_thread::yield();
                continue;
            }
            WriteMessage(ring.get(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7)});
            ++i;
        }
    });
    for (int i = 0; i < kMessages;) {
        // Only this thread takes messages away, so a count above zero still holds when the read
        // begins.
        if (RingCount(ring.get()) == 0) {
            std::this_thread::yield();
            continue;
        }
        auto bytes = ReadBytes(ring.get(), 3, true);
        // Each message carries its own number, so loss, reordering or mixing shows at once. For i
        // = 300 the bytes are 44, 1 and 52, as 2100 & 0xFF is 52.
        ASSERT_EQ(bytes, (std::vector<int>{i & 0xFF, (i >> 8) & 0xFF, (i * 7) & 0xFF}));
        ++i;
    }
    writer.join();
    EXPECT_EQ(RingCount(ring.get()), 0);
}

}  // namespace
}  // namespace dirir
