// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The date a new DBF header carries: the local date, unless a test has
// installed a source of its own.
#pragma once

namespace dirir {

struct DbfDate {
    int year;   // full year, 2024
    int month;  // 1..12
    int day;    // 1..31
};

using DbfDateSource = DbfDate (*)();

// Null restores the local date.
void SetDbfDateSource(DbfDateSource source);

DbfDate CurrentDbfDate();

}  // namespace dirir
