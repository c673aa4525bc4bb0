// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// A test of the tool with a folder of its own for the files it reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace dirir::tool::testing {

class ToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access(ToolPath(), X_OK) != 0) GTEST_SKIP() << "dirir not built";
        char pattern[] = "/tmp/dirir_tool_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // Temporaries left in the folder: the tool's CSV copy, and the hidden
    // ".<name>.<pid>-<n>.tmp" the library writes a destination into.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            const bool hiddenTemporary =
                name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
            if (hiddenTemporary || name.rfind("dirir-convert-", 0) == 0)
                found.push_back(e.path().string());
        }
        return found;
    }
    std::string dir_;
};

}  // namespace dirir::tool::testing
