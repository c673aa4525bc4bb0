// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// POST /api/outbox, jobs/{id}/run, lines/{name}/clock: the collector does the
// work; these only check the request and say what came of it.
#include "json_rows.h"
#include "routes.h"

namespace dirir::collect::web {

namespace {

// The library sends at most this many bytes in one message.
constexpr size_t kMaxMessageBytes = 1014;

// `ok` is the status for success, which differs by route: 201 for a new outbox row, 202 for work
// that is only queued.
int StatusFor(const CommandResult& result, int ok) {
    switch (result.code) {
        case CommandResult::Ok:
            return ok;
        case CommandResult::BadRequest:
            return 400;
        case CommandResult::NotFound:
            return 404;
        case CommandResult::Conflict:
            return 409;
        case CommandResult::Unavailable:
            return 503;
    }
    // Reached only by a code without a case above, so a new one answers 500 until it is given its
    // own.
    return 500;
}

// True means the error is already written and the caller must return. The 200 passed to StatusFor
// is not used, as Ok has left by then.
bool Refused(const CommandResult& result, httplib::Response& response) {
    if (result.code == CommandResult::Ok) return false;
    SendError(response, StatusFor(result, 200),
              result.sentence.empty() ? "the collector refused the request" : result.sentence);
    return true;
}

void QueueOutbox(WebContext& c, const httplib::Request& request, httplib::Response& response) {
    Json body;
    // Malformed text makes parse throw; caught here, it becomes a 400 for the client.
    try {
        body = Json::parse(request.body);
    } catch (const Json::exception&) {
        return SendError(response, 400, "the body wants JSON: {\"line\", \"terminal\", \"text\"}");
    }
    // The order counts: is_object and contains guard each body["..."], which on a non-const object
    // would add a missing key. A terminal of 5.0 or "5" is refused, as neither is a JSON integer.
    if (!body.is_object() || !body.contains("line") || !body["line"].is_string() ||
        !body.contains("terminal") || !body["terminal"].is_number_integer() ||
        !body.contains("text") || !body["text"].is_string())
        return SendError(response, 400,
                         "the body wants {\"line\": NAME, \"terminal\": NUMBER, \"text\": TEXT}");
    const std::string line = body["line"].get<std::string>();
    // Kept at 64 bits until the range check, so 4294967301 is refused and not narrowed to 5 by the
    // cast to int below.
    const int64_t terminal = body["terminal"].get<int64_t>();
    const std::string text = body["text"].get<std::string>();
    if (!ValidLineName(line)) return SendError(response, 404, "there is no line \"" + line + "\"");
    if (terminal < 1 || terminal > 32)
        return SendError(response, 400, "terminal wants an address from 1 to 32");
    if (text.empty()) return SendError(response, 400, "the text is empty");
    // UTF-8 is at least as long as its Windows-1252 form; the collector checks the exact size.
    if (text.size() > 4 * kMaxMessageBytes)
        return SendError(response, 400,
                         "the text is longer than a message can be (" +
                             std::to_string(kMaxMessageBytes) + " bytes)");
    // Up to 4 * 1014 = 4056 bytes of UTF-8 get this far, so the collector may still refuse the
    // text, and Refused then passes on its reason.
    const CommandResult result = c.status.QueueOutbox(line, static_cast<int>(terminal), text);
    if (Refused(result, response)) return;
    SendJson(response, 201, {{"id", result.id}});
}

void RunJob(WebContext& c, const std::string& id_text, httplib::Response& response) {
    int64_t id = 0;
    // The upper bound keeps the id within int for the cast below; a larger one gets the same 404
    // as text that is no id.
    if (!ParseId(id_text, id) || id > 1000000)
        return SendError(response, 404, "there is no job " + id_text);
    const CommandResult result = c.status.RunJobNow(static_cast<int>(id));
    if (Refused(result, response)) return;
    // 202 means accepted, not finished: the answer does not carry the job's outcome.
    SendJson(response, 202, {{"job", id}, {"queued", true}});
}

void SetClocks(WebContext& c, const std::string& name, httplib::Response& response) {
    if (!ValidLineName(name)) return SendError(response, 404, "there is no line \"" + name + "\"");
    const CommandResult result = c.status.SetClocks(name);
    if (Refused(result, response)) return;
    SendJson(response, 202, {{"line", name}, {"queued", true}});
}

}  // namespace

// The handlers hold c by reference, so it must outlive their use by the server. In the patterns
// [^/]+ stops at a slash, so matches[1] is exactly one part of the path.
void AddChangeRoutes(httplib::Server& server, WebContext& c) {
    using Request = const httplib::Request&;
    using Response = httplib::Response&;
    server.Post("/api/outbox",
                [&c](Request request, Response response) { QueueOutbox(c, request, response); });
    server.Post(R"(/api/jobs/([^/]+)/run)", [&c](Request request, Response response) {
        RunJob(c, request.matches[1].str(), response);
    });
    server.Post(R"(/api/lines/([^/]+)/clock)", [&c](Request request, Response response) {
        SetClocks(c, request.matches[1].str(), response);
    });
}

}  // namespace dirir::collect::web
