// Built when collect/web/ is not there: the collector runs without a page.
#include "web_hook.h"

namespace dirir::collect {

std::unique_ptr<WebFrontend> StartWeb(const Config&, StatusModel&, StoreHolder&, std::string& error) {
    error.clear();
    return nullptr;
}

}  // namespace dirir::collect
