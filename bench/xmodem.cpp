// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// XMODEM over the paced test line: a 64 KiB file at 9600 and 115200 bit/s,
// sx to rx (the anchor), sx to our receiver, our sender to rx and our sender
// to our receiver, side by side. Each time is the span from the receiver's
// start to the sender's end; it is set against the line-rate limit
// (bytes x 10 / rate) and against lrzsz at the same rate.
//
// DIRIR_XMODEM_BENCH_BYTES sets another file size (for a quick look).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DIRir32.h"
#include "common/platform.h"
#include "pty_pair.h"
#include "test_line.h"

// Handed to posix_spawnp so that socat and the shells it starts inherit this process's
// environment.
extern char** environ;

namespace {

namespace sim = dirir::sim;
using Clock = std::chrono::steady_clock;
// Two different ports, because the pairing of our sender with our receiver has both open at once.
constexpr int32_t kSendPort = 20, kReceivePort = 21;

size_t FileSize() {
    const char* text = std::getenv("DIRIR_XMODEM_BENCH_BYTES");
    // atol gives 0 for text that is no number, so an unset, unreadable, zero or negative value
    // falls back to 65536 bytes.
    long n = text ? std::atol(text) : 0;
    return n > 0 ? size_t(n) : 64 * 1024;
}

std::string WorkDir() {
    // The static runs the mkdir on the first call only. The process id in the name keeps runs at
    // the same time apart, and main removes the folder at the end.
    static std::string dir = [] {
        std::string d = "/tmp/dirir_bench_xmodem_" + std::to_string(getpid());
        std::system(("mkdir -p '" + d + "'").c_str());
        return d;
    }();
    return dir;
}

std::vector<uint8_t> Data() {
    std::vector<uint8_t> data(FileSize());
    // A fixed seed gives each pairing the same bytes, so their times compare. Each byte is bits 16
    // to 23 of the generator's state; the first step gives 3554416254, hence 0xDC.
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

// XMODEM sends whole blocks, so the received file is the sent one padded with 0x1A to a multiple
// of 128: 1000 bytes come back as 1024, while 65536 need no padding. The data is taken by value,
// so the caller's copy stays unpadded. A file that cannot be opened counts as empty.
bool SameAsSentPadded(const std::string& path, std::vector<uint8_t> data) {
    while (data.size() % 128) data.push_back(0x1A);
    std::vector<uint8_t> got;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, so that a received 0xFF byte is not taken for EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) got.push_back(uint8_t(c));
        std::fclose(f);
    }
    return got == data;
}

// socat between a pty slave (by path) and a shell command.
class Socat {
  public:
    Socat(const std::string& ptyPath, const std::string& command) {
        // Raw mode, so the terminal layer passes the binary data through unaltered.
        std::string a = ptyPath + ",rawer";
        std::string b = "SYSTEM:" + command;
        const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
        // After a failed spawn pid_ is -1: Wait then returns true at once and Ok stays false, so
        // callers must check both.
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ))
            pid_ = -1;
    }
    ~Socat() {
        // A child that has already ended is only reaped. One still running gets SIGTERM and up to
        // two seconds to go.
        if (pid_ > 0 && !Wait(0)) {
            kill(pid_, SIGTERM);
            Wait(2000);
        }
    }
    // Returns true once the child is gone or if it never started, false when the time runs out.
    // The deadline is tested after waitpid, so Wait(0) still makes one check.
    bool Wait(int ms) {
        if (pid_ <= 0) return true;
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                // Forgets the reaped process, so that neither a later Wait nor the destructor acts
                // on an id the system may have given to another process.
                pid_ = -1;
                return true;
            }
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Holds the child's result only after Wait has reaped it; until then it is false.
    bool Ok() const { return ok_; }

  private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// Two ptys joined by the test line paced to rate in both directions.
struct PacedPair {
    explicit PacedPair(int rate) : line(a.MasterFd(), b.MasterFd()) {
        // Both directions get the same rate, so the receiver's answers are paced like the data.
        // The profiles are set before the line starts.
        sim::LineProfile paced;
        paced.baud = rate;
        line.SetProfile(sim::kAToB, paced);
        line.SetProfile(sim::kBToA, paced);
        line.Start();
    }
    ~PacedPair() { line.Stop(); }
    // Must stay declared before line: members are built in this order, and line's constructor
    // takes the descriptors of both ptys. They are also destroyed after it.
    sim::PtyPair a, b;
    sim::TestLine line;
};

