// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "store_postgres_connection.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace dirir::collect {
namespace {

// ReplaceAll steps over this text by its length, 3; the two have to change together.
const char* const kHidden = "***";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One pass over the text: "pass%77ord" gives "password", while a % without two hex digits behind
// it is copied as it stands.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the secrets lie in a URL: [begin, end) spans of password text.
struct Span {
    size_t begin, end;
};

std::vector<Span> UriPasswordSpans(const std::string& url, size_t scheme_end) {
    std::vector<Span> spans;
    // scheme_end is the position of "://", so start is the first character of the user and host
    // part, which runs to the first / or ? or the end.
    const size_t start = scheme_end + 3;
    size_t end = url.find_first_of("/?", start);
    if (end == std::string::npos) end = url.size();
    // The last @ before the path ends the user part, so a password that itself holds an @ is
    // covered whole.
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= start && at < end) {
        const size_t colon = url.find(':', start);
        if (colon < at) spans.push_back({colon + 1, at});
    }
    const size_t query = url.find('?', start);
    if (query == std::string::npos) return spans;
    for (size_t p = query + 1; p < url.size();) {
        size_t amp = url.find('&', p);
        if (amp == std::string::npos) amp = url.size();
        // eq may lie in a later parameter or be npos; the test against amp drops both, so a
        // parameter without a value yields no span.
        const size_t eq = url.find('=', p);
        // libpq decodes the parameter names too, so "pass%77ord" counts.
        if (eq < amp && Lower(PercentDecoded(url.substr(p, eq - p))) == "password")
            spans.push_back({eq + 1, amp});
        p = amp + 1;
    }
    return spans;
}

// keyword = value pairs ("host=h password='x y'"): the spans of password values.
std::vector<Span> KeywordPasswordSpans(const std::string& text) {
    std::vector<Span> spans;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        const size_t key = p;
        while (p < text.size() && text[p] != '=' &&
               !std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        const std::string name = Lower(text.substr(key, p - key));
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        if (p >= text.size() || text[p] != '=') {
            ++p;
            continue;
        }
        ++p;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        // The span starts at the opening quote and ends behind the closing one, so a quoted
        // password is hidden together with its quotes.
        const size_t value = p;
        if (p < text.size() && text[p] == '\'') {
            // A backslash takes the next character with it, so \' does not end the value. A
            // backslash at the very end can carry p one past the text, hence the std::min below.
            for (++p; p < text.size() && text[p] != '\''; ++p)
                if (text[p] == '\\') ++p;
            if (p < text.size()) ++p;
        } else {
            while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        }
        if (name == "password") spans.push_back({value, std::min(p, text.size())});
    }
    return spans;
}

std::vector<Span> PasswordSpans(const std::string& url) {
    const size_t scheme = url.find("://");
    return scheme != std::string::npos ? UriPasswordSpans(url, scheme) : KeywordPasswordSpans(url);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

std::string ReplaceAll(std::string text, const std::string& secret) {
    // An empty secret would match at every position, and each replacement would make the text
    // longer, so the loop would not end.
    if (secret.empty()) return text;
    // The search resumes behind the inserted stars; otherwise a password made of a star would
    // match its own replacement for ever.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), kHidden);
    return text;
}

}  // namespace

std::string RedactConnectionUrl(const std::string& url) {
    std::string out = url;
    const std::vector<Span> spans = PasswordSpans(url);
    // From the last span to the first: "***" rarely has the password's length, and a replacement
    // moves everything behind it, while the spans still to come lie in front.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        out.replace(span->begin, span->end - span->begin, kHidden);
    return out;
}

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the password file " + path + " is not a regular file";
        return false;
    }
    // As libpq treats ~/.pgpass: owner only, or group-readable when root owns it.
    const bool group_ok = info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IXGRP)) == 0;
    // Mode 600 passes for any owner, 640 only when root owns the file, and 644 is refused for
    // everyone.
    if ((info.st_mode & S_IRWXO) != 0 || ((info.st_mode & S_IRWXG) != 0 && !group_ok)) {
        error = "the password file " + path + " may be read by others; chmod 600 it";
        return false;
    }
    std::ifstream in(path);
    std::string line;
    // A file without a single byte fails here, in getline; one whose first line is blank gets as
    // far as the "is empty" answer below.
    if (!in || !std::getline(in, line)) {
        error = "cannot read the password file " + path;
        return false;
    }
    // Takes off the carriage return of a file with CRLF line ends. Spaces are kept, as they may
    // belong to the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        error = "the password file " + path + " is empty";
        return false;
    }
    password = line;
    return true;
}

