#include "convert_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "speak.h"

namespace dirir::tool {
namespace {

// The tool's copy of a checked source, removed on Ctrl-C.
char gPartial[4096];
char gInterruptNote[4200];

extern "C" void OnConversionInterrupt(int) {
    if (gPartial[0] != '\0') unlink(gPartial);
    const ssize_t ignored = write(STDERR_FILENO, gInterruptNote, strlen(gInterruptNote));
    (void)ignored;
    _exit(kExitFailure);
}

}  // namespace

HoldInterrupts::HoldInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

HoldInterrupts::~HoldInterrupts() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool HoldInterrupts::TakeInterrupt() {
    sigset_t pending;
    sigpending(&pending);
    const bool came = sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
    if (came) {
        // Ignoring a pending signal drops it.
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int s : {SIGINT, SIGTERM}) {
            sigaction(s, &ignore, &previous);
            sigaction(s, &previous, nullptr);
        }
    }
    return came;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) error = std::strerror(saved);
    return !failed;
}

bool FolderTakesFiles(const std::string& path, std::string& error) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (access(folder.c_str(), W_OK) == 0) return true;
    error = std::strerror(errno);
    return false;
}

void CatchConversionInterrupt(const std::string& destination) {
    std::snprintf(gInterruptNote, sizeof gInterruptNote,
                  "\ndirir: interrupted: %s was not written\n", destination.c_str());
    signal(SIGINT, OnConversionInterrupt);
    signal(SIGTERM, OnConversionInterrupt);
}

void ReleaseConversionInterrupt() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

std::string TemporaryCopy(const std::string& bytes, std::string& error) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "dirir-csv-XXXXXX").string();
    int fd;
    {
        // The handler never sees a file without its name or half a name.
        HoldInterrupts hold;
        fd = mkstemp(name.data());
        if (fd >= 0) std::snprintf(gPartial, sizeof gPartial, "%s", name.c_str());
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        error = "the temporary copy could not be written";
        RemoveTemporaryCopy(name);
        return "";
    }
    return name;
}

void RemoveTemporaryCopy(const std::string& name) {
    HoldInterrupts hold;
    if (!name.empty()) unlink(name.c_str());
    gPartial[0] = '\0';
}

}  // namespace dirir::tool
