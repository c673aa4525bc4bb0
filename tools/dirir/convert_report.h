// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// What a conversion's result means, said for the command that gave it, and
// what the source holds when a layout does not fit it.
#pragma once

#include <string>

namespace dirir::tool {

// The library's sentence, narrowed down for the command where it can be.
std::string ConversionFailureText(int rc, const std::string& command);

// Says how the conversion ended (from and to as the user named them, the
// source's file for what it holds); kExitOk or kExitFailure.
int ReportConversion(int rc, const std::string& command, const std::string& from,
                     const std::string& to, const std::string& sourcePath);

}  // namespace dirir::tool
