// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "config_reader.h"

namespace dirir::collect {

// Copies typed values out of a TOML table, or records an error at the place of the offending key
// or value. The getters share one pattern: look the key up, check it, and assign only once all
// checks have passed, so a default preloaded by the caller survives both an absent key and a
// fault. A true result therefore does not mean the key was present. Errors go into the caller's
// vector, held by reference, which must outlive the reader.
SourcePlace ConfigReader::Place(const toml::source_region& region) const {
    return {file_, static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}

void ConfigReader::OnlyKeys(const toml::table& table, const std::set<std::string>& known,
                            const std::string& where) {
    // Goes on after an unknown key, so each one gets its own error, placed at the key rather than
    // its value.
    for (auto&& [key, value] : table) {
        if (known.count(std::string(key.str())) != 0) continue;
        std::string list;
        for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
        Fail(Place(key.source()), "unknown key \"" + std::string(key.str()) + "\" in " + where +
                                      " (known: " + list + ")");
    }
}

bool ConfigReader::Text(const toml::table& table, const char* key, std::string& value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_string()) {
        Fail(*node, std::string("\"") + key + "\" must be a text in quotes");
        return false;
    }
    value = node->as_string()->get();
    return true;
}

bool ConfigReader::Integer(const toml::table& table, const char* key, int64_t low, int64_t high,
                           int& value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_integer()) {
        Fail(*node, std::string("\"") + key + "\" must be a whole number");
        return false;
    }
    const int64_t number = node->as_integer()->get();
    // Both bounds are allowed. The comparison is made in 64 bits before narrowing; cast first,
    // 4294967297 would typically turn into 1 and pass a 1..255 check. The bounds themselves must
    // fit an int.
    if (number < low || number > high) {
        Fail(*node, std::string("\"") + key + "\" must be " + std::to_string(low) + ".." +
                        std::to_string(high) + ", not " + std::to_string(number));
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool ConfigReader::Flag(const toml::table& table, const char* key, bool& value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    if (!node->is_boolean()) {
        Fail(*node, std::string("\"") + key + "\" must be true or false");
        return false;
    }
    value = node->as_boolean()->get();
    return true;
}

bool ConfigReader::Texts(const toml::table& table, const char* key,
                         std::vector<std::string>& value) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return true;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
        Fail(*node, std::string("\"") + key + "\" must be a list of texts, e.g. [\"a\", \"b\"]");
        return false;
    }
    // Gathered apart so that a bad entry halfway leaves `value` untouched. Reading stops at the
    // first bad entry, so later ones are not reported.
    std::vector<std::string> texts;
    for (const toml::node& item : *array) {
        if (!item.is_string()) {
            Fail(item, std::string("every entry of \"") + key + "\" must be a text in quotes");
            return false;
        }
        texts.push_back(item.as_string()->get());
    }
    // Replaces the old contents rather than adding to them; an empty list gives an empty vector
    // and true.
    value = std::move(texts);
    return true;
}

}  // namespace dirir::collect
