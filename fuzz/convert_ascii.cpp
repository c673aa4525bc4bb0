// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The ASCII reader: a layout from the first bytes, the rest as the file.
#include "convert_fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir::fuzz;
    FieldLayout layout;
    const size_t used = TakeLayout(data, size, &layout);
    const std::string in = Scratch("in"), out = Scratch("out");
    WriteScratch(in, data + used, size - used);
    if (FQVBasicConvFromAsc(in.c_str(), out.c_str(), &layout) == FQV_CONV_OK) {
        CheckDataFile(out);
        FQVBasicConvToAsc(out.c_str(), Scratch("back").c_str(), 0);
    }
    return 0;
}
