// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The status page's files, compiled into the binary (a site may have no
// internet, and nothing is read from disk at run time). The build writes
// page_files.cpp from collect/web/page/ (embed_page.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace dirir::collect::web {

struct PageFile {
    std::string_view path;  // "/", "/page.js", ...
    std::string_view type;  // its Content-Type
    std::string_view body;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace dirir::collect::web
