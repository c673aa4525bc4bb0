// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Answers in JSON, errors as {"error": "a sentence"}, and the checked reading
// of query parameters (every number and length bounded).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace dirir::collect::web {

using Json = nlohmann::json;

void SendJson(httplib::Response& response, int status, const Json& body);
void SendError(httplib::Response& response, int status, const std::string& sentence);

// Reads query parameter `name` as a whole number in [low, high]; absent gives
// `fallback`. False (and the 400 answer already set) when it is malformed.
bool QueryNumber(const httplib::Request& request, httplib::Response& response,
                 const std::string& name, int64_t low, int64_t high, int64_t fallback,
                 int64_t& value);

// A path segment or parameter as a decimal id 1..2^62; false when it is not one.
bool ParseId(const std::string& text, int64_t& id);

// Line names as the configuration allows them: [a-z0-9_-], 1..64 characters.
bool ValidLineName(const std::string& name);

}  // namespace dirir::collect::web