bool OpenPort(int32_t port, const std::string& path, int rate) {
    return ComSetDevice(port, path.c_str()) == 0 &&
           ComOpen(port, rate, 8, 1, 0, 0, 0, 4096, 4096) == 0;
}

void ClosePort(int32_t port) {
    // Closes the port first and only then clears its device.
    ComClose(port);
    ComSetDevice(port, "");
}

// Polls either direction's status function every 2 ms. Status 1 means still running, 0 is success
// and anything else a failure. It asks at least once, and a timeout returns false with the last
// status left in p.
bool WaitStatus(int32_t (*status)(int32_t, XModemProgress*), int32_t port, int ms,
                XModemProgress& p) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        status(port, &p);
        if (p.status != 1) return p.status == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < until);
    return false;
}

int TimeLimitMs(int rate) {
    // Four times the pure line time plus 30 seconds. For 65536 bytes at 9600 bit/s that is 68266
    // ms x 4 + 30000 = 303064 ms.
    return int(FileSize() * 10 * 1000 / rate) * 4 + 30000;
}

// The sender comes first in each name, the receiver second.
enum class Pairing { Anchor, SxToOurs, OursToRx, OursToOurs };
const char* Name(Pairing p) {
    switch (p) {
        case Pairing::Anchor:
            return "sx -> rx (anchor)";
        case Pairing::SxToOurs:
            return "sx -> our receiver";
        case Pairing::OursToRx:
            return "our sender -> rx";
        case Pairing::OursToOurs:
            return "our sender -> our receiver";
    }
    return "";
}

// The anchor's time by bit rate, the divisor for the lrzsz ratios. A rate has no entry until its
// anchor run has succeeded.
std::map<int, double> anchorSeconds;
struct Row {
    int rate;
    Pairing pairing;
    double seconds;
};
// Successful runs in the order they ran, kept for the table main prints at the end.
std::vector<Row> rows;

// Seconds from the receiver's start to the sender's end, or a negative
// value when the transfer failed.
double Run(Pairing pairing, int rate) {
    std::vector<uint8_t> data = Data();
    std::string dir = WorkDir();
    std::string in = dir + "/in.bin", out = dir + "/out.bin";
    WriteFile(in, data);
    // Removes an earlier run's output, which holds the same bytes and would otherwise let a failed
    // transfer pass the comparison.
    std::remove(out.c_str());
    PacedPair pair(rate);
    // Stays -1 unless the chosen case completes; -2 further down marks a transfer that ended but
    // delivered different bytes.
    double seconds = -1;
    const std::string sx = "cd '" + dir + "' && exec sx -X -b -q in.bin 2>/dev/null";
    switch (pairing) {
        case Pairing::Anchor: {
            Socat sender(pair.a.SlavePath(), sx);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // sx waits for a NAK
            // The sender's 300 ms head start lies outside the time, while launching the receiver's
            // processes lies within it.
            auto start = Clock::now();
            Socat receiver(pair.b.SlavePath(),
                           "cd '" + dir + "' && rx -X -b -q out.bin 2>/dev/null; sleep 0.5");
            if (sender.Wait(TimeLimitMs(rate)) && sender.Ok())
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // Not part of the time: lets the receiver finish its file before the comparison below.
            receiver.Wait(5000);
            break;
        }
        case Pairing::SxToOurs: {
            if (!OpenPort(kReceivePort, pair.b.SlavePath(), rate)) break;
            {
                // The inner block ends this socat before the port is aborted and closed.
                Socat sender(pair.a.SlavePath(), sx);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                auto start = Clock::now();
                XModemRxFileStart(kReceivePort, out.c_str());
                if (sender.Wait(TimeLimitMs(rate)) && sender.Ok())
                    seconds = std::chrono::duration<double>(Clock::now() - start).count();
                XModemProgress p{};
                // The sender's good exit is not enough: our receiver must also report success
                // within five seconds, or the time is discarded.
                if (!WaitStatus(XModemRxStatus, kReceivePort, 5000, p)) seconds = -1;
            }
            // Reached after a timeout too, when the reception may still be running, so it is
            // aborted before the port closes.
            XModemRxAbort(kReceivePort);
            ClosePort(kReceivePort);
            break;
        }
        case Pairing::OursToRx: {
            if (!OpenPort(kSendPort, pair.a.SlavePath(), rate)) break;
            // rx answers the EOT only after a second of silence.
            XModemTxConfig(kSendPort, XMODEM_TX_EOT_ACK_WAIT, 3000);
            // Our sender is started ahead of the clock and has to wait for rx, which is launched
            // only afterwards.
            XModemTxFileStart(kSendPort, in.c_str());
            auto start = Clock::now();
            {
                Socat receiver(pair.b.SlavePath(),
                               "cd '" + dir + "' && rx -X -b -q out.bin 2>/dev/null; sleep 0.5");
                XModemProgress p{};
                // Success is judged by our sender's own status here, not by the exit code of the
                // receiving shell.
                if (WaitStatus(XModemTxStatus, kSendPort, TimeLimitMs(rate), p))
                    seconds = std::chrono::duration<double>(Clock::now() - start).count();
                receiver.Wait(5000);
            }
            XModemTxAbort(kSendPort);
            // Replaces the 3000 set above, so that the longer wait is not left for later runs on
            // this port.
            XModemTxConfig(kSendPort, XMODEM_TX_EOT_ACK_WAIT, 1000);
            ClosePort(kSendPort);
            break;
        }
        case Pairing::OursToOurs: {
            if (!OpenPort(kSendPort, pair.a.SlavePath(), rate) ||
                !OpenPort(kReceivePort, pair.b.SlavePath(), rate))
                break;
            XModemTxFileStart(kSendPort, in.c_str());
            auto start = Clock::now();
            XModemRxFileStart(kReceivePort, out.c_str());
            XModemProgress p{};
            if (WaitStatus(XModemTxStatus, kSendPort, TimeLimitMs(rate), p))
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!WaitStatus(XModemRxStatus, kReceivePort, 5000, p)) seconds = -1;
            XModemTxAbort(kSendPort);
            XModemRxAbort(kReceivePort);
            ClosePort(kSendPort);
            ClosePort(kReceivePort);
            break;
        }
    }
    // Compares contents only for a run that produced a time, so -1 keeps its meaning of a failed
    // transfer.
    if (seconds >= 0 && !SameAsSentPadded(out, data)) seconds = -2;
    return seconds;
}

