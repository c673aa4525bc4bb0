// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "command_suggest.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace dirir::tool {
namespace {

// Edits (insert, delete, change, swap two neighbours) from a to b.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

struct Candidate {
    std::string path;  // "netm run", relative to the group
    std::size_t distance;
};

// Every command under group, each scored by its own name and by its path
// written without spaces ("netmrun").
void Score(CLI::App& group, const std::string& prefix, const std::string& word,
           std::vector<Candidate>& out) {
    for (CLI::App* sub : group.get_subcommands({})) {
        const std::string path = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
        std::string joined = path;
        joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
        out.push_back({path, std::min(Distance(word, sub->get_name()), Distance(word, joined))});
        Score(*sub, path, word, out);
    }
}

std::string Names(CLI::App& group) {
    std::string names;
    for (CLI::App* sub : group.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

}  // namespace

bool RefuseUnknownCommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help" || a == "--help-all" || a == "--version" ||
            a == "--man-page")
            return false;  // the parser answers these
    }
    CLI::App* at = &app;
    std::string where = app.get_name();
    int i = 1;
    while (!at->get_subcommands({}).empty()) {
        while (i < argc && argv[i][0] == '-') ++i;  // a group's own options are flags
        // A command with commands of its own that also runs alone: its
        // arguments are its parser's.
        const bool needed = at->get_require_subcommand_min() > 0;
        if (i >= argc) {
            if (!needed) return false;
            std::fprintf(stderr, "%s: give a command: %s\nRun '%s --help' for what each does.\n",
                         where.c_str(), Names(*at).c_str(), where.c_str());
            return true;
        }
        const std::string word = argv[i++];
        CLI::App* next = nullptr;
        for (CLI::App* sub : at->get_subcommands({}))
            if (sub->get_name() == word) next = sub;
        if (next != nullptr) {
            at = next;
            where += " " + word;
            continue;
        }
        if (!needed) return false;
        std::vector<Candidate> found;
        Score(*at, "", word, found);
        std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
            return a.distance < b.distance;
        });
        const std::size_t near = std::max<std::size_t>(2, word.size() / 3);
        if (!found.empty() && found[0].distance <= near)
            std::fprintf(stderr, "%s: unknown command '%s'; did you mean '%s %s'?\n", where.c_str(),
                         word.c_str(), where.c_str(), found[0].path.c_str());
        else
            std::fprintf(stderr, "%s: unknown command '%s'; the commands are %s\n", where.c_str(),
                         word.c_str(), Names(*at).c_str());
        std::fprintf(stderr, "Run '%s --help' for what each does.\n", where.c_str());
        return true;
    }
    return false;
}

}  // namespace dirir::tool
