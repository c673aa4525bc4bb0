/*
 * Forwards every call to one sim::PtyLine, giving both directions the same noise and adding up the
 * faults of both.
 */
#include "noisy_line.h"

#include "test_line.h"

namespace dirir::test {

struct NoisyLine::Impl {
    explicit Impl(uint32_t seed) : line(seed) {}
    sim::PtyLine line;
};

NoisyLine::NoisyLine(uint32_t seed) : impl_(std::make_unique<Impl>(seed)) {}
// Defined here because destroying the unique_ptr needs Impl complete, which it is not in the
// header.
NoisyLine::~NoisyLine() = default;
bool NoisyLine::Ok() const { return impl_->line.Ok(); }
std::string NoisyLine::LibraryDevice() const { return impl_->line.LibrarySide().SlavePath(); }
int NoisyLine::PeerFd() const { return impl_->line.PeerSide().MasterFd(); }

void NoisyLine::SetNoise(double dropRate, double corruptRate) {
    // Starts from a fresh profile, so a second call replaces the earlier noise instead of adding
    // to it.
    sim::LineProfile profile;
    profile.dropRate = dropRate;
    profile.corruptRate = corruptRate;
    impl_->line.Line().SetProfile(sim::kToPeer, profile);
    impl_->line.Line().SetProfile(sim::kToLibrary, profile);
}

bool NoisyLine::WaitIdle(int timeoutMs) { return impl_->line.Line().WaitIdle(timeoutMs); }

uint64_t NoisyLine::Faults() const {
    uint64_t n = 0;
    for (sim::LineDirection dir : {sim::kToPeer, sim::kToLibrary}) {
        const sim::LineCounters c = impl_->line.Line().Counters(dir);
        n += c.dropped + c.corrupted;
    }
    return n;
}

}  // namespace dirir::test
