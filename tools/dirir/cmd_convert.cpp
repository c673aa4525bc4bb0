// `dirir convert`: terminal data files to and from ASCII, DBF and text,
// and `dump` to read one. Layouts are short field lists:
//
//   int,num,text:20                     data-file fields (types 1, 2, 4)
//   ID=int:6,PRICE=num:10.3,NAME=text:20  with DBF names, widths, decimals
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DIRir32.h"
#include "command.h"
#include "printable.h"

namespace dirir::tool {
namespace {

// ---- layouts ----

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One item: [NAME=]KIND[:WIDTH[.DECIMALS]], KIND int | num | text.
std::optional<FieldLayout> ParseLayout(const std::string& list, bool dbfColumns,
                                       std::string* error) {
    FieldLayout layout;
    std::memset(&layout, 0, sizeof layout);
    if (list.empty()) return layout;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        // "int, num" as readily as "int,num"
        item = Trimmed(item);
        if (layout.count == 28) {
            *error = "more than 28 fields";
            return std::nullopt;
        }
        FieldLayoutEntry& e = layout.entries[layout.count];
        std::string name, kind = item, size;
        if (auto eq = kind.find('='); eq != std::string::npos) {
            name = Trimmed(kind.substr(0, eq));
            kind = Trimmed(kind.substr(eq + 1));
        }
        if (auto colon = kind.find(':'); colon != std::string::npos) {
            size = Trimmed(kind.substr(colon + 1));
            kind = Trimmed(kind.substr(0, colon));
        }
        if (name.size() > 10) {
            *error = "column name longer than 10 characters: " + name;
            return std::nullopt;
        }
        std::memcpy(e.name, name.data(), name.size());
        unsigned width = 0, decimals = 0;
        bool hasWidth = false, hasDecimals = false;
        if (!size.empty()) {
            char* end = nullptr;
            width = static_cast<unsigned>(std::strtoul(size.c_str(), &end, 10));
            hasWidth = end != size.c_str();
            if (*end == '.') {
                const char* start = end + 1;
                decimals = static_cast<unsigned>(std::strtoul(start, &end, 10));
                hasDecimals = end != start;
            }
            if (!hasWidth || *end != '\0' || width > 255 || decimals > 255) {
                *error = "bad width in \"" + item + "\"";
                return std::nullopt;
            }
        }
        if (kind == "int" && hasDecimals && decimals != 0) {
            *error = "int takes no decimals: \"" + item + "\" (use num)";
            return std::nullopt;
        }
        if (kind == "int") {
            e.type = static_cast<unsigned char>(dbfColumns ? 'N' : int{FQV_FIELD_INTEGER});
            e.width = static_cast<unsigned char>(hasWidth ? width : 5);
            e.decimals = 0;
        } else if (kind == "num") {
            e.type = static_cast<unsigned char>(dbfColumns ? 'N' : int{FQV_FIELD_NUMBER});
            e.width = static_cast<unsigned char>(hasWidth ? width : 12);
            e.decimals = static_cast<unsigned char>(hasDecimals ? decimals : 2);
        } else if (kind == "text") {
            if (!hasWidth) {
                *error = "text needs a size, as in text:20";
                return std::nullopt;
            }
            e.type = static_cast<unsigned char>(dbfColumns ? 'C' : int{FQV_FIELD_TEXT});
            e.width = static_cast<unsigned char>(width);
        } else {
            *error = "unknown field kind \"" + kind + "\" (int, num or text)";
            return std::nullopt;
        }
        ++layout.count;
    }
    return layout;
}

// ---- result codes ----

const char* Explain(int rc, const std::string& command) {
    switch (rc) {
        case FQV_CONV_ERR_FILE:
            if (command == "from-dbf")
                return "file error: a file cannot be opened, read or written, the input is not "
                       "a dBase III table (first byte 0x03 or 0x83) or has a column type without "
                       "a default field (give a layout)";
            return "file error: a file cannot be opened, read (the data file is shorter than its "
                   "record count), written or closed, or the destination is the source";
        case FQV_CONV_ERR_FORMAT:
            if (command == "from-asc")
                return "malformed ASCII: a line end inside quotes, a character after a closing "
                       "quote, a field longer than 81 characters, or the input ends inside a "
                       "record";
            if (command == "from-text")
                return "the layout must hold text fields with at least one byte in all, or the "
                       "input ends inside a record";
            return "not a data file: short header, magic \"QV\" or version 2 missing, or more "
                   "than 28 fields";
        case FQV_CONV_ERR_FIELD_COUNT:
            if (command == "from-dbf") return "the table has more than 10 columns";
            return "the layout must have 1 to 10 fields";
        case FQV_CONV_ERR_RECORD_COUNT:
            if (command == "from-dbf") return "the table has more than 65000 records";
            return "more than 65535 records: the first 65535 were written";
        case FQV_CONV_ERR_LAYOUT:
            if (command == "from-dbf")
                return "the layout does not match the table's columns, the data file header "
                       "cannot be written, or the table ends before a record";
            if (command == "to-dbf")
                return "the columns do not match the data file (count; int needs N with 0 "
                       "decimals, num needs N, text needs C), or a field type has no column type";
            return "the layout is missing or does not match";
        default:
            return "unexpected result";
    }
}

std::string Printable(const unsigned char* bytes, std::size_t size);

std::vector<unsigned char> FileStart(const std::string& path, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, size, f));
    std::fclose(f);
    return bytes;
}

