// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// GET /api/info, lines, lines/{name}/terminals, messages, files, events.
#include <chrono>

#include "json_rows.h"
#include "routes.h"

namespace dirir::collect::web {

// Answers the GET requests with JSON from two sources. Info, Lines and Terminals use the live
// status, and the last two go through ServeCached, so that clients share one built answer.
// Messages and RowPage read the store: ReadPage checks the paging parameters, StoreOrRefuse gets
// the store, and the rows found are turned into a JSON list. NowMillis gives the wall clock time
// that the live answers carry as `now`.
Millis NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The shared pointer keeps the store alive while the request uses it. Null means that the 503 is
// already written and the caller must just return.
std::shared_ptr<Store> StoreOrRefuse(WebContext& context, httplib::Response& response) {
    std::shared_ptr<Store> store = context.store();
    if (!store) SendError(response, 503, "the store is not open yet; the collector keeps trying");
    return store;
}

void ServeCached(WebContext& c, const std::string& key, httplib::Response& response,
                 const std::function<void(httplib::Response&)>& make) {
    // `make` fills a separate response, of which only the status, body and Content-Type are kept;
    // another header set there would be lost. Capturing it by reference works because Get calls it
    // before returning.
    const CachedAnswer answer = c.cache.Get(key, [&make] {
        httplib::Response made;
        // Set before `make` runs, so an answer that sets no status of its own counts as a success,
        // the only kind the cache keeps.
        made.status = 200;
        make(made);
        return CachedAnswer{made.status, made.body, made.get_header_value("Content-Type")};
    });
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
}

namespace {

constexpr int64_t kMaxLimit = 1000;
// 2 to the power of 62, which leaves room below the largest int64_t.
constexpr int64_t kMaxId = int64_t{1} << 62;

// after/before/limit: with `after`, the rows after it oldest first (to follow
// along); without it, the latest rows newest first (`before` pages back).
bool ReadPage(const httplib::Request& request, httplib::Response& response, PageQuery& page) {
    // For after and before, 0 is the default and sets no limit: the store leaves out the upper
    // bound when before_id is 0. The limit itself is 100 unless given, and at most 1000, so it
    // fits an int.
    int64_t limit = 0;
    if (!QueryNumber(request, response, "after", 0, kMaxId, 0, page.after_id) ||
        !QueryNumber(request, response, "before", 0, kMaxId, 0, page.before_id) ||
        !QueryNumber(request, response, "limit", 1, kMaxLimit, 100, limit))
        return false;
    page.limit = static_cast<int>(limit);
    // The presence of `after` decides, not its value: after=0 starts with the oldest rows, while
    // leaving it out starts with the newest.
    page.newest_first = !request.has_param("after");
    return true;
}

void StoreFailed(httplib::Response& response, const StoreError& error) {
    SendError(response, 503, "the store cannot be read now: " + error.sentence);
}

void Info(WebContext& c, httplib::Response& response) {
    const CollectorStatus collector = c.status.Collector();
    // changes_allowed follows has_token, because without a token Authorized refuses every header,
    // on loopback too. A started_at of 0 is sent as null, not as a time.
    SendJson(response, 200,
             {{"collector", collector.collector},
              {"version", collector.version},
              {"store", collector.store},
              {"store_ok", collector.counters.store_ok},
              {"store_error", collector.counters.store_error},
              {"started_at",
               collector.started_at > 0 ? Json(IsoTime(collector.started_at)) : Json(nullptr)},
              {"listen", collector.web_listen},
              {"reads_need_token", c.access.reads_need_token()},
              {"changes_allowed", c.access.has_token()},
              {"now", IsoTime(NowMillis())}});
}

void Lines(WebContext& c, httplib::Response& response) {
    // One clock reading serves all the lines and the `now` field, so they agree with each other.
    const Millis now = NowMillis();
    const std::vector<JobStatus> jobs = c.status.Jobs();
    Json lines = Json::array();
    for (const LineStatus& line : c.status.Lines()) lines.push_back(LineJson(line, jobs, now));
    SendJson(response, 200, {{"now", IsoTime(now)}, {"lines", lines}});
}

void Terminals(WebContext& c, const std::string& name, httplib::Response& response) {
    LineStatus line;
    // A well-formed name that no line has ends here. ServeCached passes the 404 on, but the cache
    // drops its key.
    if (!ValidLineName(name) || !c.status.Line(name, line))
        return SendError(response, 404, "there is no line \"" + name + "\"");
    const Millis now = NowMillis();
    Json terminals = Json::array();
    for (const TerminalStatus& t : line.terminals) terminals.push_back(TerminalJson(t, now));
    SendJson(response, 200, {{"now", IsoTime(now)}, {"line", name}, {"terminals", terminals}});
}

void Messages(WebContext& c, const httplib::Request& request, httplib::Response& response) {
    PageQuery page;
    // 0 lies outside the 1 to 32 a client may ask for and means all terminals, as the store then
    // adds no filter.
    int64_t terminal = 0;
    if (!ReadPage(request, response, page) ||
        !QueryNumber(request, response, "terminal", 1, 32, 0, terminal))
        return;
    MessageQuery query;
    query.after_id = page.after_id;
    query.before_id = page.before_id;
    query.limit = page.limit;
    query.newest_first = page.newest_first;
    query.terminal = static_cast<int>(terminal);
    query.line = request.get_param_value("line");
    // Checked only when the parameter is there; without it the name is empty and the store does
    // not filter by line.
    if (request.has_param("line") && !ValidLineName(query.line))
        return SendError(response, 400, "the parameter line wants a line's name ([a-z0-9_-])");
    // Opened after the parameters are checked, so a bad request gets its own error even while
    // there is no store.
    std::shared_ptr<Store> store = StoreOrRefuse(c, response);
    if (!store) return;
    std::vector<StoredMessage> rows;
    StoreError error;
    if (!store->Messages(query, rows, error)) return StoreFailed(response, error);
    Json list = Json::array();
    for (const StoredMessage& m : rows) list.push_back(MessageJson(m));
    SendJson(response, 200, {{"messages", list}});
}

// events and files: a page of the store's rows under `key`.
template <typename Row, typename Read, typename ToJson>
void RowPage(WebContext& c, const char* key, const httplib::Request& request,
             httplib::Response& response, Read read, ToJson to_json) {
    PageQuery page;
    if (!ReadPage(request, response, page)) return;
    std::shared_ptr<Store> store = StoreOrRefuse(c, response);
    if (!store) return;
    std::vector<Row> rows;
    StoreError error;
    // `read` is the route's own lambda, which picks Events or Files; its auto& parameter lets this
    // one template serve both row types.
    if (!read(*store, page, rows, error)) return StoreFailed(response, error);
    Json list = Json::array();
    for (const Row& row : rows) list.push_back(to_json(row));
    SendJson(response, 200, {{key, list}});
}

}  // namespace

void AddReadRoutes(httplib::Server& server, WebContext& c) {
    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    server.Get("/api/info", [&c](Request, Response response) { Info(c, response); });
    server.Get("/api/lines", [&c](Request, Response response) {
        ServeCached(c, "lines", response, [&c](Response made) { Lines(c, made); });
    });
    server.Get(R"(/api/lines/([^/]+)/terminals)", [&c](Request request, Response response) {
        const std::string name = request.matches[1].str();
        // Tested before the cache is asked, so malformed names cannot take up any of its 256 keys.
        if (!ValidLineName(name))
            return SendError(response, 404, "there is no line \"" + name + "\"");
        // The prefix keeps a line that is itself named "lines" apart from the key of the list
        // above.
        ServeCached(c, "terminals/" + name, response,
                    [&c, &name](Response made) { Terminals(c, name, made); });
    });
    server.Get("/api/messages",
               [&c](Request request, Response response) { Messages(c, request, response); });
    server.Get("/api/events", [&c](Request request, Response response) {
        RowPage<StoredEvent>(
            c, "events", request, response,
            [](Store& s, const PageQuery& q, auto& rows, StoreError& e) {
                return s.Events(q, rows, e);
            },
            EventJson);
    });
    server.Get("/api/files", [&c](Request request, Response response) {
        RowPage<StoredFile>(
            c, "files", request, response,
            [](Store& s, const PageQuery& q, auto& rows, StoreError& e) {
                return s.Files(q, rows, e);
            },
            FileJson);
    });
}

}  // namespace dirir::collect::web
