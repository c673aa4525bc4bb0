// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The simulated terminal network on its own thread: reads the master's bytes
// from a pty, a TCP connection or a descriptor, feeds the terminals and writes
// their answers back.
#include "terminal_net.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "pty_pair.h"
#include "tcp_listener.h"

namespace dirir::sim {

using Clock = std::chrono::steady_clock;

// Runs the simulated terminals on a background thread and lets other threads set them up and read
// their records. A Start method prepares the transport here and Begin launches Run, which passes
// descriptors to ServeDescriptor; that feeds incoming bytes to the shared TerminalLine and writes
// the answers back. Every access to the TerminalLine after construction holds mutex_, mostly
// through With. Stop ends the thread before the transport is released, and a network must be
// stopped before it can be started again.
struct TerminalNetwork::Io {
    enum class Mode { kNone, kPty, kTcp, kFd };
    Mode mode = Mode::kNone;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<TcpListener> listener;
    int fd = -1;  // pty master or the caller's descriptor
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> frameGapMs{200};
    // Stop writes a byte here, so the thread can sleep in poll() while the
    // line is idle instead of waking every few milliseconds.
    int wake[2] = {-1, -1};

    Io() {
        // Both ends become -1 on failure, which the other methods take as the sign to do without
        // the pipe.
        if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) wake[0] = wake[1] = -1;
    }
    ~Io() {
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }
    void Wake() {
        if (wake[1] >= 0) {
            // The result can be ignored: if the pipe is full, it is readable already and wakes the
            // thread just the same.
            const char b = 1;
            (void)!write(wake[1], &b, 1);
        }
    }
    void Drain() {
        char b[16];
        while (wake[0] >= 0 && read(wake[0], b, sizeof b) > 0) {
        }
    }
    // Waits up to ms (-1: no limit) for fd to become readable or for Stop;
    // true when fd is readable (or broken).
    bool WaitReadable(int fd, int ms) {
        // poll ignores a negative descriptor, so with fd -1 this is a sleep that Stop can cut
        // short.
        pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // Without the wake pipe, fall back to short naps.
        const int nfds = wake[0] >= 0 ? 2 : 1;
        // Without the pipe nothing can interrupt poll, so a wait is cut to 5 ms and the callers'
        // loops look at stop in between.
        if (nfds == 1 && (ms < 0 || ms > 5)) ms = 5;
        if (poll(p, static_cast<nfds_t>(nfds), ms) <= 0) return false;
        return fd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
    }
    void SleepMs(int ms) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        // The remaining time is computed anew on each pass, because WaitReadable may return early.
        while (!stop) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) break;
            WaitReadable(-1, static_cast<int>(left.count()));
        }
    }
};

TerminalNetwork::TerminalNetwork(int count)
    : count_(std::clamp(count, 1, kMaxTerminals)),
      line_(std::make_unique<TerminalLine>(count)),
      io_(std::make_unique<Io>()) {}

TerminalNetwork::~TerminalNetwork() {
    // Joins the thread while the members it uses still exist; destroying a joinable std::thread
    // would end the process.
    Stop();
}

template <typename F>
auto TerminalNetwork::With(F f) const {
    // The lock is held until the result has been built, and auto returns it by value, so callers
    // get a copy. f must not call another method that locks: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    return f(*line_);
}

bool TerminalNetwork::Begin() {
    // The flag and any byte left by an earlier Stop must be cleared before the thread starts, or
    // it would quit at once or find its waits cut short.
    io_->stop = false;
    io_->Drain();
    io_->thread = std::thread([this] { Run(); });
    return true;
}

bool TerminalNetwork::StartPty() {
    if (Running()) return false;
    auto pty = std::make_unique<PtyPair>();
    // The pair is still a local here, so a failure leaves the network's transport as it was.
    if (!pty->Ok()) return false;
    io_->fd = pty->MasterFd();
    io_->pty = std::move(pty);
    io_->mode = Io::Mode::kPty;
    return Begin();
}

