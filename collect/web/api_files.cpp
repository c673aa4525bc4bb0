// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// GET /api/files/{id}/raw|csv|dbf: a fetched file or its conversions, as the
// store's row names them (nothing in the request forms a path).
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "json_rows.h"
#include "routes.h"

namespace dirir::collect::web {

namespace {

// A file name for Content-Disposition: printable ASCII without quotes or
// backslashes (the name comes from a save template, but stays untrusted).
std::string SafeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '/') ? static_cast<char>(c)
                                                                            : '_';
    return out.empty() ? "file" : out;
}

const char* FormType(const std::string& form) {
    if (form == "csv") return "text/csv; charset=utf-8";
    if (form == "dbf") return "application/x-dbf";
    return "application/octet-stream";
}

void Download(WebContext& c, const std::string& id_text, const std::string& form,
              httplib::Response& response) {
    int64_t id = 0;
    if (!ParseId(id_text, id)) return SendError(response, 404, "there is no file " + id_text);
    if (form != "raw" && form != "csv" && form != "dbf")
        return SendError(response, 404, "a file is offered as raw, csv or dbf, not as " + form);
    std::shared_ptr<Store> store = StoreOrRefuse(c, response);
    if (!store) return;
    StoredFile file;
    StoreError error;
    if (!store->File(id, file, error)) {
        if (error.sentence.empty()) return SendError(response, 404, "there is no file " + id_text);
        return SendError(response, 503, "the store cannot be read now: " + error.sentence);
    }
    const std::string path = FileFormPath(file, form);
    if (path.empty())
        return SendError(response, 404, "file " + id_text + " has no " + form + " form");
    struct stat info {};
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !*in)
        return SendError(response, 404,
                         "the " + form + " form of file " + id_text + " is no longer on disk");
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + SafeFileName(BaseName(path)) + "\"");
    const size_t size = static_cast<size_t>(info.st_size);
    // Streamed in pieces: a large file is never held in memory whole.
    response.set_content_provider(
        size, FormType(form), [in](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            in->seekg(static_cast<std::streamoff>(offset));
            const auto want = static_cast<std::streamsize>(std::min(length, sizeof buffer));
            in->read(buffer, want);
            const std::streamsize got = in->gcount();
            if (got <= 0) return false;  // the file shrank: the answer is cut off
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

}  // namespace

void AddFileRoutes(httplib::Server& server, WebContext& c) {
    server.Get(R"(/api/files/([^/]+)/([^/]+))",
               [&c](const httplib::Request& request, httplib::Response& response) {
                   Download(c, request.matches[1].str(), request.matches[2].str(), response);
               });
}

}  // namespace dirir::collect::web
