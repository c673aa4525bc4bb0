// `dirir convert`: terminal data files to and from ASCII, DBF and text,
// and `dump` to read one. Layouts are short field lists:
//
//   int,num,text:20                     data-file fields (types 1, 2, 4)
//   ID=int:6,PRICE=num:10.3,NAME=text:20  with DBF names, widths, decimals
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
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
#include "common/replace_file.h"
#include "printable.h"
#include "speak.h"
#include "tool_parse.h"

namespace dirir::tool {
namespace {

// ---- result codes ----

// The library's sentence, said for the command where it can be narrowed down.
std::string Explain(int rc, const std::string& command) {
    // The same code has different causes in different directions, so a known command gets its own
    // sentence first. The demo passes an empty command and so gets the general sentence under each
    // code.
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
            return ResultSentence(DIRIR_FAMILY_CONV, rc);
    }
}

// Declared ahead because DbfColumns needs it before the dump section defines it.
std::string Printable(const unsigned char* bytes, std::size_t size);

// Gives at most size bytes. A shorter file gives a shorter vector and one that cannot be opened an
// empty one, so callers test the size instead of an error.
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
    // Room for the 32-byte table header, ten 32-byte column descriptors and the byte that ends
    // them, 353 bytes in all. Ten is also the most columns from-dbf accepts.
    const std::vector<unsigned char> bytes = FileStart(path, 32 + 32 * 10 + 1);
    if (bytes.size() < 32) return "";
    // Bytes 8 and 9 hold the header length, low byte first. A length of 129 gives (129 - 33) / 32
    // = 3 columns. A length under 33 wraps to a huge count, which the size test in the loop then
    // bounds.
    const unsigned n = ((bytes[8] | bytes[9] << 8) - 33u) / 32;
    std::string out;
    // 64 + 32 * i is the end of descriptor i, so only descriptors wholly inside the bytes read are
    // looked at. With 353 bytes the last one is i = 9.
    for (unsigned i = 0; i < n && 64 + 32 * i <= bytes.size(); ++i) {
        const unsigned char* d = bytes.data() + 32 + 32 * i;
        if (!out.empty()) out += ", ";
        // A column name fills up to 11 bytes and need not end in a zero byte, hence strnlen. The
        // type letter follows at 11, the width at 16 and the decimals at 17.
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
    // Field entries are four bytes apart, with the type at 15 + 4 * i and the size one byte later.
    // Stopping at 28 keeps the last pair at 123 and 124, inside the 128 bytes read.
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

// Declared ahead for Dump, which comes before the definition.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// ---- dump ----

std::string Printable(const unsigned char* bytes, std::size_t size) {
    return EscapedText(bytes, size, "\"\\");
}

// Reads the whole file first, so each field can be checked against the real size before it is
// decoded. Returns 0 only when all the counted records were there.
int Dump(const std::string& path, std::FILE* out) {
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, error)) {
        Complain("cannot read " + path, error);
        return kExitFailure;
    }
    // Copied to unsigned bytes because a plain char may be signed: a byte such as 0xFF would turn
    // negative and spoil the shifts and ors below.
    const std::vector<unsigned char> file(bytes.begin(), bytes.end());
    if (file.size() < 128 || file[0] != 'Q' || file[1] != 'V' || file[2] != 2) {
        Complain("cannot dump " + path,
                 "not a data file (it needs a 128-byte header starting \"QV\", version 2)");
        return kExitFailure;
    }
    // Two-byte numbers are stored low byte first. The record length is only printed; the walk over
    // the records advances by the field sizes instead.
    const unsigned recordLength = file[8] | file[9] << 8;
    const unsigned records = file[10] | file[11] << 8;
    const unsigned count = file[12];
    std::fprintf(out, "%s: version %u, %u records, record length %u, %u fields\n", path.c_str(),
                 file[2], records, recordLength, count);
    // Entry 28, counted from 0, would have its size byte at 16 + 4 * 28 = 128, the first byte
    // after the header. The header line is already printed at this point, so the reader still sees
    // the count that was refused.
    if (count > 28) {
        Complain("cannot dump " + path, std::to_string(count) + " fields do not fit the header");
        return 1;
    }
    std::vector<std::pair<unsigned, unsigned>> fields;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = file[15 + 4 * i];
        unsigned size = file[16 + 4 * i];
        // Integers and numbers are decoded as 2 and 8 bytes whatever size the header gives, so the
        // size used for the bounds check has to agree with that.
        if (type == FQV_FIELD_INTEGER) size = 2;
        if (type == FQV_FIELD_NUMBER) size = 8;
        const char* kind = type == 1 ? "int" : type == 2 ? "num" : type == 4 ? "text" : "unknown";
        std::fprintf(out, "  field %u: type %u (%s), %u bytes\n", i + 1, type, kind, size);
        fields.push_back({type, size});
    }
    // Records start right after the 128-byte header and follow each other with no separator.
    std::size_t at = 128;
    for (unsigned r = 0; r < records; ++r) {
        std::string line;
        for (const auto& [type, size] : fields) {
            // Must come before p is used, as the decoding below trusts that size bytes are there.
            // An 8-byte field at 150 in a file of 155 bytes is reported as 3 bytes short, after
            // the fields of that record already decoded.
            if (at + size > file.size()) {
                std::fprintf(out, "  #%u: %s (the file ends here, %zu bytes short)\n", r + 1,
                             line.c_str(), at + size - file.size());
                return 1;
            }
            const unsigned char* p = file.data() + at;
            char text[64];
            if (!line.empty()) line += " | ";
            if (type == FQV_FIELD_INTEGER) {
                // Unsigned, low byte first: the bytes 0x2A 0x00 print as 42, and 0xFF 0xFF as
                // 65535.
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
                // Fields of an unknown type land here too and are shown as escaped raw bytes of
                // the size the header gives.
                line += "\"" + Printable(p, size) + "\"";
            }
            at += size;
        }
        std::fprintf(out, "  #%u: %s\n", r + 1, line.c_str());
    }
    // Bytes left over are mentioned but do not make the dump fail.
    if (at < file.size())
        std::fprintf(out, "  (%zu bytes after the counted records)\n", file.size() - at);
    return 0;
}

