// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The file-system calls a replaced file needs, one implementation per system
// (platform_files_posix.cpp, platform_files_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "DIRir32.h"

namespace dirir {

// The longest file name a call reads (MAX_PATH or PATH_MAX less the zero):
// longer texts are refused unread.
constexpr std::size_t kMaxFileName = DIRIR_MAX_FILE_NAME;

enum class PathKind { Missing, Regular, Directory, Other };
PathKind KindOfPath(const char* path);

// Creates path for binary writing, failing when anything exists there; the new
// file takes the permissions of `like` when that names an existing file.
// Sets *exists when the name was taken (so the caller can try another).
std::FILE* CreateNewFile(const char* path, const char* like, bool* exists);
// Hands what was written to the device (fsync / FlushFileBuffers).
bool SyncFile(std::FILE* file);
// Puts `from` in the place of `to` in one step, replacing it.
bool ReplacePath(const char* from, const char* to);
// Removes a file; safe inside a signal handler on POSIX.
void RemovePath(const char* path);
uint32_t CurrentProcessId();
// The file a symbolic link leads to, written into out (size bytes); false when
// path is no link (or cannot be resolved): the name is then used as given.
bool ResolveLink(const char* path, char* out, std::size_t size);
// Whether c ends a directory part of a path ('/'; on Windows also '\\', ':').
bool IsPathSeparator(char c);

}  // namespace dirir
