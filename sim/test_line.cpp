// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "test_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace dirir::sim {

namespace {
void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
}  // namespace

TestLine::TestLine(int a, int b, uint32_t seed) {
    ways_[kAToB].source = a;
    ways_[kAToB].sink = b;
    ways_[kBToA].source = b;
    ways_[kBToA].sink = a;
    SetNonBlocking(a);
    SetNonBlocking(b);
    Seed(seed);
    int fds[2];
    // If this fails, wakeRead_ stays -1 and Start refuses to run, since the thread could not be
    // woken.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

TestLine::~TestLine() {
    Stop();
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool TestLine::Start() {
    if (thread_.joinable()) return true;
    if (wakeRead_ < 0) return false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TestLine::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    // The flag alone would go unseen until poll timed out, up to 200 ms later.
    Wake();
    thread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    // Cleared only after the join, so the relay cannot refill the queues. Counters, planned faults
    // and profiles survive into a later Start.
    for (Way& way : ways_) way.queue.clear();
}

void TestLine::Wake() {
    const uint8_t one = 1;
    // The result can be ignored: when the pipe is full, the bytes already in it will wake the
    // poll.
    if (wakeWrite_ >= 0) (void)!write(wakeWrite_, &one, 1);
}

void TestLine::SetProfile(LineDirection dir, const LineProfile& profile) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ways_[dir].profile = profile;
    }
    Wake();
}

void TestLine::Seed(uint32_t seed) {
    std::lock_guard<std::mutex> guard(mutex_);
    ways_[kAToB].random.seed(seed);
    // A different seed for each direction keeps the two from drawing the same sequence.
    ways_[kBToA].random.seed(seed ^ 0x9E3779B9u);
}

void TestLine::DropAt(LineDirection dir, uint64_t index) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A later DropAt or CorruptAt for the same index replaces this entry. An index already read
    // never comes round again.
    ways_[dir].faults[index] = -1;
}

void TestLine::CorruptAt(LineDirection dir, uint64_t index, uint8_t mask) {
    std::lock_guard<std::mutex> guard(mutex_);
    ways_[dir].faults[index] = mask;
}

void TestLine::Inject(LineDirection dir, const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        Way& way = ways_[dir];
        const auto now = Clock::now();
        // Goes straight to the queue, past the faults, the cut and the random rates.
        for (uint8_t b : bytes) Enqueue(way, b, now);
        way.counters.injected += bytes.size();
    }
    Wake();
}

void TestLine::Cut(LineDirection dir, bool cut) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Tested as bytes are read, so those already queued are still delivered.
    ways_[dir].cut = cut;
}

RelayCounters TestLine::Counters(LineDirection dir) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ways_[dir].counters;
}

// The count is a total since the line was made, not since this call; add to an earlier Counters
// value to wait for new bytes.
bool TestLine::WaitDelivered(LineDirection dir, uint64_t count, int timeoutMs) {
    std::unique_lock<std::mutex> guard(mutex_);
    return progress_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return ways_[dir].counters.delivered >= count; });
}

bool TestLine::SourceEmpty(const Way& way) const {
    int waiting = 0;
    if (!way.sourceOpen) return true;
    // A failed query counts as empty, as a closed source does, so a dead end cannot hold up
    // WaitIdle.
    return ioctl(way.source, FIONREAD, &waiting) != 0 || waiting == 0;
}

bool TestLine::WaitIdle(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        // The relay moves bytes from source to queue with the mutex held, so none can hide between
        // these two tests.
        const bool idle = std::all_of(std::begin(ways_), std::end(ways_), [&](const Way& w) {
            return w.queue.empty() && SourceEmpty(w);
        });
        if (idle) return true;
        // Bytes on their way into a source do not wake us: look again soon.
        if (progress_.wait_until(guard,
                                 std::min(end, Clock::now() + std::chrono::milliseconds(5))) ==
                std::cv_status::timeout &&
            Clock::now() >= end)
            return false;
    }
}

// Paced: a byte leaves no earlier than one character time after the one
// before it, and no earlier than its arrival plus the delay.
void TestLine::Enqueue(Way& way, uint8_t byte, Clock::time_point now) {
    auto due = now + std::chrono::milliseconds(way.profile.delayMs);
    if (way.profile.baud > 0) {
        const auto charTime = std::chrono::nanoseconds(
            static_cast<int64_t>(way.profile.bitsPerByte) * 1000000000LL / way.profile.baud);
        // At 9600 baud and 10 bits a character takes about 1.04 ms. With a 5 ms delay, three bytes
        // read together at t fall due at about t+5, t+6.04 and t+7.08 ms.
        due = std::max(due, way.lastDue + charTime);
    }
    way.lastDue = due;
    way.queue.push_back({byte, due});
}