// ---- commands ----

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    // On failure, error holds the system's sentence for the cause. The contents of bytes count
    // only when the result is true, since a read that breaks off leaves the part read so far.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Opening a directory for reading can succeed and fail only at the first read, so it is
    // refused here with the fitting sentence.
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    const int saved = errno;
    std::fclose(f);
    if (failed) error = std::strerror(saved);
    return !failed;
}

// One set of options serves all six conversions. Each subcommand binds only those it offers, and
// the others keep the defaults given here.
struct Options {
    std::string from, to, layout, namesFrom;
    int terminator = 0;
    bool header = false;   // from-asc: the first line names the columns
    bool lenient = false;  // from-asc: skip lines of another field count
    bool strict = false;   // from-asc: values that do not fit are errors
};

// The tool's copy of the checked CSV, removed on Ctrl-C (the library removes
// the destination it was writing: RemoveTemporaryFiles).
char gPartial[4096];
// Formatted by Run before the handlers are installed, because formatting text inside a signal
// handler is not allowed.
char gInterruptNote[4200];

// An empty gPartial means there is no copy to remove. The names are plain arrays because a
// std::string could be caught half changed. _exit leaves without flushing stdio or running exit
// handlers, whose state the signal may have interrupted.
extern "C" void OnConvertInterrupt(int) {
    if (gPartial[0] != '\0') unlink(gPartial);
    dirir::RemoveTemporaryFiles();
    const ssize_t ignored = write(STDERR_FILENO, gInterruptNote, strlen(gInterruptNote));
    (void)ignored;
    _exit(kExitFailure);
}

