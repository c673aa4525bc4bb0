// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Ring put/get per byte, and port-layer read throughput over a pty beside a
// plain read() loop on the same pty in the same run:
//   ComGetnRx then ComRxChar per byte  vs  read() of one byte per call
//   ComGetnRx then ComRxData per block vs  read() of the whole block
// Each iteration the far end first fills the line with one block (not timed),
// then the reader takes it all.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "common/msg_ring.h"
#include "pty_pair.h"

namespace {

constexpr int32_t kPort = 0;
// FillLine writes a whole block before anyone reads, so the block must fit in the line's buffer.
// With a larger one, its wait for all the bytes would go on with no reader to make room.
constexpr size_t kBlock = 2048;  // below the pty's 4 KiB line buffer
// Borrowed from main, which owns the pty and sets this before the benchmarks run. The port-read
// benchmarks use it without a null check.
dirir::sim::PtyPair* gPty = nullptr;

// ---------------------------------------------------------------- ring

void BM_RingPutGet(benchmark::State& state) {
    const uint32_t message = static_cast<uint32_t>(state.range(0));
    // The ring is far larger than the largest message registered below (256 bytes), so the puts
    // need no check for room.
    dirir::MsgRing* ring = dirir::RingCreate(4096);
    for (auto _ : state) {
        dirir::RingBeginWrite(ring);
        for (uint32_t i = 0; i < message; ++i) dirir::RingPut(ring, static_cast<uint8_t>(i));
        dirir::RingCommitWrite(ring);
        // Reads exactly as many bytes as were just put, so nothing piles up from one iteration to
        // the next.
        dirir::RingBeginRead(ring);
        int sum = 0;
        for (uint32_t i = 0; i < message; ++i) sum += dirir::RingGet(ring);
        dirir::RingCommitRead(ring);
        // Keeps the compiler from dropping the sum, and with it the reads that feed it.
        benchmark::DoNotOptimize(sum);
    }
    // A byte put and got again counts once: a 256-byte message adds 256 per iteration, not 512.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * message);
    dirir::RingDestroy(ring);
}
BENCHMARK(BM_RingPutGet)->Arg(16)->Arg(256);

// ---------------------------------------------------------------- port reads

// The far end sends one block and it has all arrived at the slave.
bool FillLine(benchmark::State& state) {
    state.PauseTiming();
    static const std::vector<uint8_t> block(kBlock, 0x5A);
    size_t done = 0;
    // A write may take only part of the block, so the loop goes on from the first byte not yet
    // accepted.
    while (done < kBlock) {
        ssize_t w = write(gPty->MasterFd(), block.data() + done, kBlock - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else {
            // When nothing was accepted, sleeps up to 100 ms for room and then tries again,
            // whatever poll() returned.
            pollfd p{gPty->MasterFd(), POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
    // A finished write does not show that the bytes can be read yet. Polling the slave's count up
    // to the full 2048 keeps the time of arrival out of the timed reads.
    for (int waiting = 0; waiting < static_cast<int>(kBlock);) {
        if (ioctl(gPty->SlaveFd(), FIONREAD, &waiting) != 0) {
            // The timer is still paused on this path, so a caller must leave its loop when it gets
            // false, as the four below do.
            state.SkipWithError("FIONREAD failed");
            return false;
        }
    }
    state.ResumeTiming();
    return true;
}

void BM_PortRxChar(benchmark::State& state) {
    for (auto _ : state) {
        if (!FillLine(state)) break;
        size_t got = 0;
        while (got < kBlock) {
            int32_t n = ComGetnRx(kPort);
            // Takes just the n bytes reported, then asks again until the block is complete.
            for (int32_t i = 0; i < n; ++i) benchmark::DoNotOptimize(ComRxChar(kPort));
            // A zero or negative count adds nothing, so it cannot wrap the unsigned total.
            got += static_cast<size_t>(n > 0 ? n : 0);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_PlainReadByte(benchmark::State& state) {
    for (auto _ : state) {
        if (!FillLine(state)) break;
        uint8_t byte;
        // Costs at least 2048 read() calls per block. Only a call that delivered its byte advances
        // the count.
        for (size_t got = 0; got < kBlock;)
            if (read(gPty->SlaveFd(), &byte, 1) == 1) ++got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_PortRxData(benchmark::State& state) {
    std::vector<uint8_t> buf(kBlock);
    for (auto _ : state) {
        if (!FillLine(state)) break;
        size_t got = 0;
        while (got < kBlock) {
            int32_t n = ComGetnRx(kPort);
            // Advances only after a successful read. The line holds one block per iteration, so
            // the appended pieces together fill buf exactly.
            if (n > 0 && ComRxData(kPort, buf.data() + got, n) == 0) got += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

void BM_PlainReadBlock(benchmark::State& state) {
    std::vector<uint8_t> buf(kBlock);
    for (auto _ : state) {
        if (!FillLine(state)) break;
        for (size_t got = 0; got < kBlock;) {
            ssize_t r = read(gPty->SlaveFd(), buf.data() + got, kBlock - got);
            if (r > 0) got += static_cast<size_t>(r);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// Rates are taken over wall time. UseRealTime also adds "/real_time" to the names, which main's
// lookups depend on.
BENCHMARK(BM_PortRxChar)->UseRealTime();
BENCHMARK(BM_PlainReadByte)->UseRealTime();
BENCHMARK(BM_PortRxData)->UseRealTime();
BENCHMARK(BM_PlainReadBlock)->UseRealTime();

// Keeps each benchmark's bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            // The counter comes from SetBytesProcessed. A later run with the same name replaces
            // the earlier rate.
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
        // Hands the runs on so the usual console table still appears.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

void PrintRatio(const RatioReporter& r, const char* port, const char* plain, const char* what) {
    auto a = r.rates.find(port), b = r.rates.find(plain);
    // Prints nothing when either rate is missing, as when a filter left one benchmark out, and
    // avoids dividing by zero.
    if (a == r.rates.end() || b == r.rates.end() || b->second <= 0) return;
    // Above 1 the port layer is faster: 50 MB/s beside 100 MB/s gives 0.50.
    std::printf("%-46s %8.2f MB/s vs %8.2f MB/s plain read(): ratio %.2f\n", what, a->second / 1e6,
                b->second / 1e6, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    dirir::sim::PtyPair pty;
    if (!pty.Ok() || ComSetDevice(kPort, pty.SlavePath().c_str()) != 0 ||
        ComOpen(kPort, 115200, 8, 1, 0, 0, 0, 4096, 4096) != 0) {
        std::fprintf(stderr, "cannot open a port on a pty\n");
        return 1;
    }
    gPty = &pty;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "BM_PortRxChar/real_time", "BM_PlainReadByte/real_time",
               "ComGetnRx + ComRxChar per byte");
    PrintRatio(reporter, "BM_PortRxData/real_time", "BM_PlainReadBlock/real_time",
               "ComGetnRx + ComRxData per block");
    ComClose(kPort);
    benchmark::Shutdown();
    return 0;
}
