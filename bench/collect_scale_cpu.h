// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// CPU time as Linux accounts it in /proc: per thread of a process (by the
// thread's name) and for a process with its children (a database server).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace bench {

// utime + stime of one /proc/.../stat, in seconds; parent's pid into *ppid.
inline double StatSeconds(const std::string& path, long* ppid = nullptr) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    long parent = 0, skip = 0;
    unsigned long long utime = 0, stime = 0;
    rest >> state >> parent;
    for (int i = 0; i < 9; ++i) rest >> skip;
    rest >> utime >> stime;
    if (ppid != nullptr) *ppid = parent;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds of CPU per thread name of process `pid` (threads that ended are not counted).
inline std::map<std::string, double> ThreadSeconds(long pid) {
    std::map<std::string, double> by_name;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (dir == nullptr) return by_name;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(task + "/" + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        by_name[name] += StatSeconds(task + "/" + entry->d_name + "/stat");
    }
    closedir(dir);
    return by_name;
}

// Seconds of CPU of `pid` and its direct children (a postmaster and its backends).
inline double FamilySeconds(long pid) {
    double total = StatSeconds("/proc/" + std::to_string(pid) + "/stat");
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return total;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        long parent = 0;
        const double seconds =
            StatSeconds(std::string("/proc/") + entry->d_name + "/stat", &parent);
        if (parent == pid) total += seconds;
    }
    closedir(dir);
    return total;
}

}  // namespace bench
