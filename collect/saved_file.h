// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Where a fetched file goes and what comes beside it. Only the configured
// placeholders expand, each to the line's name, a decimal or a date: nothing
// a terminal sends ever forms a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"

namespace dirir::collect {

// {line}, {terminal}, {file}, {date} (UTC YYYY-MM-DD), {time} (UTC YYYYMMDDTHHMMSSZ).
std::string ExpandSave(const std::string& save, const std::string& line, int terminal, int file,
                       Millis at);

// The conversion's path: the saved file's name with the extension ".csv" or
// ".dbf" in place of its own.
std::string ConversionPath(const std::string& saved, const std::string& kind);

// Creates the file's folder and those above it; false and the system's words.
bool MakeParentFolders(const std::string& path, std::string& error);

// Size and lower-case hex SHA-256 of a file; false and the system's words.
bool HashFile(const std::string& path, int64_t& bytes, std::string& sha256, std::string& error);

// Converts a terminal data file; 0 or the converter's code, with its sentence.
int32_t ConvertFile(const std::string& data, const std::string& kind, const std::string& out,
                    std::string& sentence);

}  // namespace dirir::collect
