// The status page, JSON API and metrics (collect/web/) start here beside the
// lines when [web] listen is set; they read the status model and the store.
#pragma once

#include <memory>
#include <string>

#include "config.h"
#include "status.h"
#include "store_holder.h"

namespace dirir::collect {

class WebFrontend {
public:
    virtual ~WebFrontend() = default;
};

// Null and a sentence when the listener cannot start; null and no sentence
// when this build has no web front end.
std::unique_ptr<WebFrontend> StartWeb(const Config& config, StatusModel& status,
                                      StoreHolder& store, std::string& error);

}  // namespace dirir::collect
