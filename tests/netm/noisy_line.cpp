// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "noisy_line.h"

#include "test_line.h"

namespace dirir::test {

// Keeps sim::PtyLine out of the header, so tests that include it do not need test_line.h.
struct NoisyPtyLine::Impl {
    explicit Impl(uint32_t seed) : line(seed) {}
    sim::PtyLine line;
};

NoisyPtyLine::NoisyPtyLine(uint32_t seed) : impl_(std::make_unique<Impl>(seed)) {}
// Defaulted here and not in the header, because unique_ptr can only delete Impl where the type is
// complete.
NoisyPtyLine::~NoisyPtyLine() = default;
bool NoisyPtyLine::Ok() const {
    return impl_->line.Ok();
}
std::string NoisyPtyLine::LibraryPath() const {
    return impl_->line.LibrarySide().SlavePath();
}
int NoisyPtyLine::PeerFd() const {
    return impl_->line.PeerSide().MasterFd();
}

void NoisyPtyLine::SetNoise(double dropRate, double corruptRate) {
    // A fresh profile replaces the earlier one in both directions, so rates do not add up over
    // calls.
    sim::LineProfile profile;
    profile.dropRate = dropRate;
    profile.corruptRate = corruptRate;
    impl_->line.Line().SetProfile(sim::kToPeer, profile);
    impl_->line.Line().SetProfile(sim::kToLibrary, profile);
}

void NoisyPtyLine::CutToLibrary(bool cut) {
    impl_->line.Line().Cut(sim::kToLibrary, cut);
}

uint64_t NoisyPtyLine::Faults() const {
    uint64_t faults = 0;
    // Sums both directions: 3 dropped and 2 corrupted one way plus 1 dropped the other way give 6.
    for (sim::LineDirection dir : {sim::kToPeer, sim::kToLibrary}) {
        sim::RelayCounters c = impl_->line.Line().Counters(dir);
        faults += c.dropped + c.corrupted;
    }
    return faults;
}

}  // namespace dirir::test