PgConnection::~PgConnection() {
    Close();
}

void PgConnection::Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    // The null pointer makes a second Close harmless and is what the Exec and Prepare methods test
    // before they call libpq.
    conn_ = nullptr;
}

bool PgConnection::Connect(const std::string& url, const std::string& password_file,
                           std::string& error) {
    Close();
    password_.clear();
    state_.clear();
    // The texts to be blanked out of libpq's messages. A URL's password goes in both as written
    // and percent-decoded, because a message may quote either form.
    std::vector<std::string> secrets;
    for (const Span& span : PasswordSpans(url)) {
        secrets.push_back(url.substr(span.begin, span.end - span.begin));
        secrets.push_back(PercentDecoded(secrets.back()));
    }
    // Holds secrets by reference, so passwords added further down are taken out by later calls
    // too.
    auto scrub = [&secrets](std::string text) {
        for (const std::string& secret : secrets) text = ReplaceAll(text, secret);
        return Trimmed(text);
    };
    const std::string shown = RedactConnectionUrl(url);

    char* parse_error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &parse_error);
    if (parsed == nullptr) {
        error = "the store URL " + shown + " is not a libpq connection URI" +
                (parse_error != nullptr ? ": " + scrub(parse_error) : std::string());
        PQfreemem(parse_error);
        return false;
    }
    std::string url_password, host, port, dbname;
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
        // libpq lists every option it knows, with a null value for those the URL does not set.
        const std::string value = o->val != nullptr ? o->val : "";
        if (std::strcmp(o->keyword, "password") == 0) url_password = value;
        if (std::strcmp(o->keyword, "host") == 0 || std::strcmp(o->keyword, "hostaddr") == 0)
            host = host.empty() ? value : host;
        if (std::strcmp(o->keyword, "port") == 0) port = value;
        if (std::strcmp(o->keyword, "dbname") == 0) dbname = value;
    }
    PQconninfoFree(parsed);
    // Built from host, port and database name alone, so neither user nor password gets into the
    // sentences that use it. With only a database name it reads "the local socket/dirir".
    where_ = (host.empty() ? "the local socket" : host) + (port.empty() ? "" : ":" + port) +
             (dbname.empty() ? "" : "/" + dbname);

    std::string file_password;
    if (!password_file.empty()) {
        // Refused rather than ranked, so that a password changed in one place cannot be overruled
        // by an old one in the other.
        if (!url_password.empty()) {
            error = "the store's password is given both in its URL and in password_file; keep one";
            return false;
        }
        if (!ReadPasswordFile(password_file, file_password, error)) return false;
    }
    password_ = !file_password.empty() ? file_password : url_password;
    secrets.push_back(password_);

    // Defaults come before the URL, so what the URL says wins. The keepalives
    // and the user time-out make a cut network an error within seconds rather
    // than a connection that waits for ever.
    std::vector<const char*> keys = {
        "fallback_application_name", "connect_timeout",  "keepalives",       "keepalives_idle",
        "keepalives_interval",       "keepalives_count", "tcp_user_timeout", "dbname"};
    // Matched to keys by position. Probing starts after 10 idle seconds and gives up after 3
    // probes 5 seconds apart, about 25 seconds in all; sent data may stay unacknowledged for 15000
    // ms.
    std::vector<const char*> values = {"dirir-collect", "10",       "1", "10", "5", "3",
                                       "15000",         url.c_str()};
    if (!file_password.empty()) {
        keys.push_back("password");
        values.push_back(file_password.c_str());
    }
    // libpq finds the end of both lists by the null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 makes libpq expand the dbname entry as a connection string; without it the whole
    // URL would be taken for a database name. The values are pointers into url and file_password,
    // which have to live until this returns.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn_ == nullptr) {
        error = "cannot connect to the store at " + where_ + ": out of memory";
        return false;
    }
    // Asked before the status is looked at, so that a failed login with a password libpq found by
    // itself is scrubbed as well.
    if (const char* used = PQpass(conn_)) secrets.push_back(used);  // PGPASSWORD, ~/.pgpass
    if (PQstatus(conn_) != CONNECTION_OK) {
        error = "cannot connect to the store at " + where_ + ": " + scrub(PQerrorMessage(conn_));
        // Only after the message has been copied into error: it belongs to the connection, and
        // PQfinish frees it.
        Close();
        return false;
    }
    // Remembers a password libpq found by itself, as Scrub knows password_ alone once this
    // method's secrets are gone.
    if (password_.empty() && PQpass(conn_) != nullptr) password_ = PQpass(conn_);
    // Replies from a server we talk to are not markup or commands, but they are
    // shown on the page: keep notices out of stderr, errors come back per call.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    return true;
}

