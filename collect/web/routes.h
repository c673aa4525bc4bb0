// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What the web listener's parts share: the collector it shows, the access
// rules, and the functions that add each part's routes.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>

#include "access.h"
#include "answer_cache.h"
#include "status.h"
#include "store.h"

namespace dirir::collect::web {

// The collector's store as it is now: null while it cannot be opened.
using StoreSource = std::function<std::shared_ptr<Store>()>;

struct WebContext {
    StatusModel& status;
    StoreSource store;
    Access access;
    AnswerCache cache;
};

// Answers from `make` shared for a moment under `key` (AnswerCache).
void ServeCached(WebContext& context, const std::string& key, httplib::Response& response,
                 const std::function<void(httplib::Response&)>& make);

Millis NowMillis();
// The store, or null with a 503 answer given.
std::shared_ptr<Store> StoreOrRefuse(WebContext& context, httplib::Response& response);

void AddPageRoutes(httplib::Server& server);
void AddReadRoutes(httplib::Server& server, WebContext& context);
void AddFileRoutes(httplib::Server& server, WebContext& context);
void AddChangeRoutes(httplib::Server& server, WebContext& context);
void AddMetricsRoute(httplib::Server& server, WebContext& context);

// The collector's metrics in the Prometheus text format.
std::string MetricsText(const StatusModel& status);

}  // namespace dirir::collect::web