// The columns of a dBase III table as "NAME C 80, ID N 9.0", or "".
std::string DbfColumns(const std::string& path) {
    const std::vector<unsigned char> bytes = FileStart(path, 32 + 32 * 10 + 1);
    if (bytes.size() < 32) return "";
    const unsigned n = ((bytes[8] | bytes[9] << 8) - 33u) / 32;
    std::string out;
    for (unsigned i = 0; i < n && 64 + 32 * i <= bytes.size(); ++i) {
        const unsigned char* d = bytes.data() + 32 + 32 * i;
        if (!out.empty()) out += ", ";
        out += Printable(d, strnlen(reinterpret_cast<const char*>(d), 11)) + " " +
               Printable(d + 11, 1) + " " + std::to_string(d[16]);
        if (d[11] == 'N') out += "." + std::to_string(d[17]);
    }
    return out;
}

// The fields of a data file as a layout list ("int,num,text:20"), or "".
std::string DataFields(const std::string& path) {
    const std::vector<unsigned char> bytes = FileStart(path, 128);
    if (bytes.size() < 128 || bytes[0] != 'Q' || bytes[1] != 'V') return "";
    std::string out;
    for (unsigned i = 0; i < bytes[12] && i < 28; ++i) {
        const unsigned type = bytes[15 + 4 * i];
        if (!out.empty()) out += ",";
        out += type == 1   ? "int"
               : type == 2 ? "num"
               : type == 4 ? "text:" + std::to_string(bytes[16 + 4 * i])
                           : "type" + std::to_string(type);
    }
    return out;
}

