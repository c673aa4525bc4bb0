// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Running the interoperating tools (GDAL, Python) from a test: their
// output, whether they are there, and GDAL's feature listing.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

namespace dirir::test {

struct Output {
    int status;
    std::string text;
};

inline Output RunTool(const std::string& command) {
    Output out{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

inline std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

inline const char kPython[] = "/usr/bin/python3";

// The reason a tool cannot be used, or "".
inline std::string MissingTool(const std::string& tool) {
    if (tool == "python3-dbf") {
        if (RunTool(std::string(kPython) + " -c 'import dbf'").status != 0)
            return "python3-dbf is not importable by /usr/bin/python3: install the Debian "
                   "package python3-dbf (./dev installs it)";
        return "";
    }
    if (RunTool("command -v " + tool).status != 0)
        return tool + " not found: install the Debian package gdal-bin (./dev installs it)";
    return "";
}

#define REQUIRE_TOOL(tool)                         \
    do {                                           \
        const std::string why = MissingTool(tool); \
        ASSERT_TRUE(why.empty()) << why;           \
    } while (0)

// "NAME (Type) = value" lines of `ogrinfo -al -q`, one vector per feature.
inline std::vector<std::vector<std::string>> OgrFeatures(const std::string& text) {
    std::vector<std::vector<std::string>> features;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            features.emplace_back();
        } else if (!features.empty() && line.rfind("  ", 0) == 0 &&
                   line.find(" = ") != std::string::npos) {
            features.back().push_back(line.substr(2));
        }
    }
    return features;
}

}  // namespace dirir::test