void BM_XModem(benchmark::State& state, Pairing pairing, int rate) {
    for (auto _ : state) {
        double seconds = Run(pairing, rate);
        if (seconds < 0) {
            state.SkipWithError(seconds == -2 ? "received file differs" : "transfer failed");
            return;
        }
        // Reports only the span Run measured; making the file, opening ports and comparing the
        // result do not count.
        state.SetIterationTime(seconds);
        // Ten bit times per byte: 65536 bytes take at least 68.27 s at 9600 bit/s and 5.69 s at
        // 115200.
        double limit = double(FileSize()) * 10 / rate;
        state.counters["line_limit_s"] = limit;
        state.counters["x_limit"] = seconds / limit;
        if (pairing == Pairing::Anchor) anchorSeconds[rate] = seconds;
        // Follows the store above, so the anchor's own ratio is 1. The count check keeps
        // operator[] from inserting a zero to divide by when no anchor time exists.
        if (anchorSeconds.count(rate)) state.counters["x_lrzsz"] = seconds / anchorSeconds[rate];
        rows.push_back({rate, pairing, seconds});
    }
    // Needs no factor for iterations, since Register fixes them at one.
    state.SetBytesProcessed(int64_t(FileSize()));
}

void Register() {
    for (int rate : {9600, 115200}) {
        // The anchor comes first at each rate, so its time is there when the other three work out
        // their ratio.
        for (Pairing p :
             {Pairing::Anchor, Pairing::SxToOurs, Pairing::OursToRx, Pairing::OursToOurs}) {
            std::string name = std::string("XModem/") + std::to_string(rate) + "/" +
                               (p == Pairing::Anchor     ? "sx_rx"
                                : p == Pairing::SxToOurs ? "sx_ours"
                                : p == Pairing::OursToRx ? "ours_rx"
                                                         : "ours_ours");
            benchmark::RegisterBenchmark(name.c_str(), BM_XModem, p, rate)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\nXMODEM, %zu bytes over the paced test line (time / line-rate limit / lrzsz;"
        " target: at most x1.15 of sx -> rx)\n",
        FileSize());
    for (const Row& r : rows) {
        double limit = double(FileSize()) * 10 / r.rate;
        std::printf("  %6d bit/s  %-28s %8.2f s  x%5.2f of the limit", r.rate, Name(r.pairing),
                    r.seconds, r.seconds / limit);
        // The column is left out when this rate's anchor failed or was filtered out.
        if (anchorSeconds.count(r.rate))
            std::printf("  x%5.2f of sx -> rx", r.seconds / anchorSeconds[r.rate]);
        std::printf("\n");
    }
    // Comes last, once no run needs the files any more.
    std::system(("rm -rf '" + WorkDir() + "'").c_str());
    return 0;
}