int Report(int rc, const std::string& command, const std::string& from, const std::string& to) {
    if (rc == 0) {
        std::printf("%s -> %s\n", from.c_str(), to.c_str());
        return 0;
    }
    // Name the file when the source cannot be read at all.
    if (rc == FQV_CONV_ERR_FILE) {
        if (std::FILE* f = std::fopen(from.c_str(), "rb")) {
            std::fclose(f);
        } else {
            std::fprintf(stderr, "convert %s: %d: cannot open %s: %s\n", command.c_str(), rc,
                         from.c_str(), std::strerror(errno));
            return 1;
        }
        // ... or the destination cannot be written (without creating it here)
        std::string folder = std::filesystem::path(to).parent_path().string();
        if (folder.empty()) folder = ".";
        const bool exists = access(to.c_str(), F_OK) == 0;
        if (exists ? access(to.c_str(), W_OK) != 0 : access(folder.c_str(), W_OK) != 0) {
            std::fprintf(stderr, "convert %s: %d: cannot write %s: %s\n", command.c_str(), rc,
                         to.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "convert %s: %d: %s\n", command.c_str(), rc, Explain(rc, command));
    // What the source holds, to write a layout that fits.
    if (command == "from-dbf" && (rc == FQV_CONV_ERR_FILE || rc == FQV_CONV_ERR_LAYOUT)) {
        const std::string columns = DbfColumns(from);
        if (!columns.empty()) std::fprintf(stderr, "  the table's columns: %s\n", columns.c_str());
    } else if (command == "to-dbf" && rc == FQV_CONV_ERR_LAYOUT) {
        const std::string fields = DataFields(from);
        if (!fields.empty()) std::fprintf(stderr, "  the data file's fields: %s\n", fields.c_str());
    }
    return 1;
}

// ---- dump ----

std::string Printable(const unsigned char* bytes, std::size_t size) {
    return EscapedText(bytes, size, "\"\\");
}

int Dump(const std::string& path, std::FILE* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dump: cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 128 || file[0] != 'Q' || file[1] != 'V' || file[2] != 2) {
        std::fprintf(stderr, "dump: %s is not a data file (header, magic or version)\n",
                     path.c_str());
        return 1;
    }
    const unsigned recordLength = file[8] | file[9] << 8;
    const unsigned records = file[10] | file[11] << 8;
    const unsigned count = file[12];
    std::fprintf(out, "%s: version %u, %u records, record length %u, %u fields\n", path.c_str(),
                 file[2], records, recordLength, count);
    if (count > 28) {
        std::fprintf(stderr, "dump: %u fields do not fit the header\n", count);
        return 1;
    }
    std::vector<std::pair<unsigned, unsigned>> fields;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = file[15 + 4 * i];
        unsigned size = file[16 + 4 * i];
        if (type == FQV_FIELD_INTEGER) size = 2;
        if (type == FQV_FIELD_NUMBER) size = 8;
        const char* kind = type == 1 ? "int" : type == 2 ? "num" : type == 4 ? "text" : "unknown";
        std::fprintf(out, "  field %u: type %u (%s), %u bytes\n", i + 1, type, kind, size);
        fields.push_back({type, size});
    }
    std::size_t at = 128;
    for (unsigned r = 0; r < records; ++r) {
        std::string line;
        for (const auto& [type, size] : fields) {
            if (at + size > file.size()) {
                std::fprintf(out, "  #%u: %s (the file ends here, %zu bytes short)\n", r + 1,
                             line.c_str(), at + size - file.size());
                return 1;
            }
            const unsigned char* p = file.data() + at;
            char text[64];
            if (!line.empty()) line += " | ";
            if (type == FQV_FIELD_INTEGER) {
                std::snprintf(text, sizeof text, "%u", p[0] | p[1] << 8);
                line += text;
            } else if (type == FQV_FIELD_NUMBER) {
                unsigned char copy[8];
                std::memcpy(copy, p, 8);
                double v = 0;
                FQVBasicConvToDouble(copy, &v);
                // the shortest text that reads back as the same double
                line.append(text, std::to_chars(text, text + sizeof text, v).ptr);
            } else {
                line += "\"" + Printable(p, size) + "\"";
            }
            at += size;
        }
        std::fprintf(out, "  #%u: %s\n", r + 1, line.c_str());
    }
    if (at < file.size())
        std::fprintf(out, "  (%zu bytes after the counted records)\n", file.size() - at);
    return 0;
}

// ---- commands ----

struct Options {
    std::string from, to, layout;
    int terminator = 0;
    bool header = false;  // from-asc: the first line names the columns
};

// A copy of `path` without its first line, in the temporary folder; "" on
// failure. The converter reads every line as data, so a CSV's column names
// would otherwise become a record of zeros and names.
std::string WithoutFirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t end = bytes.find_first_of("\r\n");
    bytes.erase(0, end == std::string::npos ? bytes.size() : end);
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    std::string name = (folder / "dirir-csv-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return "";
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        unlink(name.c_str());
        return "";
    }
    return name;
}

