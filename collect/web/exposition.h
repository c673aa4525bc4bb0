// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The Prometheus text exposition format (version 0.0.4): families with their
// HELP and TYPE lines, samples with escaped label values, histograms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dirir::collect::web {

using Labels = std::vector<std::pair<std::string, std::string>>;

// The content type scrapers ask for.
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

class Exposition {
  public:
    enum class Type { Counter, Gauge, Histogram };

    // Opens a family; its samples follow before the next one opens. A family
    // is written once (samples of all label sets together), as parsers expect.
    void Family(std::string_view name, Type type, std::string_view help);
    // One sample line: name{labels} value.
    void Sample(std::string_view name, const Labels& labels, double value);
    // The same for a whole number (counts stay exact past 2^53).
    void Whole(std::string_view name, const Labels& labels, int64_t value);

    const std::string& Text() const { return text_; }

  private:
    void Start(std::string_view name, const Labels& labels);
    std::string text_;
};

// A label value with \, " and line ends escaped.
std::string EscapeLabelValue(std::string_view value);
// A HELP text with \ and line ends escaped.
std::string EscapeHelp(std::string_view text);
// The shortest decimal that reads back as the same double; +Inf, -Inf, NaN.
std::string FormatSampleValue(double value);

// name_bucket{le=...}, name_sum and name_count from cumulative counts, one
// per upper bound (the +Inf bucket is `count`).
void WriteHistogram(Exposition& out, std::string_view name, const Labels& labels,
                    const double* bounds, const int64_t* cumulative, size_t buckets, int64_t count,
                    double sum);

}  // namespace dirir::collect::web
