// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Reading typed values out of a TOML table with a sentence and a place for
// every fault: unknown keys, wrong types, values out of range.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "config.h"

namespace dirir::collect {

class ConfigReader {
  public:
    ConfigReader(std::string file, std::vector<ConfigError>& errors)
        : file_(std::move(file)), errors_(errors) {}

    SourcePlace Place(const toml::source_region& region) const;
    SourcePlace Place(const toml::node& node) const { return Place(node.source()); }
    void Fail(const SourcePlace& place, const std::string& message) {
        errors_.push_back({place, message});
    }
    void Fail(const toml::node& node, const std::string& message) { Fail(Place(node), message); }
    size_t ErrorCount() const { return errors_.size(); }

    // Every key of `table` must be one of `known`; `where` names the table in sentences.
    void OnlyKeys(const toml::table& table, const std::set<std::string>& known,
                  const std::string& where);

    // Each leaves `value` alone when the key is absent; false on a fault (reported).
    bool Text(const toml::table& table, const char* key, std::string& value);
    bool Integer(const toml::table& table, const char* key, int64_t low, int64_t high, int& value);
    bool Flag(const toml::table& table, const char* key, bool& value);
    bool Texts(const toml::table& table, const char* key, std::vector<std::string>& value);

  private:
    std::string file_;
    std::vector<ConfigError>& errors_;
};

}  // namespace dirir::collect
