// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Checks for the temporaries a replaced file is written to: after a transfer
// or a conversion has ended, none may be left beside the destination.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dirir::test {

// Names in the destination's directory that belong to a temporary of it.
inline std::vector<std::string> TemporariesOf(const std::string& destination) {
    namespace fs = std::filesystem;
    const fs::path path(destination);
    const std::string prefix = "." + path.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code error;
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(name);
    }
    return found;
}

}  // namespace dirir::test
