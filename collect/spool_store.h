// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A store with the local spool in front of it: a batch the store cannot take
// (it is away, or the write fails) goes to the spool, and so does every batch
// after it until the spool's own thread has replayed them all, in order. The
// collector sees a store that always takes its batches while the spool can.
#pragma once

#include <memory>

#include "store.h"

namespace dirir::collect {

// `store` may not be reachable yet (store_ok false): the spool takes the
// batches from the start. options.spool names the file, options.on_spool hears
// the news.
std::unique_ptr<Store> WithSpool(std::unique_ptr<Store> store, bool store_ok,
                                 const std::string& why, const StoreOptions& options,
                                 StoreError& error);

// How far past the highest sequence number the spool noted a collector starts
// when the store is away at its start: the spool notes them without a sync,
// so a power cut may lose the latest notes, never this many.
inline constexpr int64_t kUnsyncedSequenceMargin = 1000000;

}  // namespace dirir::collect
