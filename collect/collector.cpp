// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "collector.h"

#include <algorithm>

#include "DIRir32.h"
#include "clock.h"
#include "cp1252.h"
#include "log.h"
#include "store_postgres_connection.h"  // RedactConnectionUrl: a URL shown is never its password

namespace dirir::collect {

namespace {

// The longest wait between two passes of WatchOutbox. QueueOutbox wakes its line itself, so this
// delay matters for rows that reach the store by another way.
constexpr int kOutboxLookMs = 1000;  // a new outbox row is seen within a second
constexpr int kCommitOnStopMs = 2000;

std::string LibraryVersion() {
    char text[16] = "";
    QVComVersion(text);
    return text;
}

}  // namespace

Collector::Collector(Config config) : config_(std::move(config)) {}

// Shared by the collector and the spool callback, which holds its own shared_ptr, so the struct
// stays valid after the collector is gone. The callback keeps `lock` for its whole run: clearing
// `collector` under that lock waits for a call in progress, and a later call finds null and
// returns.
struct Collector::SpoolListener {
    std::mutex lock;
    Collector* collector = nullptr;
};

Collector::~Collector() {
    // Does nothing after an earlier Stop, or when Start was never called and there is no writer
    // yet.
    Stop();
    if (spool_listener_) {
        std::lock_guard<std::mutex> hold(spool_listener_->lock);
        spool_listener_->collector = nullptr;
    }
}

// Hands out the lowest number not in use: with 0, 1 and 2 taken and 1 given back by Reload, the
// next line gets 1. Callers hold lines_lock_, which guards the set as well as the two maps.
int32_t Collector::FreePort() {
    int32_t port = 0;
    while (ports_in_use_.count(port) != 0) ++port;
    ports_in_use_.insert(port);
    return port;
}

// Brings the parts up in order of need: the writer and store first, then the lines that write
// through them, then the page that commands the lines, and last the outbox watcher. On false,
// `error` holds the sentence to show.
bool Collector::Start(std::string& error) {
    const Millis now = WallMillis();
    WriterOptions options;
    options.collector = config_.collector;
    options.store.url = config_.store.url;
    options.store.password_file = config_.store.password_file;
    options.store.collector = config_.collector;
    options.store.spool = config_.store.spool;
    // The PostgreSQL store's spool says when the store goes and comes back.
    spool_listener_ = std::make_shared<SpoolListener>();
    spool_listener_->collector = this;
    // The lambda captures the shared listener, not `this`, because the spool's thread may still
    // call it when the collector has been destroyed.
    options.store.on_spool = [listener = spool_listener_](const SpoolNews& news) {
        std::lock_guard<std::mutex> hold(listener->lock);
        Collector* self = listener->collector;
        if (self == nullptr) return;
        self->status_.SetSpoolRows(news.spool_rows);
        if (news.event == "store_failed" || news.event == "store_back")
            self->status_.SetStoreAway(news.event == "store_failed", news.detail);
        // News without an event name updates the row count and nothing else. The empty line name
        // and terminal 0 mark the event as the collector's own, as in Reload.
        if (!news.event.empty() && self->writer_ != nullptr)
            self->writer_->Event("", 0, news.event, news.detail);
    };
    options.gather_ms = config_.store.commit_interval_ms;
    options.backlog_limit = static_cast<size_t>(config_.store.backlog_limit);
    options.on_commit = commit_observer_;
    writer_ = std::make_unique<RowWriter>(options, store_, status_);
    if (!writer_->Start(error)) return false;
    std::shared_ptr<Store> store = store_.Get();
    status_.SetCollector(config_.collector,
                         store ? store->Describe() : RedactConnectionUrl(config_.store.url),
                         LibraryVersion(), now);
    // The store may still be closed after a successful start, so each use of store_.Get() has to
    // allow for null. Claims under this collector's name are released before any line runs; a
    // failure here does not stop the start.
    if (store != nullptr) {
        StoreError failure;
        store->ReleaseOutboxClaims(config_.collector, failure);
    }
    context_ = std::make_unique<LineContext>(
        LineContext{config_.collector, *writer_, status_, store_, now});
    Log("collector " + config_.collector + " starts: " + std::to_string(config_.lines.size()) +
        " lines, " + std::to_string(config_.radios.size()) + " radio links, store " +
        (store ? store->Describe() : RedactConnectionUrl(config_.store.url)));
    {
        // StartLine and StartRadio change the maps and the port set, so they need this lock held.
        std::lock_guard<std::mutex> hold(lines_lock_);
        for (const LineConfig& line : config_.lines) StartLine(line);
        for (const RadioConfig& radio : config_.radios) StartRadio(radio);
    }
    // Set once the maps are filled, so a command from the page finds the configured lines.
    status_.SetHandler(this);
    if (!config_.web.listen.empty()) {
        // The page reads through connections of its own where the store has
        // them, else the collector's store; while neither is open it says so (503).
        StoreOptions reads;
        reads.url = config_.store.url;
        reads.password_file = config_.store.password_file;
        reads.collector = config_.collector;
        web_reads_ = std::make_unique<web::ReadPool>(reads, [this] { return store_.Get(); });
        web_ = std::make_unique<web::WebServer>(status_, [this] { return web_reads_->Get(); });
        if (!web_->Start(config_.web, error)) {
            web_.reset();
            // The sentence is completed before Stop takes down the lines and the writer that are
            // already running. The watcher thread does not exist yet, which Stop allows for by
            // testing joinable().
            error = "the web listener " + config_.web.listen + ": " + error;
            Stop();
            return false;
        }
        status_.SetWebListen(web_->Address());
        Log("web: the status page is at http://" + web_->Address() + "/");
    }
    outbox_watcher_ = std::thread([this] { WatchOutbox(); });
    return true;
}

void Collector::StartLine(const LineConfig& line) {
    auto running = std::make_unique<NetmLine>(line, FreePort(), *context_);
    running->Start();
    lines_[line.name] = std::move(running);
}

void Collector::StartRadio(const RadioConfig& radio) {
    auto running = std::make_unique<RadioLine>(radio, FreePort(), *context_);
    running->Start();
    radios_[radio.name] = std::move(running);
}

// Takes the parts down against the flow of data: commands and page, watcher, lines, then the
// writer, so that rows from the last transactions still reach it. The first call does the work; a
// later one returns 0 whatever the first one lost.
size_t Collector::Stop() {
    {
        std::lock_guard<std::mutex> hold(watch_lock_);
        if (stopping_ || writer_ == nullptr) return 0;
        stopping_ = true;
        // The flag is set under watch_lock_, so the watcher either sees it before it waits or is
        // woken by this call.
        watch_wake_.notify_all();
    }
    status_.SetHandler(nullptr);
    web_.reset();
    // Joined before lines_lock_ is taken: the watcher needs that lock to finish its pass, and
    // holding it here would leave both threads waiting for ever.
    if (outbox_watcher_.joinable()) outbox_watcher_.join();
    {
        // Every line at once, so the whole stop takes as long as the slowest.
        std::lock_guard<std::mutex> hold(lines_lock_);
        // The threads refer to the map entries, so all are joined before the maps are cleared.
        std::vector<std::thread> stops;
        for (auto& [name, line] : lines_) stops.emplace_back([&line = line] { line->Stop(); });
        for (auto& [name, radio] : radios_) stops.emplace_back([&radio = radio] { radio->Stop(); });
        for (std::thread& stop : stops) stop.join();
        lines_.clear();
        radios_.clear();
    }
    const size_t lost = writer_->Stop(kCommitOnStopMs);
    {
        // The spool's thread may outlive the writer; from here on its news is dropped instead of
        // reaching this object.
        std::lock_guard<std::mutex> hold(spool_listener_->lock);
        spool_listener_->collector = nullptr;
    }
    if (lost > 0)
        Log("collector: " + std::to_string(lost) +
            " rows could not be stored: the store takes no writes");
    else
        Log("collector " + config_.collector + " stopped; everything is stored");
    return lost;
}

// Compares the fresh file with the running lines by name, stops what is gone or different, then
// starts what is absent from the maps. Stopping comes first so that a device or port number given
// up by one line is free for another.
void Collector::Reload() {
    Config fresh;
    std::vector<ConfigError> errors;
    if (!LoadConfig(config_.path, fresh, errors)) {
        for (const ConfigError& e : errors) Log(e.Text());
        // LoadConfig adds at least one error whenever it returns false, and the list began empty,
        // so front() exists.
        writer_->Event("", 0, "config_reloaded",
                       "refused, the running configuration stays: " + errors.front().Text());
        return;
    }
    std::string kept;
    if (fresh.collector != config_.collector || fresh.store.url != config_.store.url ||
        fresh.web.listen != config_.web.listen)
        kept = "; the collector's name, the store and the web listener change at the next start";
    int added = 0, removed = 0, changed = 0;
    {
        std::lock_guard<std::mutex> hold(lines_lock_);
        for (auto it = lines_.begin(); it != lines_.end();) {
            const LineConfig* line = fresh.FindLine(it->first);
            if (line != nullptr && line->SameLine(it->second->config())) {
                ++it;
                continue;
            }
            it->second->Stop();
            // The number is given back after the line has stopped, so two running lines do not
            // share one.
            ports_in_use_.erase(it->second->port());
            if (line == nullptr)
                status_.RemoveLine(it->first), ++removed;
            else
                ++changed;
            it = lines_.erase(it);
        }
        for (auto it = radios_.begin(); it != radios_.end();) {
            auto found = std::find_if(fresh.radios.begin(), fresh.radios.end(),
                                      [&](const RadioConfig& r) { return r.name == it->first; });
            if (found != fresh.radios.end() && found->SameRadio(it->second->config())) {
                ++it;
                continue;
            }
            it->second->Stop();
            ports_in_use_.erase(it->second->port());
            if (found == fresh.radios.end())
                status_.RemoveLine(it->first), ++removed;
            else
                ++changed;
            it = radios_.erase(it);
        }
        for (const LineConfig& line : fresh.lines)
            if (lines_.count(line.name) == 0) StartLine(line), ++added;
        for (const RadioConfig& radio : fresh.radios)
            if (radios_.count(radio.name) == 0) StartRadio(radio), ++added;
        // With one line changed and one new, both are missing from the map and `added` reaches 2;
        // taking off the 1 changed leaves 1 added.
        added -= changed;  // a changed line was stopped and has started again
        // The lines keep the configuration they were given; the rest takes the new one.
        const std::string collector = config_.collector, url = config_.store.url;
        const WebConfig web = config_.web;
        config_ = std::move(fresh);
        config_.collector = collector;
        config_.store.url = url;
        config_.web = web;
    }
    writer_->Event("", 0, "config_reloaded",
                   std::to_string(added) + " lines added, " + std::to_string(changed) +
                       " changed, " + std::to_string(removed) + " removed, the others unchanged" +
                       kept);
}

// Refuses outbox rows addressed to names that are neither a line nor a radio here, so that they
// get an answer instead of waiting for ever. The names are copied first, and lines_lock_ is not
// held during the store calls.
void Collector::FailOrphans(Store& store) {
    std::vector<std::string> known;
    {
        std::lock_guard<std::mutex> hold(lines_lock_);
        for (const auto& [name, line] : lines_) known.push_back(name);
        for (const auto& [name, radio] : radios_) known.push_back(name);
    }
    StoreError error;
    std::vector<OutboxRow> rows;
    if (!store.ClaimOutboxOrphans(config_.collector, known, 100, rows, error)) return;
    for (const OutboxRow& row : rows) {
        const std::string sentence = "the collector has no line \"" + row.line + "\"";
        store.FinishOutbox(row.id, 0, kOutboxRefused, sentence, error);
        status_.CountOutbox(false);
        Log("collector: outbox row " + std::to_string(row.id) + ": " + sentence);
    }
}

void Collector::WatchOutbox() {
    std::unique_lock<std::mutex> hold(watch_lock_);
    while (!stopping_) {
        // The store is asked without watch_lock_, so Stop can set its flag while a query is
        // running.
        hold.unlock();
        std::vector<std::string> waiting;
        StoreError error;
        std::shared_ptr<Store> store = store_.Get();
        if (store != nullptr && store->OutboxLines(config_.collector, waiting, error)) {
            bool orphans = false;
            {
                std::lock_guard<std::mutex> lines(lines_lock_);
                for (const std::string& name : waiting) {
                    if (auto line = lines_.find(name); line != lines_.end())
                        line->second->OutboxWaiting();
                    else if (auto radio = radios_.find(name); radio != radios_.end())
                        radio->second->OutboxWaiting();
                    else
                        orphans = true;
                }
            }
            // Called after the block above has released lines_lock_, because FailOrphans locks it
            // again and a std::mutex cannot be locked twice by one thread.
            if (orphans) FailOrphans(*store);
        }
        hold.lock();
        // The predicate is checked before the first wait, so a stop that came during the pass ends
        // the loop without the full second's delay.
        watch_wake_.wait_for(hold, std::chrono::milliseconds(kOutboxLookMs),
                             [&] { return stopping_; });
    }
}

}  // namespace dirir::collect