bool TerminalNetwork::StartTcp(uint16_t port) {
    if (Running()) return false;
    auto listener = std::make_unique<TcpListener>(port);
    if (!listener->Ok()) return false;
    io_->listener = std::move(listener);
    io_->mode = Io::Mode::kTcp;
    return Begin();
}

bool TerminalNetwork::StartFd(int fd) {
    if (Running() || fd < 0) return false;
    // The descriptor remains the caller's: Stop forgets it but does not close it.
    io_->fd = fd;
    io_->mode = Io::Mode::kFd;
    return Begin();
}

void TerminalNetwork::Stop() {
    // The flag is set before the wake byte, so the woken thread sees it. The transport is released
    // after the join, as the thread uses its descriptors until then. A second call finds nothing
    // to join.
    io_->stop = true;
    io_->Wake();
    if (io_->thread.joinable()) io_->thread.join();
    io_->listener.reset();
    io_->pty.reset();
    io_->fd = -1;
    io_->mode = Io::Mode::kNone;
}

bool TerminalNetwork::Running() const {
    // Stays true after the thread's function has returned, for example when a descriptor was
    // closed by its peer, until Stop joins it.
    return io_->thread.joinable();
}

std::string TerminalNetwork::SlavePath() const {
    return io_->pty ? io_->pty->SlavePath() : std::string();
}

uint16_t TerminalNetwork::TcpPort() const {
    return io_->listener ? io_->listener->Port() : 0;
}

void TerminalNetwork::SetFrameGapMs(int ms) {
    io_->frameGapMs = ms < 1 ? 1 : ms;
}

void TerminalNetwork::Run() {
    if (io_->mode != Io::Mode::kTcp) {
        ServeDescriptor(io_->fd);
        return;
    }
    // Serves one connection at a time; further ones wait in the listener's backlog until the
    // present one ends.
    while (!io_->stop) {
        if (!io_->WaitReadable(io_->listener->Fd(), -1)) continue;
        // No waiting here, as the descriptor was just reported readable. If the connection has
        // gone meanwhile, the loop waits again.
        int conn = io_->listener->Accept(0);
        if (conn < 0) continue;
        // Signals a gap before the first byte, so the new connection starts as after a silence.
        With([](TerminalLine& l) {
            ++l.Line().connections;
            l.Gap();
            return 0;
        });
        ServeDescriptor(conn);
        close(conn);
    }
}