// Ctrl-C held back while a partial file's name is set, so the handler never
// sees a file without its name or half a name.
class HoldInterrupts {
public:
    // Keeps the earlier mask so that the destructor can restore it instead of simply unblocking
    // both signals, which lets holds be nested. A signal that arrives meanwhile stays pending and
    // is delivered at the restore.
    HoldInterrupts() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~HoldInterrupts() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// Called once the copy is removed, so that a later interrupt does not unlink a path this run no
// longer owns.
void ForgetPartials() {
    HoldInterrupts hold;
    gPartial[0] = '\0';
}

// Creates a file from the mkstemp pattern `name` and remembers it in the
// same breath; -1 with errno on failure.
int MakeTemporary(std::string& name) {
    // The hold has to span both mkstemp and the copy into gPartial; a signal between the two would
    // leave a file behind that the handler does not know. mkstemp writes the real name over the
    // X's in name, so the caller has it too.
    HoldInterrupts hold;
    const int fd = mkstemp(name.data());
    if (fd >= 0) std::snprintf(gPartial, sizeof gPartial, "%s", name.c_str());
    return fd;
}

// The library writes the destination beside itself and puts it in place only
// when whole: its folder must take new files.
bool FolderTakesFiles(const std::string& path, std::string& error) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as stock.dbf has no parent path and means the current folder.
    if (folder.empty()) folder = ".";
    // A folder that does not exist fails here as well, and errno then says so.
    if (access(folder.c_str(), W_OK) == 0) return true;
    error = std::strerror(errno);
    return false;
}

// Returns the path of the new file, which the caller must unlink, or an empty string with error
// set. When the write fails, the file is removed here.
std::string TemporaryCopy(const std::string& bytes, std::string& error) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string name = (folder / "dirir-csv-XXXXXX").string();
    const int fd = MakeTemporary(name);
    if (fd < 0) {
        error = std::strerror(errno);
        return "";
    }
    // A write that takes fewer bytes than asked counts as a failure: a shortened copy would
    // convert without complaint but lack its last records.
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        error = "the temporary copy could not be written";
        unlink(name.c_str());
        return "";
    }
    return name;
}

// The lines of an ASCII file, with their numbers, up to the end mark 0x1A.
std::vector<std::pair<int, std::string>> Lines(const std::string& bytes) {
    std::vector<std::pair<int, std::string>> lines;
    std::size_t at = 0;
    int number = 0;
    // Without an end mark find returns npos, the largest value, and min then picks the size of the
    // input.
    const std::size_t end = std::min(bytes.find('\x1A'), bytes.size());
    while (at < end) {
        std::size_t stop = bytes.find_first_of("\r\n", at);
        // The last line may have no line end, and a line end found after the end mark does not
        // count; both cases stop at end.
        if (stop == std::string::npos || stop > end) stop = end;
        // Empty lines are kept and numbered, so the numbers in messages match those in the source
        // file. A line end at the very end of the input adds no extra empty line.
        lines.push_back({++number, bytes.substr(at, stop - at)});
        at = stop;
        if (at < end && bytes[at] == '\r') ++at;
        // Takes the LF of a CR LF pair, or an LF that ends the line by itself. In "a\r\nb" the
        // first line stops at 1, CR moves to 2 and LF to 3, where b starts; in "a\n\nb" each LF
        // ends a line of its own.
        if (at < end && bytes[at] == '\n' && (at == 0 || bytes[at - 1] == '\r' || stop == at)) ++at;
    }
    return lines;
}

// What did not fit the layout: how often and where first.
struct Misfit {
    const char* what;
    int count = 0;
    int firstLine = 0;
    int firstField = 0;
    void Note(int line, int field) {
        if (count++ == 0) firstLine = line, firstField = field;
    }
    std::string Text() const {
        return std::to_string(count) + " " + what + " (first on line " + std::to_string(firstLine) +
               ", field " + std::to_string(firstField) + ")";
    }
};

