// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A throw-away PostgreSQL server for a test program, started and stopped by
// pg_server.py (initdb in a temporary folder, a free port on 127.0.0.1, its
// own non-root user). The server stops with this object, and a watchdog
// stops it when the test program dies first.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#ifndef DIRIR_SOURCE_DIR
#error "the tests define DIRIR_SOURCE_DIR"
#endif

namespace dirir::test {

class PgServer {
  public:
    // durable: fsync on (benchmarks); tests run without it.
    explicit PgServer(bool durable = false) {
        const std::string out =
            Run("start --owner " + std::to_string(getpid()) + (durable ? " --durable" : ""));
        size_t p = 0;
        while (p < out.size()) {
            size_t end = out.find('\n', p);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(p, end - p);
            const size_t eq = line.find('=');
            if (eq != std::string::npos) facts_[line.substr(0, eq)] = line.substr(eq + 1);
            p = end + 1;
        }
        if (facts_["dir"].empty()) throw std::runtime_error("the PostgreSQL server did not start");
    }
    ~PgServer() {
        try {
            Run("stop " + Dir());
        } catch (...) {
        }
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    std::string Dir() const { return facts_.at("dir"); }
    int Port() const { return std::stoi(facts_.at("port")); }
    // postgresql://collector@127.0.0.1:PORT/dirir (its password is in PasswordFile()).
    std::string Url() const { return facts_.at("url"); }
    std::string PasswordFile() const { return facts_.at("password_file"); }
    std::string Password() const {
        std::string text = Read(PasswordFile());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
    // The same URL on another port (a proxy in front of the server).
    std::string UrlVia(int port) const {
        std::string url = Url();
        const std::string own = ":" + facts_.at("port") + "/";
        return url.replace(url.find(own), own.size(), ":" + std::to_string(port) + "/");
    }

    // A new empty database owned by the collector's role; its URL.
    std::string CreateDatabase(const std::string& name) {
        Sql("CREATE DATABASE " + name + " OWNER collector");
        std::string url = Url();
        return url.replace(url.rfind("/dirir"), 6, "/" + name);
    }

    // Stops the server (its clients are disconnected) and starts it again.
    void Halt() { Run("halt " + Dir()); }
    void Resume() { Run("resume " + Dir()); }
    // A statement run as the superuser in the collector's database; rows as
    // text, one a line, columns separated by '|'.
    std::string Sql(const std::string& statement) {
        return Run("sql " + Dir() + " " + Quote(statement));
    }

  private:
    static std::string Quote(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    static std::string Read(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buffer[256];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
    static std::string Run(const std::string& arguments) {
        const std::string command = "python3 " DIRIR_SOURCE_DIR "/tests/collect_pg/pg_server.py " +
                                    arguments + " </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("cannot run pg_server.py");
        std::string out;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        if (pclose(pipe) != 0) throw std::runtime_error("pg_server.py " + arguments + " failed");
        return out;
    }

    std::map<std::string, std::string> facts_;
};

}  // namespace dirir::test
