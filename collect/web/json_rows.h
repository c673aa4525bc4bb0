// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The API's JSON shapes for the collector's live state and the store's rows.
// Times are UTC ISO 8601 with milliseconds; "*_ago_ms" are counted from the
// answer's "now", so a client's own clock never matters.
#pragma once

#include <string>

#include "http_reply.h"
#include "status.h"
#include "store.h"

namespace dirir::collect::web {

Json LineJson(const LineStatus& line, const std::vector<JobStatus>& jobs, Millis now);
Json TerminalJson(const TerminalStatus& terminal, Millis now);
Json MessageJson(const StoredMessage& message);
Json EventJson(const StoredEvent& event);
Json FileJson(const StoredFile& file);

// "raw", "csv" or "dbf" -> the path of that form of a stored file ("" when
// the file has no such form).
std::string FileFormPath(const StoredFile& file, const std::string& form);

// The file name part of a path.
std::string BaseName(const std::string& path);

std::string Base64(const std::string& bytes);

}  // namespace dirir::collect::web
