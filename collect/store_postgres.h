// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The PostgreSQL store: many collectors on one database, each row carrying its
// collector, each collector name held by one process at a time.
#pragma once

#include "store.h"

namespace dirir::collect {

// options.url is a libpq connection URI ("postgresql://user@host:5432/db?...");
// the password comes from the URL, options.password_file or libpq's own means.
// With options.exclusive, a second collector of the same name is refused.
std::unique_ptr<Store> OpenPostgresStore(const StoreOptions& options, StoreError& error);

}  // namespace dirir::collect