void TestLine::TakeFromSource(Way& way) {
    uint8_t buf[4096];
    ssize_t n = read(way.source, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        way.sourceOpen = false;  // the end has closed (EOF, or EIO on a pty)
        return;
    }
    if (n < 0) return;
    const auto now = Clock::now();
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> anyByte(0, 255), nonZero(1, 255);
    for (ssize_t i = 0; i < n; ++i) {
        const uint64_t index = way.counters.read++;
        uint8_t byte = buf[i];
        if (auto f = way.faults.find(index); f != way.faults.end()) {
            const int fault = f->second;
            // Each fault serves once. A byte corrupted here goes on to the cut and the random
            // rates like the others.
            way.faults.erase(f);
            if (fault < 0) {
                ++way.counters.dropped;
                continue;
            }
            byte ^= static_cast<uint8_t>(fault);
            ++way.counters.corrupted;
        }
        if (way.cut) {
            ++way.counters.dropped;
            continue;
        }
        // Always draw all three, so one setting does not shift another's draws.
        const double drop = chance(way.random), corrupt = chance(way.random),
                     noise = chance(way.random);
        const int mask = nonZero(way.random), extra = anyByte(way.random);
        // Draws lie from 0 up to but not including 1, so a rate of 0 never hits.
        if (drop < way.profile.dropRate) {
            ++way.counters.dropped;
            continue;
        }
        if (corrupt < way.profile.corruptRate) {
            byte ^= static_cast<uint8_t>(mask);
            ++way.counters.corrupted;
        }
        Enqueue(way, byte, now);
        if (noise < way.profile.noiseRate) {
            // Noise takes a character time of its own and pushes back the bytes after it.
            Enqueue(way, static_cast<uint8_t>(extra), now);
            ++way.counters.injected;
        }
    }
}

void TestLine::Deliver(Way& way, Clock::time_point now) {
    uint8_t buf[4096];
    size_t n = 0;
    for (const Pending& p : way.queue) {
        // Stops at the first byte not yet due, even if a later one is, so a shortened delay never
        // reorders the stream.
        if (p.due > now || n == sizeof buf) break;
        buf[n++] = p.byte;
    }
    if (n == 0) return;
    if (!way.sinkOpen) {
        // Due bytes are discarded uncounted, so the queue still drains and WaitIdle can finish.
        way.queue.erase(way.queue.begin(), way.queue.begin() + static_cast<std::ptrdiff_t>(n));
        return;
    }
    ssize_t w = write(way.sink, buf, n);
    if (w < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            way.sinkBlocked = true;
        } else {
            // The bytes stay queued for now; the next pass finds the sink closed and discards
            // them.
            way.sinkOpen = false;
        }
        return;
    }
    // A short write means the sink is full. If 100 of 300 bytes went, 200 stay queued until poll
    // reports room.
    way.sinkBlocked = static_cast<size_t>(w) < n;
    way.queue.erase(way.queue.begin(), way.queue.begin() + w);
    way.counters.delivered += static_cast<uint64_t>(w);
    progress_.notify_all();
}

void TestLine::Run() {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stop_) {
        // Room for the wake pipe, two sources and two sinks.
        pollfd fds[5];
        int count = 0;
        fds[count++] = {wakeRead_, POLLIN, 0};
        int sourceSlot[2] = {-1, -1}, sinkSlot[2] = {-1, -1};
        auto now = Clock::now();
        int timeoutMs = 200;
        for (int d = 0; d < 2; ++d) {
            Way& way = ways_[d];
            if (way.sourceOpen) {
                sourceSlot[d] = count;
                fds[count++] = {way.source, POLLIN, 0};
            }
            if (way.queue.empty()) continue;
            if (way.sinkBlocked) {
                sinkSlot[d] = count;
                fds[count++] = {way.sink, POLLOUT, 0};
                // Waits for room instead of the due time; an overdue front byte would make the
                // timeout 0 and spin the loop.
                continue;
            }
            auto wait =
                std::chrono::duration_cast<std::chrono::microseconds>(way.queue.front().due - now);
            // Rounds up: 1041 µs becomes 2 ms. Rounding down would wake the thread before the byte
            // is due.
            int ms = wait.count() <= 0 ? 0 : static_cast<int>((wait.count() + 999) / 1000);
            timeoutMs = std::min(timeoutMs, ms);
        }
        guard.unlock();
        int r = poll(fds, static_cast<nfds_t>(count), timeoutMs);
        guard.lock();
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint8_t drain[64];
            // Empties the non-blocking pipe, so several wakes cost one pass and poll does not
            // return at once again.
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        for (int d = 0; d < 2; ++d) {
            Way& way = ways_[d];
            // Any event counts, hang-up and error included: the read then finds the end closed and
            // takes it out of the poll set.
            if (sourceSlot[d] >= 0 && fds[sourceSlot[d]].revents) TakeFromSource(way);
            if (sinkSlot[d] >= 0 && fds[sinkSlot[d]].revents) way.sinkBlocked = false;
            // A sink that cannot take bytes holds them back; the source keeps
            // being read, as a line does not stop for a slow receiver.
            if (!way.sinkBlocked) Deliver(way, Clock::now());
        }
        progress_.notify_all();
    }
}

PtyLine::PtyLine(uint32_t seed) {
    if (!library_.Ok() || !peer_.Ok()) return;
    // line_ stays null if a pty failed, so check Ok before calling Line. Being declared after the
    // ptys, it is destroyed first, which stops the relay before they go.
    line_ = std::make_unique<TestLine>(library_.MasterFd(), peer_.SlaveFd(), seed);
    ok_ = line_->Start();
}

}  // namespace dirir::sim
