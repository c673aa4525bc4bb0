// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// Files in a temporary folder and small builders for data files, layouts
// and DBF tables, shared by the converter tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "convert/dbf_date.h"
#include "temporaries.h"

namespace dirir::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

inline std::string U16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string U32(unsigned v) {
    return U16(v & 0xFFFF) + U16(v >> 16);
}

// Field values as a data file stores them.
inline std::string Int(unsigned v) {
    return U16(v);
}
inline std::string Num(double v) {
    unsigned char bytes[8];
    FQVBasicConvFromDouble(v, bytes);
    return std::string(reinterpret_cast<char*>(bytes), 8);
}

struct Field {
    unsigned char type;
    unsigned char size;
};

// A data file header for these fields (sizes as given) and `records`,
// followed by body.
inline std::string DataFile(std::vector<Field> fields, unsigned records, const std::string& body) {
    std::string header(128, '\0');
    header[0] = 'Q';
    header[1] = 'V';
    header[2] = 2;
    header[7] = 1;
    unsigned length = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        header[15 + 4 * i] = static_cast<char>(fields[i].type);
        header[16 + 4 * i] = static_cast<char>(fields[i].size);
        length += fields[i].size;
    }
    header.replace(8, 2, U16(length));
    header.replace(10, 2, U16(records));
    header[12] = static_cast<char>(fields.size());
    return header + body;
}

struct Entry {
    unsigned char type;
    unsigned char width = 0;
    unsigned char decimals = 0;
    const char* name = "";
};

inline FieldLayout Layout(std::initializer_list<Entry> entries) {
    FieldLayout layout;
    std::memset(&layout, 0, sizeof layout);
    for (const Entry& e : entries) {
        FieldLayoutEntry& entry = layout.entries[layout.count++];
        std::strncpy(entry.name, e.name, sizeof entry.name);
        entry.type = e.type;
        entry.width = e.width;
        entry.decimals = e.decimals;
    }
    return layout;
}

constexpr unsigned char kInt = FQV_FIELD_INTEGER;
constexpr unsigned char kNum = FQV_FIELD_NUMBER;
constexpr unsigned char kText = FQV_FIELD_TEXT;

struct DbfColumnSpec {
    const char* name;
    char type;
    unsigned char width;
    unsigned char decimals;
};

// A dBase III table as a writer would lay it out; records are given with
// their flag byte.
inline std::string Dbf(std::vector<DbfColumnSpec> columns, unsigned records,
                       const std::string& body, unsigned char first = 3) {
    unsigned length = 1;
    for (const auto& c : columns) length += c.width;
    std::string out(32, '\0');
    out[0] = static_cast<char>(first);
    out[1] = 24;
    out[2] = 5;
    out[3] = 17;
    out.replace(4, 4, U32(records));
    out.replace(8, 2, U16(32 * static_cast<unsigned>(columns.size()) + 33));
    out.replace(10, 2, U16(length));
    for (const auto& c : columns) {
        std::string d(32, '\0');
        std::memcpy(d.data(), c.name, std::strlen(c.name));
        d[11] = c.type;
        d[16] = static_cast<char>(c.width);
        d[17] = static_cast<char>(c.decimals);
        d[20] = 1;
        out += d;
    }
    return out + '\r' + body + '\x1A';
}

inline DbfDate FixedDate() {
    return {2024, 5, 17};
}

// A fresh folder under the system's temporary folder, or "" when none can be made.
inline std::string MakeTempDir() {
#ifdef _WIN32
    static int serial = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int tries = 0; tries < 1000; ++tries) {
        std::filesystem::path dir =
            base / ("dirir-convert-" + std::to_string(_getpid()) + "-" + std::to_string(++serial));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir.generic_string();
    }
    return "";
#else
    char pattern[] = "/tmp/dirir-convert-XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
#endif
}

// A temporary folder per test, and the DBF date fixed at 17 May 2024.
class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        SetDbfDateSource(FixedDate);
    }
    void TearDown() override {
        SetDbfDateSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Writes `bytes` as a file of this folder and gives its path.
    std::string Put(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
        return Path(name);
    }

    std::string dir_;
};

}  // namespace dirir::test
