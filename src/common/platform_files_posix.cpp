// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// POSIX file-system calls for replaced files.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform_files.h"

namespace dirir {

PathKind KindOfPath(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

std::FILE* CreateNewFile(const char* path, const char* like, bool* exists) {
    *exists = false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        return nullptr;
    }
    // The replacement keeps the old file's permissions (and owner, where we may).
    struct stat st;
    if (like && stat(like, &st) == 0 && S_ISREG(st.st_mode)) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not ours to give away: the file stays the writer's.
        }
        if (fchmod(fd, st.st_mode & 07777) != 0) {
            // Left with the default permissions.
        }
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(path);
    }
    return file;
}

bool SyncFile(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool ReplacePath(const char* from, const char* to) {
    return rename(from, to) == 0;
}

void RemovePath(const char* path) {
    unlink(path);
}

uint32_t CurrentProcessId() {
    return uint32_t(getpid());
}

bool ResolveLink(const char* path, char* out, std::size_t size) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || size < PATH_MAX) return false;
    return realpath(path, out) != nullptr;
}

bool IsPathSeparator(char c) {
    return c == '/';
}

}  // namespace dirir
