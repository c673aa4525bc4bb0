// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The DBF reader: the first byte picks a layout of the caller's or none,
// the rest is the table.
#include "convert_fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir::fuzz;
    if (size == 0) return 0;
    FieldLayout layout;
    size_t used = 1;
    const bool withLayout = data[0] & 1;
    if (withLayout) used += TakeLayout(data + 1, size - 1, &layout);
    const std::string in = Scratch("in"), out = Scratch("out");
    WriteScratch(in, data + used, size - used);
    if (FQVBasicConvFromDBF(in.c_str(), out.c_str(), withLayout ? &layout : nullptr) ==
        FQV_CONV_OK) {
        CheckDataFile(out);
        FQVBasicConvToDBF(out.c_str(), Scratch("back").c_str(), nullptr);
    }
    return 0;
}
