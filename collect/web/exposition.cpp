// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "exposition.h"

#include <charconv>
#include <cmath>

namespace dirir::collect::web {

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Double quotes pass through unchanged, unlike in label values, because a HELP text runs to the
// end of its line and is not quoted.
std::string EscapeHelp(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string FormatSampleValue(double value) {
    // The special values are answered first because std::to_chars would spell them "nan" and
    // "inf", not the way the format writes them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 32 are enough. std::to_chars writes no terminating zero, hence the end taken from
    // result.ptr.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void Exposition::Family(std::string_view name, Type type, std::string_view help) {
    // Indexed by the enumerator's value, so the order must stay that of Type in the header.
    static constexpr const char* kTypes[] = {"counter", "gauge", "histogram"};
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    text_ += EscapeHelp(help);
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += kTypes[static_cast<int>(type)];
    text_ += '\n';
}

// Leaves the line unfinished after a space; Sample and Whole add the value and the line end.
// Without labels the braces are left out as well.
void Exposition::Start(std::string_view name, const Labels& labels) {
    text_ += name;
    if (!labels.empty()) {
        text_ += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) text_ += ',';
            text_ += labels[i].first;
            text_ += "=\"";
            text_ += EscapeLabelValue(labels[i].second);
            text_ += '"';
        }
        text_ += '}';
    }
    text_ += ' ';
}

void Exposition::Sample(std::string_view name, const Labels& labels, double value) {
    Start(name, labels);
    text_ += FormatSampleValue(value);
    text_ += '\n';
}

void Exposition::Whole(std::string_view name, const Labels& labels, int64_t value) {
    Start(name, labels);
    text_ += std::to_string(value);
    text_ += '\n';
}

void WriteHistogram(Exposition& out, std::string_view name, const Labels& labels,
                    const double* bounds, const int64_t* cumulative, size_t buckets, int64_t count,
                    double sum) {
    const std::string base(name);
    Labels with_le = labels;
    // The copy gets one extra "le" slot at its end, overwritten for each bucket. The caller's
    // labels stay without it for _sum and _count.
    with_le.emplace_back("le", "");
    for (size_t i = 0; i < buckets; ++i) {
        with_le.back().second = FormatSampleValue(bounds[i]);
        // Nothing is added up here, so the counts must arrive cumulative. Bounds 0.1 and 0.5 with
        // counts 3 and 5 and a total of 6 give buckets 3, 5 and, for +Inf, 6.
        out.Whole(base + "_bucket", with_le, cumulative[i]);
    }
    with_le.back().second = "+Inf";
    out.Whole(base + "_bucket", with_le, count);
    out.Sample(base + "_sum", labels, sum);
    out.Whole(base + "_count", labels, count);
}

}  // namespace dirir::collect::web