// Filled by CheckAscii and read by Run: the copy is what the library converts, the four misfits
// decide about --strict and the warnings, and the counts go into the closing summary.
struct AsciiCheck {
    std::string copy;  // the data lines to convert
    std::vector<std::string> names;
    int records = 0, skipped = 0, firstSkipped = 0;
    Misfit range{"integer(s) outside 0..65535, stored as their low 16 bits"};
    Misfit notInteger{"integer field(s) that are not whole numbers"};
    Misfit notNumber{"number field(s) that are not numbers"};
    Misfit cut{"text(s) longer than their field, cut to its width"};
};

// Reads the ASCII source against the layout; false with a usage-free failure
// sentence when the conversion must stop.
bool CheckAscii(const std::string& bytes, const FieldLayout& layout, const Options& o,
                AsciiCheck& c, std::string& failure) {
    // Misfits do not stop the check, they are only counted in c. A line that cannot be split does,
    // and so does a wrong field count without --lenient.
    std::vector<CsvField> fields;
    std::string error;
    bool first = true;
    for (const auto& [number, line] : Lines(bytes)) {
        // The header is taken from the very first line, even a blank one, and is not added to the
        // copy, so the library does not convert it as a record.
        if (first && o.header) {
            first = false;
            if (!SplitCsvLine(line, fields, error)) {
                failure = "line " + std::to_string(number) + " (the header): " + error;
                return false;
            }
            for (const CsvField& f : fields) c.names.push_back(f.text);
            continue;
        }
        first = false;
        // Dropped from the copy before the field count is compared, so a blank line neither fails
        // the conversion nor counts as skipped.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank line
        if (!SplitCsvLine(line, fields, error)) {
            failure = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        if (fields.size() != layout.count) {
            if (!o.lenient) {
                failure = "line " + std::to_string(number) + " has " +
                          std::to_string(fields.size()) + " field(s), the layout " +
                          std::to_string(layout.count) + " (--lenient skips such lines)";
                return false;
            }
            // The line stays out of the copy, and the number of the first such line is kept for
            // the summary.
            if (c.skipped++ == 0) c.firstSkipped = number;
            continue;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldLayoutEntry& e = layout.entries[i];
            const std::string& raw = fields[i].text;
            // Blanks around a number are no misfit; a text keeps them.
            const auto first = raw.find_first_not_of(" \t");
            // "  42 " has its first non-blank at 2 and its last at 3, so substr(2, 2) gives "42".
            // A field of blanks only stays as it is and is then counted as a misfit if a number
            // was expected.
            const std::string text =
                e.type == FQV_FIELD_TEXT || first == std::string::npos
                    ? raw
                    : raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
            const int field = static_cast<int>(i) + 1;
            if (e.type == FQV_FIELD_INTEGER) {
                char* end = nullptr;
                // strtoll sets errno on overflow but does not clear it on success, so an old value
                // would make a good number look bad.
                errno = 0;
                const long long v = std::strtoll(text.c_str(), &end, 10);
                // The whole text must be used up: "12.5" stops at the point, and an empty field
                // has no digits at all. Both count as not whole, as does a value too large for
                // long long. 70000 is whole but out of range, and its low 16 bits are 70000 -
                // 65536 = 4464.
                const bool whole = end != text.c_str() && *end == '\0' && errno == 0;
                if (!whole)
                    c.notInteger.Note(number, field);
                else if (v < 0 || v > 65535)
                    c.range.Note(number, field);
            } else if (e.type == FQV_FIELD_NUMBER) {
                char* end = nullptr;
                std::strtod(text.c_str(), &end);
                // As with integers, no text may be left over: "1e3" passes, "1.5kg" stops at the
                // k.
                if (end == text.c_str() || *end != '\0') c.notNumber.Note(number, field);
            } else if (e.type == FQV_FIELD_TEXT && text.size() > e.width) {
                // Both sides count bytes, so an accented letter in UTF-8 takes two of the width.
                c.cut.Note(number, field);
            }
        }
        ++c.records;
        // The line goes in as it was read, quotes included, so the library does its own splitting.
        // What changes is the line end, now CR LF throughout, and the absence of header, blank and
        // skipped lines.
        c.copy += line + "\r\n";
    }
    return true;
}

// Declared ahead because Run ends by calling it.
int Report(int rc, const std::string& command, const std::string& from, const std::string& to);

// Checks come before the library call, so a refusal leaves the destination as it was: layout,
// source, same file, column names, ASCII contents, then the destination folder.
int Run(const std::string& command, const Options& o) {
    // From here on Ctrl-C removes whatever this conversion has begun to write.
    std::snprintf(gInterruptNote, sizeof gInterruptNote,
                  "\ndirir: interrupted: %s was not written\n", o.to.c_str());
    // Installed only after the note above is complete, as the handler prints whatever the note
    // holds.
    signal(SIGINT, OnConvertInterrupt);
    signal(SIGTERM, OnConvertInterrupt);
    std::string error;
    const bool dbfColumns = command == "to-dbf";
    std::optional<FieldLayout> layout = ParseLayout(o.layout, dbfColumns, error);
    // A bad layout is a mistake on the command line, so it is thrown as a usage error and not
    // reported as a failed conversion.
    if (!layout) throw UsageError("-l " + o.layout + ": " + error);
    // A count of 0 stands for no layout given, here and in the rest of the function.
    if (!o.namesFrom.empty() && layout->count == 0) {
        // Columns by the data file's fields, named from the CSV header.
        const std::string fields = DataFields(o.from);
        if (!fields.empty()) layout = ParseLayout(fields, true, error);
        // A field list that does not parse, for example because of an unknown type, leaves the
        // optional empty. A zeroed layout brings back the count of 0, so the code below can still
        // dereference it.
        if (!layout) layout.emplace(), std::memset(&*layout, 0, sizeof *layout);
    }
    std::string source;
    // Read for each command, though only from-asc uses the bytes. For the others it is a test that
    // gives the exact system error in place of the library's broader code.
    if (!ReadWholeFile(o.from, source, error)) {
        Complain("cannot read " + o.from, error);
        return kExitFailure;
    }
    std::error_code ec;
    // Compares the files behind the paths, so a link or another spelling of the same path is
    // caught. With ec passed, a destination that does not exist yet gives false and no exception.
    if (std::filesystem::equivalent(o.from, o.to, ec)) {
        Complain("cannot convert " + o.from, "the destination is the source file itself");
        return kExitFailure;
    }
    if (!o.namesFrom.empty()) {
        std::string csv;
        if (!ReadWholeFile(o.namesFrom, csv, error)) {
            Complain("cannot read " + o.namesFrom, error);
            return kExitFailure;
        }
        const auto lines = Lines(csv);
        std::vector<CsvField> names;
        // The empty test must come first, as lines[0] exists only if there is a line.
        if (lines.empty() || !SplitCsvLine(lines[0].second, names, error)) {
            Complain("cannot read the header line of " + o.namesFrom,
                     lines.empty() ? "the file is empty" : error);
            return kExitFailure;
        }
        // With a count of 0 there is nothing to compare the header with, and the loop below then
        // names no column.
        if (layout->count != 0 && names.size() != layout->count) {
            Complain("cannot name the columns from " + o.namesFrom,
                     "its header has " + std::to_string(names.size()) + " name(s), the layout " +
                         std::to_string(layout->count));
            return kExitFailure;
        }
        std::string shown;
        for (std::size_t i = 0; i < names.size() && i < layout->count; ++i) {
            FieldLayoutEntry& e = layout->entries[i];
            // A name given in the layout wins; the header only fills the gaps. With -l ID=int,num
            // and the header code,price, the first column stays ID and the second gets the name
            // made from price.
            if (e.name[0] == '\0') {
                const std::string name = DbfColumnName(names[i].text);
                std::memcpy(e.name, name.data(), name.size());
            }
            shown += (shown.empty() ? "" : ", ") + std::string(e.name, strnlen(e.name, 11));
        }
        std::printf("columns named from %s: %s\n", o.namesFrom.c_str(), shown.c_str());
    }

    AsciiCheck check;
    std::string copy;
    // This is the only command whose source is checked and filtered; the others hand the user's
    // file to the library directly.
    if (command == "from-asc") {
        std::string failure;
        if (!CheckAscii(source, *layout, o, check, failure)) {
            Complain("cannot convert " + o.from, failure);
            return kExitFailure;
        }
        if (!check.names.empty()) {
            std::string shown;
            for (const std::string& n : check.names) shown += (shown.empty() ? "" : ", ") + n;
            std::printf("header: %s\n", shown.c_str());
        }
        const Misfit* misfits[] = {&check.range, &check.notInteger, &check.notNumber, &check.cut};
        int misfitCount = 0;
        for (const Misfit* m : misfits)
            if (m->count) {
                ++misfitCount;
                // Each kind of misfit is listed before the refusal below, so the user can mend
                // them all in one go.
                if (o.strict) Complain("value does not fit the layout", m->Text());
            }
        if (o.strict && misfitCount) {
            Complain("cannot convert " + o.from, "--strict refuses values that do not fit");
            return kExitFailure;
        }
        copy = TemporaryCopy(check.copy, error);
        // The copy has a name even when it holds no records, so an empty string can only mean
        // failure. From here on, an empty copy means that the source itself is converted.
        if (copy.empty()) {
            Complain("cannot convert " + o.from, error);
            return kExitFailure;
        }
    }
    if (!FolderTakesFiles(o.to, error)) {
        // The from-asc copy already exists at this point, and this early return has to remove it.
        if (!copy.empty()) unlink(copy.c_str());
        Complain("cannot write " + o.to, error);
        return kExitFailure;
    }

    // Only the library sees the path of the copy; Report is given o.from, so messages name the
    // file the user typed.
    const char* from = copy.empty() ? o.from.c_str() : copy.c_str();
    const char* to = o.to.c_str();
    int rc = 0;
    if (command == "to-asc") {
        rc = FQVBasicConvToAsc(from, to, o.terminator);
    } else if (command == "from-asc") {
        rc = FQVBasicConvFromAsc(from, to, &*layout);
    } else if (command == "to-dbf") {
        // Null asks the library for its default columns, CAMPO1 and so on; a layout without fields
        // is not passed on.
        rc = FQVBasicConvToDBF(from, to, layout->count ? &*layout : nullptr);
    } else if (command == "from-dbf") {
        rc = FQVBasicConvFromDBF(from, to, layout->count ? &*layout : nullptr);
    } else if (command == "to-text") {
        rc = FQVBasicConvToText(from, to, o.terminator);
    } else if (command == "from-text") {
        rc = FQVBasicConvFromText(from, to, &*layout);
    }
    Trace("FQVBasicConv " + command, rc);
    // Removed first and forgotten second: an interrupt in between finds the name still set and at
    // worst tries to unlink a file already gone.
    if (!copy.empty()) unlink(copy.c_str());
    ForgetPartials();
    // The conversion is over, so an interrupt from here on must no longer claim that the
    // destination was not written.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const int result = Report(rc, command, o.from, o.to);
    // The library reports no counts here, so the summary uses those CheckAscii took while it built
    // the copy.
    if (result == kExitOk && command == "from-asc") {
        std::printf("%d record(s)", check.records);
        if (check.skipped)
            std::printf("; %d line(s) of another field count skipped (first: line %d)",
                        check.skipped, check.firstSkipped);
        std::printf("\n");
        for (const Misfit* m : {&check.range, &check.notInteger, &check.notNumber, &check.cut})
            if (m->count) std::printf("warning: %s\n", m->Text().c_str());
        if (!o.header && ((check.notInteger.count && check.notInteger.firstLine == 1) ||
                          (check.notNumber.count && check.notNumber.firstLine == 1)))
            std::printf("line 1 looks like column names: pass -H to read it as the header\n");
    }
    return result;
}

// Turns the library's code into the exit code. Success goes to stdout, the reason and hints for a
// failure to stderr, and the raw code is added only in verbose mode.
int Report(int rc, const std::string& command, const std::string& from, const std::string& to) {
    if (rc == 0) {
        std::printf("converted %s to %s\n", from.c_str(), to.c_str());
        return kExitOk;
    }
    std::string reason = Explain(rc, command);
    if (Verbose()) reason += " (" + std::to_string(rc) + ")";
    Complain("cannot convert " + from + " to " + to, reason);
    // What the source holds, to write a layout that fits.
    if (command == "from-dbf" && (rc == FQV_CONV_ERR_FILE || rc == FQV_CONV_ERR_LAYOUT)) {
        // An empty string means the header could not be read, and the hint is then left out.
        const std::string columns = DbfColumns(from);
        if (!columns.empty()) std::fprintf(stderr, "  the table's columns: %s\n", columns.c_str());
    } else if (command == "to-dbf" && rc == FQV_CONV_ERR_LAYOUT) {
        const std::string fields = DataFields(from);
        if (!fields.empty()) std::fprintf(stderr, "  the data file's fields: %s\n", fields.c_str());
    }
    return kExitFailure;
}

CommandRegistration registration([](CLI::App& app) {
    CLI::App& convert =
        Subcommand(app, "convert", "terminal data files to and from ASCII, DBF and text");
    // One row describes one subcommand, so the loop below can build all six alike; the few options
    // that belong to a single command are added there by name.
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
        {"to-text", "data file to fixed-width text", "DATA", "TEXT", 0, true,
         "dirir convert to-text stock.dat stock.txt -t 2"},
        {"from-text", "fixed-width text to a data file of text fields", "TEXT", "DATA", 2, false,
         "dirir convert from-text stock.txt stock.dat -l text:6,text:12,text:20"},
    };
    for (const Command& s : commands) {
        // The option parser writes into these fields when it parses, after this function has
        // returned. The callback's copy of the pointer keeps them alive until then.
        auto o = std::make_shared<Options>();
        CLI::App* cmd = convert.add_subcommand(s.name, s.help);
        cmd->add_option(s.fromName, o->from, "source file")->required();
        cmd->add_option(s.toName, o->to,
                        "destination file (replaced only when the conversion "
                        "succeeds)")
            ->required();
        // Held as a string so that the comparisons below compare text and not pointers.
        const std::string name = s.name;
        if (s.layout) {
            const char* help =
                name == "to-dbf"
                    ? "DBF columns, one per data field: [NAME=]int[:W] | num[:W.D] | text:W "
                      "(default CAMPO1.., N 5.0, N 12.2, C size)"
                    : "fields: int | num | text:SIZE, comma-separated (from-dbf: default from "
                      "the columns)";
            auto* opt = cmd->add_option("-l,--layout", o->layout, help);
            if (s.layout == 2) opt->required();
        }
        // These three are read only on the from-asc path of Run, so the other commands do not
        // offer them.
        if (name == "from-asc") {
            cmd->add_flag("-H,--header", o->header,
                          "the first line holds column names: read them, not a record");
            cmd->add_flag("--lenient", o->lenient,
                          "skip lines whose field count differs from the layout (else stop)");
            cmd->add_flag("--strict", o->strict,
                          "refuse values that do not fit the layout (else count and warn)");
        }
        if (name == "to-dbf")
            cmd->add_option("--names-from", o->namesFrom,
                            "a CSV whose header line names the columns (cut to 10 characters)");
        if (s.terminator)
            cmd->add_option("-t,--terminator", o->terminator,
                            "record end: 0 CR LF, 1 CR, 2 LF, 3 none")
                ->check(CLI::Range(0, 3));
        Describe(*cmd, s.example);
        // Ends the process with the result of the conversion, so parsing does not resume. A
        // UsageError thrown by Run passes through here before exit is reached.
        cmd->callback([name, o] { std::exit(Run(name, *o)); });
    }
    // Shared for the same reason as the options above: it is filled and read after this function
    // returns.
    auto path = std::make_shared<std::string>();
    CLI::App* dump =
        convert.add_subcommand("dump", "print a data file's header, fields and records");
    dump->add_option("DATA", *path, "data file")->required();
    Describe(*dump, "dirir convert dump stock.dat");
    dump->callback([path] { std::exit(Dump(*path, stdout)); });
});

