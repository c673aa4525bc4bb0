// What a conversion's result means, said for the command that gave it, and
// what the source holds when a layout does not fit it.
#pragma once

#include <string>

namespace dirir::tool {

// The library's sentence, narrowed down for the command where it can be.
std::string ConversionFailureText(int rc, const std::string& command);

// Says how the conversion ended; kExitOk or kExitFailure.
int ReportConversion(int rc, const std::string& command, const std::string& from,
                     const std::string& to);

}  // namespace dirir::tool
