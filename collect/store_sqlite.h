// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The SQLite store (WAL mode, one writer connection and one reader).
#pragma once

#include "store.h"

namespace dirir::collect {

// options.url is "sqlite:PATH". With options.exclusive, a second collector on
// the same file is refused.
std::unique_ptr<Store> OpenSqliteStore(const StoreOptions& options, StoreError& error);

}  // namespace dirir::collect
