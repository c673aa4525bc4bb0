// The collector starts its web listener here (web_hook.h), beside its lines.
#include "log.h"
#include "read_pool.h"
#include "web_hook.h"
#include "web_server.h"

namespace dirir::collect {

namespace {

// Joins the web server and its pool of reading stores into one object, and starts it for the
// collector when a listen address is set. Each request's store comes from the pool, which is given
// access to the collector's own store as well. Destroying the returned object ends the serving.
class WebListener final : public WebFrontend {
public:
    WebListener(const Config& config, StatusModel& status, StoreHolder& store)
        : reads(StoreOptions{config.store.url, config.store.password_file, config.collector},
                [&store] { return store.Get(); }),
          server(status, [this] { return reads.Get(); }) {}
    // Must stay declared before `server`: members are destroyed in reverse order, and the server's
    // threads may call `reads` until its destructor has joined them.
    web::ReadPool reads;
    web::WebServer server;
};

}  // namespace

std::unique_ptr<WebFrontend> StartWeb(const Config& config, StatusModel& status,
                                      StoreHolder& store, std::string& error) {
    error.clear();
    if (config.web.listen.empty()) return nullptr;
    auto listener = std::make_unique<WebListener>(config, status, store);
    if (!listener->server.Start(config.web, error)) return nullptr;
    Log("web: listening on http://" + listener->server.Address() + "/");
    return listener;
}

}  // namespace dirir::collect
