// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Windows file-system calls for replaced files.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "common/platform_files.h"

namespace dirir {

PathKind KindOfPath(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    // Any failed query, not just an absent name, ends up here.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::Regular;
}

std::FILE* CreateNewFile(const char* path, const char* like, bool* exists) {
    *exists = false;
    (void)like;  // a new file gets the directory's inherited security
    // CREATE_NEW tests and creates in one step, so two writers cannot both win a name. Share mode
    // 0 keeps others from opening the file until it is closed.
    HANDLE handle =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    // On success the descriptor owns the handle, so later failures close fd alone; before that,
    // CloseHandle is needed.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        // Close comes before delete, because the unshared open handle would block the deletion.
        _close(fd);
        DeleteFileA(path);
    }
    return file;
}

bool SyncFile(std::FILE* file) {
    // Empties the stdio buffer first: FlushFileBuffers only covers data already written to the
    // handle.
    if (std::fflush(file) != 0) return false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool ReplacePath(const char* from, const char* to) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
    // copy.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemovePath(const char* path) {
    DeleteFileA(path);
}

uint32_t CurrentProcessId() {
    return uint32_t(GetCurrentProcessId());
}

bool ResolveLink(const char*, char*, std::size_t) {
    return false;
}

bool IsPathSeparator(char c) {
    // The colon covers drive-relative names: in "C:a.txt" the directory part is "C:".
    return c == '/' || c == '\\' || c == ':';
}

}  // namespace dirir
