// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A table slot owning one heap record that several threads reach: the
// exports that look it up by port index, the record's worker and its close.
// The record counts its holders (a field `std::atomic<int32_t> refs`) and is
// freed by whoever lets go last, so a close never frees what a call in
// progress or a worker that overran its stop is still using, and it never
// waits for them either.
//
//   lookup:  entering+1, load the record, refs+1, entering-1
//   close:   take the record out of the slot, wait until entering is 0
//            (a lookup in flight has then taken its reference), let go
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace dirir {

template <typename T, void (*Destroy)(T*)>
class RecordSlot {
  public:
    // The record with one more holder, or null when the slot is empty.
    T* Acquire() {
        entering_.fetch_add(1);
        T* record = record_.load();
        if (record) record->refs.fetch_add(1);
        entering_.fetch_sub(1);
        return record;
    }
    // The record without taking a hold: only to test whether the slot is used.
    T* Peek() const { return record_.load(); }
    // Puts a record into an empty slot; the slot takes over one hold.
    bool Install(T* record) {
        T* empty = nullptr;
        return record_.compare_exchange_strong(empty, record);
    }
    // Empties the slot; the slot's hold passes to the caller (null: empty).
    // Lookups still in flight have taken their own hold when this returns.
    T* Remove() {
        T* record = record_.exchange(nullptr);
        while (entering_.load() != 0) std::this_thread::yield();
        return record;
    }

    static void Retain(T* record) { record->refs.fetch_add(1); }
    static void Release(T* record) {
        if (record && record->refs.fetch_sub(1) == 1) Destroy(record);
    }

  private:
    std::atomic<T*> record_{nullptr};
    std::atomic<int32_t> entering_{0};
};

// One hold on a record, let go when it goes out of scope.
template <typename Slot, typename T>
class RecordHold {
  public:
    RecordHold() = default;
    explicit RecordHold(T* record) : record_(record) {}
    ~RecordHold() { Slot::Release(record_); }
    RecordHold(const RecordHold&) = delete;
    RecordHold& operator=(const RecordHold&) = delete;
    void Reset(T* record) {
        Slot::Release(record_);
        record_ = record;
    }
    T* get() const { return record_; }
    T* operator->() const { return record_; }
    T& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }

  private:
    T* record_ = nullptr;
};

}  // namespace dirir
