// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The data-file side: header checks and the ASCII, text and DBF writers.
#include <vector>

#include "convert_fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir::fuzz;
    if (size == 0) return 0;
    // The first byte picks the file: the bytes as they are, or behind the
    // magic and version (the header completed with zeros), so that most
    // inputs reach the records.
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1) {
        file.insert(file.begin(), {'Q', 'V', 2});
        if (file.size() < 128) file.resize(128, 0);
    }
    const std::string in = Scratch("in"), out = Scratch("out");
    WriteScratch(in, file.data(), file.size());
    const int terminator = (data[0] >> 1) % 5;
    FQVBasicConvToAsc(in.c_str(), out.c_str(), terminator);
    FQVBasicConvToText(in.c_str(), out.c_str(), terminator);
    FQVBasicConvToDBF(in.c_str(), out.c_str(), nullptr);
    // columns taken from the bytes after the header
    if (file.size() > 128) {
        FieldLayout columns;
        TakeLayout(file.data() + 128, file.size() - 128, &columns);
        FQVBasicConvToDBF(in.c_str(), out.c_str(), &columns);
    }
    return 0;
}
