// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The configuration parser's pieces, shared between its files.
#pragma once

#include <string>

#include "config.h"
#include "config_reader.h"

namespace dirir::collect {

// `path` as given when absolute, else inside `folder`.
std::string ResolvePath(const std::string& folder, const std::string& path);

void ParseJob(ConfigReader& reader, const toml::table& table, const LineConfig& line,
              const std::string& folder, JobConfig& job);

}  // namespace dirir::collect
