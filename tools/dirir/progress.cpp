// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "progress.h"

#include <unistd.h>

namespace dirir::tool {

namespace {
// The first block's own time, so the rate after one block is not infinite.
constexpr std::chrono::milliseconds kFirstStep{100};
// In bytes: with no total, a plain line is due each time the count passes another 16384.
constexpr int64_t kUnknownSizeStep = 16 * 1024;
}  // namespace

// Whole tenths done, or whole 16 KiB steps when total_ is 0 or less: 250 of 1000 bytes is step 2.
int64_t Progress::Step() const {
    return total_ > 0 ? bytes_ * 10 / total_ : bytes_ / kUnknownSizeStep;
}

std::string SizeText(int64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

// start_ copies created_, which works because created_ is declared first in the class. Until a
// byte moves, both mark the same moment.
Progress::Progress(std::FILE* out, std::string label, int64_t totalBytes)
    : out_(out),
      label_(std::move(label)),
      total_(totalBytes),
      tty_(isatty(fileno(out)) != 0),
      created_(std::chrono::steady_clock::now()),
      start_(created_) {}

double Progress::SecondsBeforeFirstByte() const {
    // Grows while nothing has moved, then stays fixed at the first byte's time.
    const auto end = bytes_ > 0 ? firstByte_ : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - created_).count();
}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::Figures() const {
    const double seconds = Seconds();
    // A very short time would give a wild rate, so it counts as 0, which also leaves out the time
    // left.
    const double rate = seconds > 0.05 ? bytes_ / seconds : 0;
    char text[160];
    if (total_ > 0) {
        const int percent = static_cast<int>(bytes_ * 100 / total_);
        int n = std::snprintf(text, sizeof text, "%3d%%  %s of %s  %.0f bytes/s", percent,
                              SizeText(bytes_).c_str(), SizeText(total_).c_str(), rate);
        // Appends at n, the end of the text so far: 3000 of 4000 bytes at 500 bytes/s adds "2 s
        // left".
        if (rate > 0 && bytes_ < total_ && n > 0)
            std::snprintf(text + n, sizeof text - n, "  %.0f s left", (total_ - bytes_) / rate);
    } else {
        std::snprintf(text, sizeof text, "%s  %.0f bytes/s", SizeText(bytes_).c_str(), rate);
    }
    return text;
}

// bytes is the running total, not the amount since the last call.
void Progress::Update(int64_t bytes) {
    // The rate counts from the first byte moved, not from a wait for the peer.
    if (bytes_ == 0 && bytes > 0) {
        firstByte_ = std::chrono::steady_clock::now();
        // Set 100 ms back, so a first block of 1024 bytes shows about 10240 bytes/s.
        start_ = firstByte_ - kFirstStep;
    }
    // Must be compared before bytes_ is overwritten on the next line.
    const bool moved = bytes != bytes_;
    bytes_ = bytes;
    if (tty_) {
        // While nothing moves, the rate's fall is redrawn once a second.
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && !moved && now - lastDraw_ < std::chrono::seconds(1)) return;
        lastDraw_ = now;
        std::string bar;
        if (total_ > 0) {
            constexpr int kWidth = 24;
            // 250 of 1000 bytes fills 6 of 24 places. Capping at total_ keeps the count of dots
            // from going negative when more arrives than announced.
            const int filled =
                static_cast<int>((bytes_ > total_ ? total_ : bytes_) * kWidth / total_);
            bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
        }
        // Returns to the line's start and erases what a longer earlier text left behind. There is
        // no newline; Finish adds it.
        std::fprintf(out_, "\r%s %s%s\x1b[K", label_.c_str(), bar.c_str(), Figures().c_str());
        drawn_ = true;
    } else {
        // One line per 10 %, or per 64 KiB when the size is not known.
        const int64_t step = Step();
        // Step 0 prints nothing, and a jump from 10 % to 35 % prints one line.
        if (step == lastStep_ || step == 0) return;
        lastStep_ = step;
        std::fprintf(out_, "%s: %s\n", label_.c_str(), Figures().c_str());
    }
    std::fflush(out_);
}

void Progress::Finish() {
    if (finished_) return;
    finished_ = true;
    // The plain form prints only if the current step has no line yet. A transfer that never left
    // step 0 still gets one, as lastStep_ is then -1.
    if (tty_ && drawn_)
        std::fputc('\n', out_);
    else if (!tty_ && lastStep_ != Step())
        std::fprintf(out_, "%s: %s\n", label_.c_str(), Figures().c_str());
    std::fflush(out_);
}

}  // namespace dirir::tool
