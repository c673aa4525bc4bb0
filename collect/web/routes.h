// What the web listener's parts share: the collector it shows, the access
// rules, and the functions that add each part's routes.
#pragma once

#include <httplib.h>

#include "access.h"
#include "status.h"
#include "store.h"

namespace dirir::collect::web {

struct WebContext {
    StatusModel& status;
    Store& store;
    Access access;
};

Millis NowMillis();

void AddPageRoutes(httplib::Server& server);
void AddReadRoutes(httplib::Server& server, WebContext& context);
void AddFileRoutes(httplib::Server& server, WebContext& context);
void AddChangeRoutes(httplib::Server& server, WebContext& context);
void AddMetricsRoute(httplib::Server& server, WebContext& context);

// The collector's metrics in the Prometheus text format.
std::string MetricsText(const StatusModel& status);

}  // namespace dirir::collect::web
