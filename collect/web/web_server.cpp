// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "web_server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "http_reply.h"
#include "page_files.h"
#include "routes.h"
#include "web_threads.h"

namespace dirir::collect::web {

namespace {

// Only this page's own files may run or style it; nothing is framed, nothing
// is sent anywhere else.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Exact match against the page file table, with the icon's path added by hand. Guard uses it to
// let these paths through without a token even when reads need one: a browser opening a page sends
// no bearer token by itself.
bool IsPagePath(const std::string& path) {
    if (path == "/favicon.ico") return true;
    for (size_t i = 0; i < kPageFileCount; ++i)
        if (kPageFiles[i].path == path) return true;
    return false;
}

// Runs before routing. `Handled` ends the request with the answer as filled here, `Unhandled`
// passes it on to the routes. The headers are set first so that refusals carry them too.
httplib::Server::HandlerResponse Guard(const WebContext& context, const httplib::Request& request,
                                       httplib::Response& response) {
    response.set_header("Content-Security-Policy", kPolicy);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Cross-Origin-Resource-Policy", "same-origin");
    response.set_header("Cache-Control", "no-store");
    using Handled = httplib::Server::HandlerResponse;
    const Access& access = context.access;
    if (access.loopback() && request.has_header("Host") &&
        !IsLoopbackHostHeader(request.get_header_value("Host"))) {
        SendError(response, 403,
                  "this collector answers only requests addressed to this machine "
                  "(localhost, 127.0.0.1 or [::1])");
        return Handled::Handled;
    }
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (!read && request.method != "POST") {
        response.set_header("Allow", "GET, HEAD, POST");
        SendError(response, 405, "the collector answers GET, HEAD and POST only");
        return Handled::Handled;
    }
    const bool authorized = access.Authorized(request.get_header_value("Authorization"));
    // Comes before the 401 below: without a configured token no credentials could help, so a POST
    // gets a plain 403 and not a request for a token.
    if (!read && !access.has_token()) {
        SendError(response, 403, "changes are turned off: this collector has no [web] token_file");
        return Handled::Handled;
    }
    // A POST needs the token in any case, a read only when the access rules say so and the path is
    // not a page file. With such rules, GET /favicon.ico goes on without a token while a GET
    // outside the page files gets 401.
    if (!authorized && (!read || (access.reads_need_token() && !IsPagePath(request.path)))) {
        response.set_header("WWW-Authenticate", "Bearer realm=\"dirir collect\"");
        SendError(response, 401,
                  request.has_header("Authorization")
                      ? "the token does not match this collector's token"
                      : "this request needs the collector's token (Authorization: Bearer ...)");
        return Handled::Handled;
    }
    return Handled::Unhandled;
}

}  // namespace

WebServer::WebServer(StatusModel& status, std::function<std::shared_ptr<Store>()> store)
    : status_(status), store_(std::move(store)) {}

// The serving thread must be joined before `thread_` is destroyed, as destroying a joinable
// std::thread ends the process.
WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(const WebConfig& config, std::string& error) {
    if (config.listen.empty()) return true;
    ListenAddress listen;
    if (!ParseListen(config.listen, listen, error)) return false;
    // On the heap and owned by this object, because the handlers below keep a reference to it for
    // as long as the server runs.
    context_.reset(new WebContext{status_, store_, Access(), AnswerCache()});
    if (!context_->access.Setup(listen, config.token_file, error)) return false;

    server_ = std::make_unique<httplib::Server>();
    httplib::Server& server = *server_;
    // The library asks for the pool when it begins to serve, and deletes it afterwards.
    server.new_task_queue = [] { return new WebThreads(kThreads); };
    // The library listens with a short backlog; a burst of clients would see
    // their connections dropped and retried a second later. Once bound, the
    // socket listens again with the system's longest queue.
    int listening = -1;
    // Replaces the library's own option setter, hence the explicit call to the default one. It
    // runs for each socket tried while binding, so the last one stored is the bound one.
    // `listening` is a local of Start, which works because both bind calls happen before Start
    // returns.
    server.set_socket_options([&listening](int socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    server.set_read_timeout(kTimeoutSeconds, 0);
    server.set_write_timeout(kTimeoutSeconds, 0);
    // A kept-alive connection holds its thread: an idle one is closed at once
    // (a dashboard asking every second connects again), a busy one after a
    // few requests, so that many clients take turns on the threads.
    server.set_keep_alive_timeout(0);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    // Headers and body leave at once, not after the peer's delayed ACK.
    server.set_tcp_nodelay(true);
    // A body over 16 * 1024 = 16384 bytes ends as status 413, which the error handler below puts
    // into words.
    server.set_payload_max_length(kMaxBody);
    WebContext& context = *context_;
    server.set_pre_routing_handler(
        [&context](const httplib::Request& request, httplib::Response& response) {
            return Guard(context, request, response);
        });
    // Called for error statuses, including answers a route has already filled. A body that is
    // there stays, and only an empty one gets a general sentence.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        if (response.status == 404)
            SendError(response, 404, "there is no such page or API path");
        else if (response.status == 413)
            SendError(response, 413,
                      "the request's body is larger than " + std::to_string(kMaxBody) + " bytes");
        else
            SendError(response, response.status,
                      "the request was refused (HTTP " + std::to_string(response.status) + ")");
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            SendError(response, 500, "the collector failed to answer this request");
        });
    // All routes are in place before the serving thread starts, since the server's threads read
    // the route table from then on.
    AddPageRoutes(server);
    AddReadRoutes(server, context);
    AddFileRoutes(server, context);
    AddChangeRoutes(server, context);
    AddMetricsRoute(server, context);

    int port = listen.port;
    // Cleared so that a failed bind that sets no errno is not reported with the reason of some
    // earlier call.
    errno = 0;
    if (port == 0)
        port = server.bind_to_any_port(listen.host);
    else if (!server.bind_to_port(listen.host, port))
        port = -1;
    // Both ways of binding leave -1 here on failure. Dropping the server makes a later Stop return
    // at once.
    if (port <= 0) {
        error = "cannot listen on " + config.listen +
                (errno ? std::string(": ") + std::strerror(errno) : "");
        server_.reset();
        return false;
    }
    if (listening >= 0) ::listen(listening, SOMAXCONN);
    // A colon in the host means an IPv6 address, which needs brackets before the port: "::1" and
    // 8080 give "[::1]:8080".
    const bool v6 = listen.host.find(':') != std::string::npos;
    address_ = (v6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(port);
    // Blocks in the library until stop() is called. It uses the server by reference, so `server_`
    // may be reset only after this thread is joined.
    thread_ = std::thread([&server] { server.listen_after_bind(); });
    status_.SetWebListen(address_);
    return true;
}

// The order matters: stop() makes the serving call return, the join waits for that, and only then
// is the server freed. A second call finds no server and does nothing.
void WebServer::Stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

}  // namespace dirir::collect::web
