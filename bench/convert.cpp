// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// 65,535 records (an integer, a number, a 20-byte text) through every
// converter and back, and GDAL's ogr2ogr moving the same records between
// CSV and DBF in the same run, for a records-per-second ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "DIRir32.h"

namespace {

// Builds its input files in a temporary directory, times each conversion on them and prints
// records per second, then two ratios against ogr2ogr. Prepare has to run before the benchmarks,
// because their bodies take paths under the shared directory, and the DBF, ASCII and text files it
// makes are the inputs of the reverse conversions. Measure times the calls, RateReporter keeps a
// rate per benchmark name, and main looks those names up once the runs are over.
constexpr unsigned kRecords = 65535;
// The DBF reader takes at most 65,000 records: the DBF-reading figures use
// a table of that many.
constexpr unsigned kDbfRecords = 65000;

// Empty until Prepare sets it, so Path gives usable names only after that; main deletes the whole
// directory at the end.
std::string dir;
std::string Path(const char* name) {
    return dir + "/" + name;
}

// Each pair is a type and a width. Zeroing first leaves the unused entries and the count at 0; the
// list must fit the entries array.
FieldLayout MakeLayout(std::initializer_list<std::pair<unsigned char, unsigned char>> fields) {
    FieldLayout layout;
    std::memset(&layout, 0, sizeof layout);
    for (auto [type, size] : fields) {
        layout.entries[layout.count].type = type;
        layout.entries[layout.count].width = size;
        ++layout.count;
    }
    return layout;
}

// Must match the field pairs DataFile writes into its header: 2 + 8 + 20 = 30 bytes a record.
const FieldLayout kDataLayout = MakeLayout({{1, 2}, {2, 8}, {4, 20}});
const FieldLayout kTextLayout = MakeLayout({{4, 6}, {4, 12}, {4, 20}});

// Runs from -1000.5 upwards in steps of 1.25. Every value is a multiple of 0.25, so the CSV's two
// decimals lose nothing.
double Value(unsigned i) {
    return i * 1.25 - 1000.5;
}

// A 128-byte header, then 30 bytes a record. The count is stored in two bytes, low byte first
// (65,000 is 0xFDE8, stored as E8 FD), so 65,535 is the most it can hold.
std::string DataFile(unsigned records) {
    std::string data(128, '\0');
    data[0] = 'Q', data[1] = 'V', data[2] = 2, data[7] = 1;
    data[8] = 30, data[10] = static_cast<char>(records & 0xFF);
    data[11] = static_cast<char>(records >> 8), data[12] = 3;
    data[15] = 1, data[16] = 2, data[19] = 2, data[20] = 8, data[23] = 4, data[24] = 20;
    for (unsigned i = 0; i < records; ++i) {
        unsigned char number[8];
        FQVBasicConvFromDouble(Value(i), number);
        char name[32];
        // "record " is 7 characters and the padded number 13, which gives exactly the 20 bytes
        // appended below without the terminator.
        std::snprintf(name, sizeof name, "record %-13u", i);
        data += static_cast<char>(i & 0xFF);
        data += static_cast<char>(i >> 8);
        data.append(reinterpret_cast<char*>(number), 8);
        data.append(name, 20);
    }
    return data;
}

void Prepare() {
    // memory-backed when possible: both sides then measure work, not the disk
    char pattern[64] = "/dev/shm/dirir-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        // mkdtemp fills in the X's in place, so the fallback needs a fresh template.
        std::strcpy(pattern, "/tmp/dirir-bench-XXXXXX");
        if (mkdtemp(pattern) == nullptr) std::exit(1);
    }
    dir = pattern;
    std::string csv = "ID,AMOUNT,NAME\n";
    for (unsigned i = 0; i < kRecords; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%u,%.2f,record %u\n", i, Value(i), i);
        csv += line;
    }
    const std::string data = DataFile(kRecords);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // converter opens it.
    std::ofstream(Path("records.dat"), std::ios::binary) << data;
    std::ofstream(Path("records.csv"), std::ios::binary) << csv;
    // GDAL takes the column types from this companion file; without it the CSV columns would be
    // read as strings by default.
    std::ofstream(Path("records.csvt"), std::ios::binary)
        << "\"Integer(5)\",\"Real(12.2)\",\"String(20)\"\n";
    // the sources of the reading directions
    std::ofstream(Path("dbf-records.dat"), std::ios::binary) << DataFile(kDbfRecords);
    FQVBasicConvToDBF(Path("dbf-records.dat").c_str(), Path("records.dbf").c_str(), nullptr);
    FQVBasicConvToAsc(Path("records.dat").c_str(), Path("records.asc").c_str(), 0);
    FQVBasicConvToText(Path("records.dat").c_str(), Path("records.txt").c_str(), 0);
}