// ---- demo ----

std::string Slurp(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A line feed is shown as \n followed by a real line break and four blanks, which lines up with
// the indent the demo prints. The quote is passed through by itself because Printable names it to
// EscapedText.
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

// Returns true on success, so callers add !Step(...) to their count of failures.
bool Step(const char* what, int rc) {
    std::printf("%-44s -> %d%s%s\n", what, rc, rc ? ": " : "", rc ? Explain(rc, "").c_str() : "");
    return rc == 0;
}

// Writes one data file and takes it to DBF, ASCII and text and back again, dumping each result. A
// failed step is counted and the later ones still run, so one run shows them all.
int RunDemo() {
    char pattern[] = "/tmp/dirir-demo-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    const std::string dir = pattern;
    auto path = [&](const char* name) { return dir + "/" + name; };
    // A name must be exactly 10 bytes, blanks included, since it is appended unchanged to a field
    // declared as 10 wide.
    struct Row {
        unsigned id;
        double price;
        const char* name;
    } rows[] = {
        {7, 1.5, "apples    "}, {65535, -2.25, "pears     "}, {42, 1234567.891, "plums     "}};
    // a data file of (int, num, text:10) written by hand
    std::string data(128, '\0');
    data[0] = 'Q', data[1] = 'V', data[2] = 2, data[7] = 1;
    // The record length is 2 + 8 + 10 = 20, followed by 3 records and 3 fields. The high bytes of
    // these numbers stay 0 from the fill above.
    data[8] = 20, data[10] = 3, data[12] = 3;
    // Type and size pairs at 15, 19 and 23: integer of 2 bytes, number of 8, text of 10.
    data[15] = 1, data[16] = 2, data[19] = 2, data[20] = 8, data[23] = 4, data[24] = 10;
    for (const Row& r : rows) {
        unsigned char number[8];
        FQVBasicConvFromDouble(r.price, number);
        // Low byte first, as Dump reads it: 42 becomes 0x2A 0x00.
        data += static_cast<char>(r.id & 0xFF);
        data += static_cast<char>(r.id >> 8);
        data.append(reinterpret_cast<char*>(number), 8);
        data += r.name;
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Dump opens it.
    std::ofstream(path("stock.dat"), std::ios::binary) << data;
    std::printf("folder %s\n", dir.c_str());
    int failures = Dump(path("stock.dat"), stdout) != 0;

    const std::string dat = path("stock.dat"), dbf = path("stock.dbf"), asc = path("stock.csv"),
                      txt = path("stock.txt");
    FieldLayout columns;
    std::memset(&columns, 0, sizeof columns);
    std::string error;
    columns = *ParseLayout("ID=int,PRICE=num:12.3,NAME=text:10", true, error);
    const FieldLayout asciiLayout = *ParseLayout("int,num,text:10", false, error);
    // from-text makes text fields only, so the integer and the number come back as texts of 6 and
    // 12 bytes and the last dump shows them in quotes.
    const FieldLayout textLayout = *ParseLayout("text:6,text:12,text:10", false, error);

    failures += !Step("FQVBasicConvToDBF (ID N 5.0, PRICE N 12.3, NAME C 10)",
                      FQVBasicConvToDBF(dat.c_str(), dbf.c_str(), &columns));
    const std::string table = Slurp(dbf);
    // The casts matter where char is signed: a header of 129 bytes has the low byte 0x81, which
    // would otherwise count as -127.
    const std::size_t headerLength =
        table.size() >= 12
            ? (static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8)
            : 0;
    // substr throws when its start lies beyond the end, so a table shorter than its header is
    // shown as empty.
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
    // With an error code passed, a folder that cannot be removed neither throws nor changes the
    // result of the demo.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // The number of failures is folded to 1, so the result only says whether something failed.
    return failures ? 1 : 0;
}

DemoRegistration demo(20, "data-file conversion", RunDemo);

}  // namespace
}  // namespace dirir::tool
