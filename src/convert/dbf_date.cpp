// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "convert/dbf_date.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace dirir {
namespace {

std::atomic<DbfDateSource> dateSource{nullptr};

DbfDate LocalDate() {
    // localtime's result is shared; our own callers take turns.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return {1970, 1, 1};
    return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
}

}  // namespace

void SetDbfDateSource(DbfDateSource source) {
    dateSource.store(source);
}

DbfDate CurrentDbfDate() {
    // Loaded once, so a source cleared by another thread between the test and the call cannot lead
    // to a null call.
    const DbfDateSource source = dateSource.load();
    return source != nullptr ? source() : LocalDate();
}

}  // namespace dirir