// A non-zero result ends the benchmark with an error, and RateReporter then leaves it out.
template <typename Convert>
void Measure(benchmark::State& state, unsigned records, Convert convert) {
    for (auto _ : state) {
        const int rc = convert();
        if (rc != 0) {
            state.SkipWithError("conversion failed");
            break;
        }
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The name becomes the function and also the key main looks up. The lambda needs no capture
// because the directory and layouts are namespace-scope variables.
#define CONVERSION(name, records, call)               \
    void name(benchmark::State& state) {              \
        Measure(state, records, [] { return call; }); \
    }

CONVERSION(DataToDbf, kRecords,
           FQVBasicConvToDBF(Path("records.dat").c_str(), Path("out.dbf").c_str(), nullptr))
CONVERSION(DbfToData, kDbfRecords,
           FQVBasicConvFromDBF(Path("records.dbf").c_str(), Path("out.dat").c_str(), &kDataLayout))
CONVERSION(DataToAscii, kRecords,
           FQVBasicConvToAsc(Path("records.dat").c_str(), Path("out.asc").c_str(), 0))
CONVERSION(AsciiToData, kRecords,
           FQVBasicConvFromAsc(Path("records.asc").c_str(), Path("out.dat").c_str(), &kDataLayout))
CONVERSION(DataToText, kRecords,
           FQVBasicConvToText(Path("records.dat").c_str(), Path("out.txt").c_str(), 0))
CONVERSION(TextToData, kRecords,
           FQVBasicConvFromText(Path("records.txt").c_str(), Path("out.dat").c_str(), &kTextLayout))

int Shell(const std::string& command) {
    // The redirection covers only the last command of a && chain, here ogr2ogr. Starting the shell
    // and the process is part of the measured time.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return status == 0 ? 0 : -1;
}

// Removing the previous output makes each iteration create the file anew; rm -f also succeeds when
// there is none yet.
CONVERSION(OgrCsvToDbf, kRecords,
           Shell("rm -f '" + Path("ogr.dbf") + "' && ogr2ogr -f 'ESRI Shapefile' '" +
                 Path("ogr.dbf") + "' '" + Path("records.csv") + "'"))
CONVERSION(OgrDbfToCsv, kDbfRecords,
           Shell("rm -f '" + Path("ogr.csv") + "' && ogr2ogr -f CSV '" + Path("ogr.csv") + "' '" +
                 Path("records.dbf") + "'"))

// Keeps each benchmark's records per second of wall time for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.real_accumulated_time <= 0)
                continue;
            // Cuts suffixes such as "/iterations:5/real_time"; a name without a slash stays whole.
            const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
            const bool readsDbf = name == "DbfToData" || name == "OgrDbfToCsv";
            // The time is the total over all iterations: 10 iterations of 65,535 records in 2 s
            // give 327,675.
            rates[name] = (readsDbf ? kDbfRecords : kRecords) *
                          static_cast<double>(run.iterations) / run.real_accumulated_time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

// Wall time is needed for a fair ratio, since ogr2ogr works in a child process whose CPU time is
// not counted here.
BENCHMARK(DataToDbf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DbfToData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DataToAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AsciiToData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DataToText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TextToData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OgrCsvToDbf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(OgrDbfToCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    // Checked before Prepare, so this early return leaves no directory behind.
    if (std::system("command -v ogr2ogr >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "ogr2ogr not found: install gdal-bin (./dev installs it)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Prepare();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    // With the error code a failed cleanup does not throw, and the report is still printed.
    std::filesystem::remove_all(dir, ignored);

    // 0 stands for a benchmark that failed or was filtered out.
    auto rate = [&](const char* name) {
        auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    std::printf("\nrecords per second, wall time (%u records; DBF reading %u)\n", kRecords,
                kDbfRecords);
    for (const char* name : {"DataToDbf", "DbfToData", "DataToAscii", "AsciiToData", "DataToText",
                             "TextToData", "OgrCsvToDbf", "OgrDbfToCsv"})
        std::printf("  %-12s %12.0f\n", name, rate(name));
    struct {
        const char* ours;
        const char* gdal;
        const char* what;
    } pairs[] = {{"DataToDbf", "OgrCsvToDbf", "writing DBF: data file vs ogr2ogr CSV->DBF"},
                 {"DbfToData", "OgrDbfToCsv", "reading DBF: to data file vs ogr2ogr DBF->CSV"}};
    int status = 0;
    for (const auto& p : pairs) {
        const double ours = rate(p.ours), gdal = rate(p.gdal);
        // Guards the division; a missing figure on either side also makes the exit status 1.
        if (ours == 0 || gdal == 0) {
            std::printf("  %s: no figure\n", p.what);
            status = 1;
            continue;
        }
        // Above 1 the library is faster: 500,000 against 100,000 prints 5.0x.
        std::printf("  %s: %.1fx\n", p.what, ours / gdal);
    }
    return status;
}