// Serves one descriptor until it closes (false) or the network stops (true).
bool TerminalNetwork::ServeDescriptor(int fd) {
    uint8_t buf[4096];
    std::vector<TerminalLine::Output> out;
    bool pending = false;  // bytes came since the last quiet gap
    Clock::time_point last = Clock::now();

    // A socket gets send() with MSG_NOSIGNAL, so a master that hangs up cannot
    // kill the process with SIGPIPE; a pty gets write(). Output that cannot go
    // out for a second is dropped, as a terminal would not wait for ever.
    bool socketFd = true;
    auto writeAll = [this, fd, &socketFd](const Bytes& bytes) {
        size_t done = 0;
        Clock::time_point progress = Clock::now();
        // Returns true also when output is dropped after the timeout or cut short by Stop; false
        // means that writing itself failed.
        while (done < bytes.size() && !io_->stop) {
            ssize_t w = socketFd ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                 : write(fd, bytes.data() + done, bytes.size() - done);
            // The descriptor's kind is found by trying: the first send to a pty fails with
            // ENOTSOCK, nothing has been written, and the same bytes go out through write from
            // then on.
            if (w < 0 && socketFd && errno == ENOTSOCK) {
                socketFd = false;
                continue;
            }
            if (w > 0) {
                done += static_cast<size_t>(w);
                progress = Clock::now();
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                // Measured from the last byte that went out, so a slow but moving line is not cut
                // off.
                if (Clock::now() - progress > std::chrono::seconds(1)) return true;
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
            } else {
                return false;
            }
        }
        return true;
    };

    while (!io_->stop) {
        // Idle: sleep until bytes come; inside a frame: until the gap is due.
        int waitMs = -1;
        // With a gap of 200 ms and 150 ms gone, this waits 51 ms. The extra one makes up for the
        // fraction the cast cuts off, so poll does not return just before the gap is due.
        if (pending) {
            auto left = std::chrono::milliseconds(io_->frameGapMs.load()) - (Clock::now() - last);
            waitMs = static_cast<int>(
                std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) +
                1);
        }
        if (io_->WaitReadable(fd, waitMs)) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                out.clear();
                {
                    // Held for the feeding alone, so other threads can reach the terminals during
                    // the delays and writes below.
                    std::lock_guard<std::mutex> lock(mutex_);
                    line_->Feed(buf, static_cast<size_t>(n), out);
                }
                for (const auto& o : out) {
                    // Delays add up: an output waits for its own delay after the one before it has
                    // been written.
                    if (o.delayMs > 0) io_->SleepMs(o.delayMs);
                    if (o.bytes.empty()) continue;
                    // A pty keeps going whatever happens; a broken TCP link ends.
                    if (!writeAll(o.bytes) && io_->mode == Io::Mode::kTcp) return false;
                }
                pending = true;
                // Taken after the answers are out, so time spent on delays and writing does not
                // count as silence.
                last = Clock::now();
                continue;
            }
            if (n == 0) return false;  // peer closed (TCP)
            if (errno != EAGAIN && errno != EINTR) {
                // A pty without any slave open reports EIO; wait for one.
                if (io_->mode == Io::Mode::kTcp) return false;
                // poll keeps reporting the hang-up at once, so without this pause the loop would
                // spin.
                io_->SleepMs(5);
            }
        }
        // Checked again because the wait may have ended early. Clearing pending makes one silence
        // give one gap and lets the next wait be unlimited.
        if (pending && Clock::now() - last >= std::chrono::milliseconds(io_->frameGapMs.load())) {
            pending = false;
            std::lock_guard<std::mutex> lock(mutex_);
            line_->Gap();
        }
    }
    return true;
}

// --- Telling terminals what to do ---

void TerminalNetwork::SetFaults(int address, const TerminalFaults& faults) {
    // An unknown address changes nothing here and in the other setters; the caller is not told.
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->faults = faults;
        return 0;
    });
}

TerminalFaults TerminalNetwork::Faults(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        return t ? t->faults : TerminalFaults{};
    });
}

// False for data over 1014 bytes or an unknown address. The answer goes behind those already
// queued, file blocks included.
bool TerminalNetwork::QueueAnswer(int address, const Bytes& data, uint8_t kind) {
    if (data.size() > 1014) return false;
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        if (!t) return false;
        TerminalLine::Terminal::Queued q;
        q.kind = kind;
        q.data = data;
        t->queue.push_back(std::move(q));
        return true;
    });
}

void TerminalNetwork::ClearQueue(int address) {
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) {
            t->queue.clear();
            // The queue may have held file blocks, so the state must no longer name a file being
            // served.
            t->state.servingFile = -1;
        }
        return 0;
    });
}

void TerminalNetwork::SetPollValue(int address, uint16_t value) {
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->pollValue = value;
        return 0;
    });
}

void TerminalNetwork::SetEmptyPollAnswer(int address, EmptyPollAnswer mode) {
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->emptyPoll = mode;
        return 0;
    });
}

void TerminalNetwork::SetStatusAnswer(int address, uint8_t kind, const Bytes& data) {
    if (data.size() > 1014) return;
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) {
            // Both change under one lock, so the thread cannot answer with the new kind and the
            // old data.
            t->statusKind = kind;
            t->statusData = data;
        }
        return 0;
    });
}

void TerminalNetwork::SetNextSequence(int address, uint8_t sequence) {
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->state.nextSequence = sequence;
        return 0;
    });
}

// --- Files ---

void TerminalNetwork::SetFile(int address, int number, const Bytes& contents) {
    // Negative numbers are refused, as -1 stands for no file in the state.
    if (number < 0) return;
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->files[number] = contents;
        return 0;
    });
}

