// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The fixed-width text reader: a layout from the first bytes, the rest as
// the file.
#include "convert_fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dirir::fuzz;
    FieldLayout layout;
    const size_t used = TakeLayout(data, size, &layout);
    // mostly text fields, as the reader wants
    for (unsigned i = 0; i < layout.count && i < 10; ++i)
        if (layout.entries[i].type != 0) layout.entries[i].type = FQV_FIELD_TEXT;
    const std::string in = Scratch("in"), out = Scratch("out");
    WriteScratch(in, data + used, size - used);
    if (FQVBasicConvFromText(in.c_str(), out.c_str(), &layout) == FQV_CONV_OK) {
        CheckDataFile(out);
        FQVBasicConvToText(out.c_str(), Scratch("back").c_str(), 2);
    }
    return 0;
}