int Run(const std::string& command, const Options& o) {
    std::string error;
    const bool dbfColumns = command == "to-dbf";
    std::optional<FieldLayout> layout = ParseLayout(o.layout, dbfColumns, &error);
    if (!layout) {
        std::fprintf(stderr, "convert %s: layout: %s\n", command.c_str(), error.c_str());
        return 2;
    }
    const char* from = o.from.c_str();
    const char* to = o.to.c_str();
    int rc = 0;
    if (command == "to-asc") {
        rc = FQVBasicConvToAsc(from, to, o.terminator);
    } else if (command == "from-asc") {
        std::string copy;
        if (o.header) {
            // the converter would see the copy, not that both names are one file
            std::error_code error;
            if (std::filesystem::equivalent(o.from, o.to, error)) {
                std::fprintf(stderr, "convert %s: the destination is the source\n",
                             command.c_str());
                return 1;
            }
            copy = WithoutFirstLine(o.from);
            if (copy.empty()) {
                std::fprintf(stderr, "convert %s: cannot read %s\n", command.c_str(), from);
                return 1;
            }
            from = copy.c_str();
        }
        rc = FQVBasicConvFromAsc(from, to, &*layout);
        if (!copy.empty()) unlink(copy.c_str());
    } else if (command == "to-dbf") {
        rc = FQVBasicConvToDBF(from, to, layout->count ? &*layout : nullptr);
    } else if (command == "from-dbf") {
        rc = FQVBasicConvFromDBF(from, to, layout->count ? &*layout : nullptr);
    } else if (command == "to-text") {
        rc = FQVBasicConvToText(from, to, o.terminator);
    } else if (command == "from-text") {
        rc = FQVBasicConvFromText(from, to, &*layout);
    }
    return Report(rc, command, o.from, o.to);
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& convert =
        Subcommand(app, "convert", "terminal data files to and from ASCII, DBF and text");
    struct Command {
        const char* name;
        const char* help;
        const char* fromName;
        const char* toName;
        int layout;  // 0 none, 1 optional, 2 required
        bool terminator;
    };
    static const Command commands[] = {
        {"to-asc", "data file to comma-separated ASCII", "DATA", "ASCII", 0, true},
        {"from-asc", "comma-separated ASCII to a data file", "ASCII", "DATA", 2, false},
        {"to-dbf", "data file to a dBase III table", "DATA", "DBF", 1, false},
        {"from-dbf", "dBase III table to a data file", "DBF", "DATA", 1, false},
        {"to-text", "data file to fixed-width text", "DATA", "TEXT", 0, true},
        {"from-text", "fixed-width text to a data file of text fields", "TEXT", "DATA", 2, false},
    };
    for (const Command& s : commands) {
        auto o = std::make_shared<Options>();
        CLI::App* cmd = convert.add_subcommand(s.name, s.help);
        cmd->add_option(s.fromName, o->from, "source file")->required();
        cmd->add_option(s.toName, o->to, "destination file (created or truncated)")->required();
        if (s.layout) {
            const char* help =
                std::strcmp(s.name, "to-dbf") == 0
                    ? "DBF columns, one per data field: [NAME=]int[:W] | num[:W.D] | text:W "
                      "(default CAMPO1.., N 5.0, N 12.2, C size)"
                    : "fields: int | num | text:SIZE, comma-separated (from-dbf: default from "
                      "the columns)";
            auto* opt = cmd->add_option("-l,--layout", o->layout, help);
            if (s.layout == 2) opt->required();
        }
        if (std::strcmp(s.name, "from-asc") == 0)
            cmd->add_flag("-H,--header", o->header,
                          "skip the first line (column names); otherwise every line is data");
        if (s.terminator)
            cmd->add_option("-t,--terminator", o->terminator,
                            "record end: 0 CR LF (default), 1 CR, 2 LF, 3 none");
        const std::string name = s.name;
        cmd->callback([name, o] { std::exit(Run(name, *o)); });
    }
    auto path = std::make_shared<std::string>();
    CLI::App* dump =
        convert.add_subcommand("dump", "print a data file's header, fields and records");
    dump->add_option("DATA", *path, "data file")->required();
    dump->callback([path] { std::exit(Dump(*path, stdout)); });
});

// ---- demo ----

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n    ";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"') {
            out += '"';
        } else {
            out += Printable(&c, 1);
        }
    }
    return out;
}