std::optional<Bytes> TerminalNetwork::File(int address, int number) const {
    // The return type is spelled out because the branches return different types. An existing
    // empty file gives empty Bytes, not nullopt.
    return With([&](TerminalLine& l) -> std::optional<Bytes> {
        auto* t = l.Find(address);
        if (!t) return std::nullopt;
        auto it = t->files.find(number);
        if (it == t->files.end()) return std::nullopt;
        return it->second;
    });
}

std::vector<int> TerminalNetwork::FileNumbers(int address) const {
    return With([&](TerminalLine& l) {
        std::vector<int> numbers;
        if (auto* t = l.Find(address))
            for (const auto& [n, contents] : t->files) numbers.push_back(n);
        return numbers;
    });
}

void TerminalNetwork::RemoveFile(int address, int number) {
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) t->files.erase(number);
        return 0;
    });
}

// --- Records ---

std::vector<Bytes> TerminalNetwork::Messages(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        return t ? t->messages : std::vector<Bytes>{};
    });
}

std::vector<TerminalCommand> TerminalNetwork::Commands(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        return t ? t->commands : std::vector<TerminalCommand>{};
    });
}

TerminalState TerminalNetwork::State(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        if (!t) return TerminalState{};
        TerminalState s = t->state;
        // Filled in on the copy from the queue's present length; the stored state does not get it.
        s.queued = t->queue.size();
        return s;
    });
}

TerminalCounters TerminalNetwork::Counters(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        return t ? t->counters : TerminalCounters{};
    });
}

LineCounters TerminalNetwork::Line() const {
    return With([](TerminalLine& l) { return l.Line(); });
}

std::vector<LineFrame> TerminalNetwork::FrameLog() const {
    return With([](TerminalLine& l) {
        return std::vector<LineFrame>(l.FrameLog().begin(), l.FrameLog().end());
    });
}

std::vector<LineFrame> TerminalNetwork::TakeFrameLog() {
    // Copying and clearing under one lock means that no frame logged in between is lost.
    return With([](TerminalLine& l) {
        std::vector<LineFrame> log(l.FrameLog().begin(), l.FrameLog().end());
        l.FrameLog().clear();
        return log;
    });
}

TerminalRecords TerminalNetwork::TakeRecords(int address) {
    return With([&](TerminalLine& l) {
        TerminalRecords r;
        if (auto* t = l.Find(address)) {
            r.messages = std::move(t->messages);
            r.commands = std::move(t->commands);
            // Moved-from vectors are cleared to make them surely empty for the next records.
            // Counters are left alone, unlike in ClearRecords.
            t->messages.clear();
            t->commands.clear();
        }
        return r;
    });
}

Bytes TerminalNetwork::ReceivedSoFar(int address) const {
    return With([&](TerminalLine& l) {
        auto* t = l.Find(address);
        return t ? t->receiving : Bytes{};
    });
}

void TerminalNetwork::ClearRecords(int address) {
    // Files, queued answers, faults and state are kept.
    With([&](TerminalLine& l) {
        if (auto* t = l.Find(address)) {
            t->messages.clear();
            t->commands.clear();
            t->counters = TerminalCounters{};
        }
        return 0;
    });
}

void TerminalNetwork::ClearAllRecords() {
    With([&](TerminalLine& l) {
        // Addresses start at 1. The pointer is used directly, so Find must know every address up
        // to Count().
        for (int a = 1; a <= l.Count(); ++a) {
            auto* t = l.Find(a);
            t->messages.clear();
            t->commands.clear();
            t->counters = TerminalCounters{};
        }
        l.Line() = LineCounters{};
        l.FrameLog().clear();
        return 0;
    });
}

bool TerminalNetwork::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // pred runs without the lock, so it may call the reading methods of this class. It is asked
    // once more at the deadline, so a change during the last 2 ms sleep still counts.
    while (!pred()) {
        if (Clock::now() >= until) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace dirir::sim
