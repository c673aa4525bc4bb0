// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// GET /, /page.js, /page.css: the status page, from the binary itself.
#include "page_files.h"
#include "routes.h"

namespace dirir::collect::web {

namespace {

// Routes are regular expressions: the dot in "/page.js" must be a dot.
std::string PathPattern(std::string_view path) {
    std::string pattern;
    for (char c : path) {
        if (c == '.') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

void AddPageRoutes(httplib::Server& server) {
    for (size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& file = kPageFiles[i];
        server.Get(PathPattern(file.path),
                   [&file](const httplib::Request&, httplib::Response& response) {
                       response.set_content(file.body.data(), file.body.size(),
                                            std::string(file.type).c_str());
                       // Fetched anew when the collector is upgraded, never kept stale.
                       response.headers.erase("Cache-Control");
                       response.set_header("Cache-Control", "no-cache");
                   });
    }
    server.Get("/favicon.ico",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
}

}  // namespace dirir::collect::web