bool Step(const char* what, int rc) {
    std::printf("%-44s -> %d%s%s\n", what, rc, rc ? ": " : "", rc ? Explain(rc, "") : "");
    return rc == 0;
}

int RunDemo() {
    char pattern[] = "/tmp/dirir-demo-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    const std::string dir = pattern;
    auto path = [&](const char* name) { return dir + "/" + name; };
    struct Row {
        unsigned id;
        double price;
        const char* name;
    } rows[] = {
        {7, 1.5, "apples    "}, {65535, -2.25, "pears     "}, {42, 1234567.891, "plums     "}};
    // a data file of (int, num, text:10) written by hand
    std::string data(128, '\0');
    data[0] = 'Q', data[1] = 'V', data[2] = 2, data[7] = 1;
    data[8] = 20, data[10] = 3, data[12] = 3;
    data[15] = 1, data[16] = 2, data[19] = 2, data[20] = 8, data[23] = 4, data[24] = 10;
    for (const Row& r : rows) {
        unsigned char number[8];
        FQVBasicConvFromDouble(r.price, number);
        data += static_cast<char>(r.id & 0xFF);
        data += static_cast<char>(r.id >> 8);
        data.append(reinterpret_cast<char*>(number), 8);
        data += r.name;
    }
    std::ofstream(path("stock.dat"), std::ios::binary) << data;
    std::printf("folder %s\n", dir.c_str());
    int failures = Dump(path("stock.dat"), stdout) != 0;

    const std::string dat = path("stock.dat"), dbf = path("stock.dbf"), asc = path("stock.csv"),
                      txt = path("stock.txt");
    FieldLayout columns;
    std::memset(&columns, 0, sizeof columns);
    std::string error;
    columns = *ParseLayout("ID=int,PRICE=num:12.3,NAME=text:10", true, &error);
    const FieldLayout asciiLayout = *ParseLayout("int,num,text:10", false, &error);
    const FieldLayout textLayout = *ParseLayout("text:6,text:12,text:10", false, &error);

    failures += !Step("FQVBasicConvToDBF (ID N 5.0, PRICE N 12.3, NAME C 10)",
                      FQVBasicConvToDBF(dat.c_str(), dbf.c_str(), &columns));
    const std::string table = Slurp(dbf);
    const std::size_t headerLength =
        table.size() >= 12
            ? (static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8)
            : 0;
    std::printf("  %zu bytes; records:\n    %s\n", table.size(),
                Shown(table.size() > headerLength ? table.substr(headerLength) : "").c_str());
    failures += !Step("FQVBasicConvFromDBF (no layout)",
                      FQVBasicConvFromDBF(dbf.c_str(), path("from-dbf.dat").c_str(), nullptr));
    failures += Dump(path("from-dbf.dat"), stdout) != 0;

    failures += !Step("FQVBasicConvToAsc (CR LF)", FQVBasicConvToAsc(dat.c_str(), asc.c_str(), 0));
    std::printf("    %s\n", Shown(Slurp(asc)).c_str());
    failures += !Step("FQVBasicConvFromAsc (int,num,text:10)",
                      FQVBasicConvFromAsc(asc.c_str(), path("from-asc.dat").c_str(), &asciiLayout));
    failures += Dump(path("from-asc.dat"), stdout) != 0;

    failures += !Step("FQVBasicConvToText (LF)", FQVBasicConvToText(dat.c_str(), txt.c_str(), 2));
    std::printf("    %s\n", Shown(Slurp(txt)).c_str());
    failures +=
        !Step("FQVBasicConvFromText (text:6,text:12,text:10)",
              FQVBasicConvFromText(txt.c_str(), path("from-text.dat").c_str(), &textLayout));
    failures += Dump(path("from-text.dat"), stdout) != 0;

    // ASCII keeps every value of these rows exactly
    if (Slurp(path("from-asc.dat")) != data) {
        std::printf("the ASCII round trip changed the data file\n");
        ++failures;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures ? 1 : 0;
}

DemoRegistration demo(20, "data-file conversion", RunDemo);

}  // namespace
}  // namespace dirir::tool
