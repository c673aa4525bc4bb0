// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "saved_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "DIRir32.h"
#include "library_calls.h"

namespace dirir::collect {

namespace {

// Turns the configured save pattern into a path, prepares its folder, then measures and converts
// the file found there. ExpandSave builds the path with UtcText supplying date and time, and
// ConversionPath derives the neighbour's name from the result. MakeParentFolders has to succeed
// before a file is written to that path, since nothing else here creates folders. The functions
// share no state: each reports failure through its return value and puts the wording in an
// out-parameter.
std::string UtcText(Millis at, const char* format) {
    // The division drops the milliseconds: 1700000000000 becomes 1700000000, which
    // "%Y%m%dT%H%M%SZ" writes as 20231114T221320Z.
    const time_t seconds = static_cast<time_t>(at / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32] = "";
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

}  // namespace

// Copies the pattern character by character and swaps each {name} for its value:
// "in/{line}/{terminal}-{file}.dat" with line "A", terminal 3 and file 12 gives "in/A/3-12.dat".
// Inserted text is not scanned again, so braces inside a line's name stay as they are.
std::string ExpandSave(const std::string& save, const std::string& line, int terminal, int file,
                       Millis at) {
    std::string out;
    for (size_t i = 0; i < save.size();) {
        if (save[i] == '{') {
            const size_t close = save.find('}', i);
            // For "{file}" at i = 4 the closing brace is at 9, so the name is the 9 - 4 - 1 = 4
            // characters between them.
            const std::string name = save.substr(i + 1, close - i - 1);
            if (name == "line")
                out += line;
            else if (name == "terminal")
                out += std::to_string(terminal);
            else if (name == "file")
                out += std::to_string(file);
            else if (name == "date")
                out += UtcText(at, "%Y-%m-%d");
            else if (name == "time")
                out += UtcText(at, "%Y%m%dT%H%M%SZ");
            i = close + 1;  // the configuration check allows no other name
            continue;
        }
        out += save[i++];
    }
    return out;
}

std::string ConversionPath(const std::string& saved, const std::string& kind) {
    std::filesystem::path path(saved);
    // Only the last extension is replaced: "a.b.dat" becomes "a.b.csv". A name without an
    // extension gains one.
    path.replace_extension("." + kind);
    return path.string();
}

bool MakeParentFolders(const std::string& path, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
    // The error code decides, not the call's return value, which is also false when the folder
    // already exists.
    if (!code) return true;
    error = "cannot create the folder of " + path + ": " + code.message();
    return false;
}

// Reads the file in pieces, so its size does not affect memory use. The outputs count only when
// the result is true: a read error leaves a partial count in bytes.
bool HashFile(const std::string& path, int64_t& bytes, std::string& sha256, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    unsigned char buffer[65536];
    bytes = 0;
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        EVP_DigestUpdate(context.get(), buffer, got);
        bytes += static_cast<int64_t>(got);
    }
    // fread returns 0 both at the end of the file and on an error. Without this test a half-read
    // file would get a plausible size and hash.
    if (std::ferror(file.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    static const char kHex[] = "0123456789abcdef";
    sha256.clear();
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xa7 gives index 10, 'a', then index 7, '7'. The 32 bytes of a
        // SHA-256 become 64 characters.
        sha256 += kHex[digest[i] >> 4];
        sha256 += kHex[digest[i] & 15];
    }
    return true;
}

int32_t ConvertFile(const std::string& data, const std::string& kind, const std::string& out,
                    std::string& sentence) {
    // The result for a kind that is neither "dbf" nor "csv": no converter runs, and the caller
    // still gets an error code with its sentence.
    int32_t rc = FQV_CONV_ERR_FILE;
    if (kind == "dbf") {
        rc = FQVBasicConvToDBF(data.c_str(), out.c_str(), nullptr);
    } else if (kind == "csv") {
        rc = FQVBasicConvToCsv(data.c_str(), out.c_str(), nullptr);
    }
    sentence = rc == 0 ? "" : ResultText(DIRIR_FAMILY_CONV, rc);
    return rc;
}

}  // namespace dirir::collect