std::string PgConnection::Scrub(std::string text) const {
    return Trimmed(ReplaceAll(text, password_));
}

// Goes through PQexec, which accepts several statements in one string; the overload with
// parameters takes just one.
bool PgConnection::Exec(const std::string& sql, std::string& error, PgResult* result) {
    if (conn_ == nullptr) {
        error = "not connected to the store";
        return false;
    }
    return Finish(PQexec(conn_, sql.c_str()), error, result);
}

PgConnection::Arguments PgConnection::Split(const std::vector<PgParam>& params) {
    Arguments a;
    for (const PgParam& p : params) {
        // These pointers lead into params, which has to stay alive and unchanged until the libpq
        // call is done. The lengths count only for binary values; text is read up to its
        // terminating NUL.
        a.values.push_back(p.null ? nullptr : p.value.data());
        a.lengths.push_back(static_cast<int>(p.value.size()));
        a.formats.push_back(p.binary ? 1 : 0);
    }
    return a;
}

bool PgConnection::Exec(const std::string& sql, const std::vector<PgParam>& params,
                        std::string& error, PgResult* result) {
    if (conn_ == nullptr) {
        error = "not connected to the store";
        return false;
    }
    const Arguments a = Split(params);
    // No parameter types are given, so the server infers them from the statement and its casts.
    // The final 0 asks for results as text.
    return Finish(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               a.values.data(), a.lengths.data(), a.formats.data(), 0),
                  error, result);
}

bool PgConnection::Prepare(const std::string& name, const std::string& sql, std::string& error) {
    if (conn_ == nullptr) {
        error = "not connected to the store";
        return false;
    }
    // Zero types given, so the server infers them here as well. The name is known to this
    // connection only and has to be prepared again after a new Connect.
    return Finish(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), error, nullptr);
}

bool PgConnection::ExecPrepared(const std::string& name, const std::vector<PgParam>& params,
                                std::string& error, PgResult* result) {
    if (conn_ == nullptr) {
        error = "not connected to the store";
        return false;
    }
    const Arguments a = Split(params);
    return Finish(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                 a.values.data(), a.lengths.data(), a.formats.data(), 0),
                  error, result);
}

bool PgConnection::Finish(PGresult* raw, std::string& error, PgResult* result) {
    // Owns the result from the start, so every return frees it unless success hands it to the
    // caller.
    PgResult owned(raw);
    state_.clear();
    // A null result means libpq could not send the statement or ran out of memory; it is treated
    // as a fatal error without an SQLSTATE.
    const ExecStatusType status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    // Other statuses count as failures, among them the one for an empty statement.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (result != nullptr) *result = std::move(owned);
        return true;
    }
    if (raw != nullptr) {
        const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
        state_ = state != nullptr ? state : "";
    }
    const char* message = raw != nullptr ? PQresultErrorMessage(raw) : "";
    // Without text in the result, the connection's own message is used, which is where a lost
    // connection is explained. Both belong to libpq, so Scrub copies the text before owned is
    // freed.
    if (message == nullptr || *message == '\0') message = PQerrorMessage(conn_);
    error = Scrub(message);
    if (error.empty()) error = "the store did not answer";
    return false;
}

}  // namespace dirir::collect
