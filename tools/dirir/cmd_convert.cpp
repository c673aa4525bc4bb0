// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir convert`: terminal data files to and from ASCII, DBF and text,
// and `dump` to read one. Layouts are short field lists:
//
//   int,num,text:20                     data-file fields (types 1, 2, 4)
//   ID=int:6,PRICE=num:10.3,NAME=text:20  with DBF names, widths, decimals
#include "cmd_convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "command.h"
#include "convert_ascii_check.h"
#include "convert_inspect.h"
#include "convert_report.h"
#include "speak.h"
#include "tool_files.h"
#include "tool_parse.h"

namespace dirir::tool {
namespace {

// The library's converter for the command.
int32_t Convert(const std::string& command, const char* from, const char* to,
                const ConvertOptions& o, const FieldLayout& layout) {
    // A layout without entries becomes a null pointer, which leaves the columns to the converter's
    // defaults. The two commands that pass &layout directly, from-asc and from-text, have -l
    // marked as required in the table below.
    const FieldLayout* given = layout.count ? &layout : nullptr;
    const int terminator = o.terminator;
    if (command == "to-asc") return FQVBasicConvToAsc(from, to, terminator);
    if (command == "from-asc") return FQVBasicConvFromAsc(from, to, &layout);
    if (command == "to-dbf") return FQVBasicConvToDBF(from, to, given);
    if (command == "from-dbf") return FQVBasicConvFromDBF(from, to, given);
    if (command == "to-text") return FQVBasicConvToText(from, to, terminator);
    if (command == "to-csv") return FQVBasicConvToCsv(from, to, given);
    // Whatever matches no name above is converted as from-text, so a new row in the command table
    // needs its own branch before this line.
    return FQVBasicConvFromText(from, to, &layout);
}

// Names the layout's columns from the header line of the CSV o.namesFrom.
bool NameColumns(const ConvertOptions& o, FieldLayout& layout) {
    std::string csv, error;
    if (!ReadWholeFile(o.namesFrom, csv, error)) {
        Complain("cannot read " + o.namesFrom, error);
        return false;
    }
    const auto lines = Lines(csv);
    std::vector<CsvField> names;
    // An empty file has no line to split and leaves error unset, hence the separate text for it in
    // the message.
    if (lines.empty() || !SplitCsvLine(lines[0].second, names, error)) {
        Complain("cannot read the header line of " + o.namesFrom,
                 lines.empty() ? "the file is empty" : error);
        return false;
    }
    // A count of 0 means that no layout is known, so there is nothing to compare the header with;
    // the loop below then names nothing.
    if (layout.count != 0 && names.size() != layout.count) {
        Complain("cannot name the columns from " + o.namesFrom,
                 "its header has " + std::to_string(names.size()) + " name(s), the layout " +
                     std::to_string(layout.count));
        return false;
    }
    std::string shown;
    for (std::size_t i = 0; i < names.size() && i < layout.count; ++i) {
        FieldLayoutEntry& e = layout.entries[i];
        // A name given with -l wins over the header. With ID=int,num and a two-column header, the
        // first column stays ID and the second takes its name from the header.
        if (e.name[0] == '\0') {
            const std::string name = DbfColumnName(names[i].text);
            std::memcpy(e.name, name.data(), name.size());
        }
        // The length is bounded at 11 because the copy above brings no terminator of its own.
        shown += (shown.empty() ? "" : ", ") + std::string(e.name, strnlen(e.name, 11));
    }
    Say("columns named from %s: %s\n", o.namesFrom.c_str(), shown.c_str());
    return true;
}

// from-asc: the source checked line by line; false when it must not be converted.
bool CheckAsciiSource(const std::string& source, const FieldLayout& layout, const ConvertOptions& o,
                      AsciiCheck& check) {
    std::string failure;
    if (!CheckAscii(source, layout, o, check, failure)) {
        Complain("cannot convert " + ShownName(o.from, true), failure);
        return false;
    }
    if (!check.names.empty()) {
        std::string shown;
        for (const std::string& n : check.names) shown += (shown.empty() ? "" : ", ") + n;
        Say("header: %s\n", shown.c_str());
    }
    // Counts kinds of misfit, not values. Under --strict each kind found gets its own complaint
    // before the refusal, so one run shows them all: values out of range plus texts cut make two
    // complaints and one refusal.
    int misfits = 0;
    for (const Misfit* m : {&check.range, &check.notInteger, &check.notNumber, &check.cut})
        if (m->count) {
            ++misfits;
            if (o.strict) Complain("value does not fit the layout", m->Text());
        }
    if (o.strict && misfits) {
        Complain("cannot convert " + ShownName(o.from, true),
                 "--strict refuses values that do not fit");
        return false;
    }
    // Without --strict misfits do not stop the conversion; they stay in check, and SayAsciiCheck
    // prints them as warnings afterwards.
    return true;
}

// Run calls this after a successful conversion, so the counts describe records that were written.
void SayAsciiCheck(const AsciiCheck& check, const ConvertOptions& o) {
    Say("%d record(s)", check.records);
    if (check.skipped)
        Say("; %d line(s) of another field count skipped (first: line %d)", check.skipped,
            check.firstSkipped);
    Say("\n");
    for (const Misfit* m : {&check.range, &check.notInteger, &check.notNumber, &check.cut})
        if (m->count) Say("warning: %s\n", m->Text().c_str());
    if (!o.header && ((check.notInteger.count && check.notInteger.firstLine == 1) ||
                      (check.notNumber.count && check.notNumber.firstLine == 1)))
        Say("line 1 looks like column names: pass -H to read it as the header\n");
}

// --names A,B,C as the entries' names (1..10 characters each).
FieldLayout CsvNames(const std::string& list) {
    FieldLayout names;
    // Zeroed first, so the bytes after a copied name end it and count starts at 0.
    std::memset(&names, 0, sizeof names);
    if (list.empty()) return names;
    std::size_t at = 0;
    for (;;) {
        // The last name has no comma after it: find gives npos, and min turns that into the list's
        // length. For ID,PRICE the first pass ends at 2 and the second starts at 3 and ends at 8,
        // which stops the loop. A comma at the very end leaves an empty last name, which is
        // refused.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, comma - at);
        if (name.empty() || name.size() > 10)
            throw UsageError("--names " + list + ": each name has 1 to 10 characters");
        // Tested before the copy, so a 29th name is refused without an entry being touched for it.
        if (names.count == 28) throw UsageError("--names " + list + ": at most 28 names");
        std::memcpy(names.entries[names.count++].name, name.data(), name.size());
        if (comma == list.size()) break;
        at = comma + 1;
    }
    return names;
}

// Checks come first and the destination last: the layout is parsed, the source read whole and
// examined, the temporary files made, and then the library converts by file name. A bad layout
// throws UsageError; other failures are complained about here or in the helper that met them, and
// come back as an exit status.
int Run(const std::string& command, const ConvertOptions& o) {
    const bool toStdout = IsStandardOutput(o.to);
    if (toStdout) StatusToStderr();  // the data alone on stdout
    const std::string from = ShownName(o.from, true), to = ShownName(o.to, false);
    CatchConversionInterrupt(to);
    std::string error, source;
    // For to-csv the layout carries names alone, taken from --names. The third argument of
    // ParseLayout is true for to-dbf, whose lists may hold column names, widths and decimals.
    std::optional<FieldLayout> layout =
        command == "to-csv" ? CsvNames(o.names) : ParseLayout(o.layout, command == "to-dbf", error);
    if (!layout) throw UsageError("-l " + o.layout + ": " + error);
    if (!ReadWholeFile(o.from, source, error)) {
        Complain("cannot read " + from, error);
        return kExitFailure;
    }
    std::error_code ec;
    // Compares the files, not the spelling of their paths, so a link to the source is recognised
    // too. The overload with an error code matters: a destination that does not exist yet counts
    // as different instead of throwing.
    if (o.from != "-" && !toStdout && std::filesystem::equivalent(o.from, o.to, ec)) {
        Complain("cannot convert " + from, "the destination is the source file itself");
        return kExitFailure;
    }
    if (command == "from-dbf" && !IsDbfTable(source, error)) {
        Complain("cannot convert " + from, error);
        return kExitFailure;
    }
    // An explicit -l makes this step unnecessary. It needs the source's bytes, so it comes after
    // the read, and before NameColumns, which needs entries to put the names in.
    if (!o.namesFrom.empty() && layout->count == 0) {
        // Columns by the data file's fields, named from the CSV header.
        const std::string fields = DataFieldsOf(source);
        if (!fields.empty()) layout = ParseLayout(fields, true, error);
        // A field list that does not parse leaves no layout to work on; an empty zeroed one takes
        // its place, and Convert passes it on as null.
        if (!layout) layout.emplace(), std::memset(&*layout, 0, sizeof *layout);
    }
    if (!o.namesFrom.empty() && !NameColumns(o, *layout)) return kExitFailure;

    StagedFiles staged;
    AsciiCheck check;
    if (command == "from-asc" && !CheckAsciiSource(source, *layout, o, check)) return kExitFailure;
    // The library reads its source by name: a checked one, or one from a
    // pipe or standard input, as a file of the tool's.
    if (command == "from-asc" || !IsRegularFile(o.from)) {
        // For from-asc this holds even when the source is a regular file: the library reads what
        // the check produced, so a change to the user's file after it was read has no effect.
        staged.source = TemporaryCopy(command == "from-asc" ? check.copy : source, error);
        if (staged.source.empty()) {
            Complain("cannot convert " + from, error);
            return kExitFailure;
        }
    }
    // The library writes to a named file, so standard output gets an empty temporary first, copied
    // out once the conversion has succeeded.
    if (toStdout) {
        staged.output = TemporaryCopy("", error);
        if (staged.output.empty()) {
            Complain("cannot convert " + from, error);
            return kExitFailure;
        }
    } else if (!FolderTakesFiles(o.to, error)) {
        Complain("cannot write " + to, error);
        return kExitFailure;
    }

    // An empty staged path means that no temporary was needed and the user's own name is used.
    // Both references point into o or staged, which outlive them.
    const std::string& readFrom = staged.source.empty() ? o.from : staged.source;
    const std::string& writeTo = staged.output.empty() ? o.to : staged.output;
    int rc = 0;
    bool interrupted = false;
    {
        // Ctrl-C waits for the library: it puts the whole destination in
        // place or leaves the old one, and removes its own temporary. A
        // device or pipe is written in place, and may block: Ctrl-C acts.
        std::optional<HoldInterrupts> hold;
        struct stat st {};
        // A destination that cannot be found is held as well, since the library will create it as
        // an ordinary file. When hold stays empty, interrupted remains false.
        if (stat(writeTo.c_str(), &st) != 0 || S_ISREG(st.st_mode)) hold.emplace();
        rc = Convert(command, readFrom.c_str(), writeTo.c_str(), o, *layout);
        interrupted = hold && hold->TakeInterrupt();
    }
    Trace("FQVBasicConv " + command, rc);
    // Copied only after success, so a failed conversion puts no data on standard output. The hold
    // has ended with the block above, so a reader that stops taking data does not keep Ctrl-C
    // waiting.
    if (rc == 0 && toStdout && !CopyToStandardOutput(staged.output, error)) {
        Complain("cannot write " + to, error);
        return kExitFailure;
    }
    ReleaseConversionInterrupt();
    const int result = ReportConversion(rc, command, from, to, readFrom);
    if (result == kExitOk && command == "from-asc") SayAsciiCheck(check, o);
    // The library was writing when Ctrl-C came: what it ended with stands
    // (a finished conversion is in place; it cannot be taken back).
    if (interrupted)
        Complain("interrupted", result == kExitOk
                                    ? "the conversion had finished: " + to + " is complete"
                                    : to + " was not written");
    // An interrupt does not change the status: if the conversion finished before it took effect,
    // the command still reports success.
    return result;
}

// Each row of the table becomes a subcommand: the row's layout and terminator fields choose shared
// options, and its name chooses the special ones. The name is also what Run and Convert compare,
// so it must be spelled alike in all places.
CommandRegistration registration([](CLI::App& app) {
    CLI::App& convert = Subcommand(
        app, "convert", "terminal data files to and from ASCII, DBF and text, and to CSV");
    struct Command {
        const char* name;
        const char* help;
        const char* fromName;
        const char* toName;
        int layout;  // 0 none, 1 optional, 2 required
        bool terminator;
        const char* example;
    };
    static const Command commands[] = {
        {"to-asc", "data file to comma-separated ASCII", "DATA", "ASCII", 0, true,
         "dirir convert to-asc stock.dat stock.csv -t 2"},
        {"from-asc", "comma-separated ASCII to a data file", "ASCII", "DATA", 2, false,
         "dirir convert from-asc --header stock.csv stock.dat -l int,num,text:20"},
        {"to-dbf", "data file to a dBase III table", "DATA", "DBF", 1, false,
         "dirir convert to-dbf stock.dat stock.dbf --names-from stock.csv"},
        {"from-dbf", "dBase III table to a data file", "DBF", "DATA", 1, false,
         "dirir convert from-dbf stock.dbf stock.dat -l int,num,text:20"},
        {"to-csv", "data file to a clean CSV: UTF-8, a header row, RFC 4180, no end mark", "DATA",
         "CSV", 0, false, "dirir convert to-csv stock.dat stock.csv --names ID,PRICE,NAME"},
        {"to-text", "data file to fixed-width text", "DATA", "TEXT", 0, true,
         "dirir convert to-text stock.dat stock.txt -t 2"},
        {"from-text", "fixed-width text to a data file of text fields", "TEXT", "DATA", 2, false,
         "dirir convert from-text stock.txt stock.dat -l text:6,text:12,text:20"},
    };
    for (const Command& s : commands) {
        // One set of options per subcommand. The parser keeps references into it, and the
        // callback's copy of the pointer keeps it alive until Run has read it.
        auto o = std::make_shared<ConvertOptions>();
        CLI::App* cmd = convert.add_subcommand(s.name, s.help);
        cmd->add_option(s.fromName, o->from, "source file, - for standard input")->required();
        cmd->add_option(s.toName, o->to,
                        "destination file, - for standard output (a file is "
                        "replaced only when the conversion succeeds)")
            ->required();
        const std::string name = s.name;
        if (s.layout) {
            const char* help =
                name == "to-dbf"
                    ? "DBF columns, one per data field: [NAME=]int[:W] | num[:W.D] | text:W "
                      "(default CAMPO1.., N 5.0, N 12.2, C size)"
                    : "fields: int | num | text:SIZE, comma-separated (from-dbf: default from "
                      "the columns)";
            auto* opt = cmd->add_option("-l,--layout", o->layout, help);
            // Value 1 offers -l and 2 insists on it. The insisting rows are those whose source
            // does not describe its own fields.
            if (s.layout == 2) opt->required();
        }
        if (name == "from-asc") {
            cmd->add_flag("-H,--header", o->header,
                          "the first line holds column names: read them, not a record");
            cmd->add_flag("--lenient", o->lenient,
                          "skip lines whose field count differs from the layout (else stop)");
            cmd->add_flag("--strict", o->strict,
                          "refuse values that do not fit the layout (else count and warn)");
        }
        if (name == "to-csv")
            cmd->add_option("--names", o->names,
                            "the header row's names, one per field, comma-separated (each 1..10 "
                            "characters; default field_1..field_N)");
        if (name == "to-dbf")
            cmd->add_option("--names-from", o->namesFrom,
                            "a CSV whose header line names the columns (cut to 10 characters)");
        if (s.terminator)
            cmd->add_option("-t,--terminator", o->terminator,
                            "record end: 0 CR LF, 1 CR, 2 LF, 3 none")
                ->check(CLI::Range(0, 3));
        Describe(*cmd, s.example);
        cmd->callback([name, o] { std::exit(Run(name, *o)); });
    }
    auto path = std::make_shared<std::string>();
    CLI::App* dump =
        convert.add_subcommand("dump", "print a data file's header, fields and records");
    dump->add_option("DATA", *path, "data file, - for standard input")->required();
    Describe(*dump, "dirir convert dump stock.dat");
    dump->callback([path] { std::exit(DumpDataFile(*path, stdout)); });
});

}  // namespace
}  // namespace dirir::tool
