// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "store_postgres_arrays.h"

#include <stdexcept>

namespace dirir::collect {
namespace {

// Element type oids of the built-in types (stable across server versions).
uint32_t ElementOid(ColumnType type) {
    // Param writes this oid into the array's header and the server checks it against the type the
    // parameter is cast to, so a case here has to agree with the same case in ArrayType: Int is 20
    // (int8) here and int8[] there.
    switch (type) {
        case ColumnType::Text:
            return 25;  // text
        case ColumnType::Blob:
            return 17;  // bytea
        case ColumnType::Int:
            return 20;  // int8
        case ColumnType::Time:
            return 1184;  // timestamptz
        case ColumnType::Id:
            break;
    }
    throw std::logic_error("no array of row ids");
}

const char* ArrayType(ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return "text[]";
        case ColumnType::Blob:
            return "bytea[]";
        case ColumnType::Int:
            return "int8[]";
        case ColumnType::Time:
            return "timestamptz[]";
        case ColumnType::Id:
            break;
    }
    throw std::logic_error("no array of row ids");
}

// Most significant byte first, the network order of PostgreSQL's binary formats, whatever the
// host's own order is: 258 becomes the bytes 00 00 01 02.
void Put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}
void Put64(std::string& out, uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Microseconds from 2000-01-01 UTC, PostgreSQL's epoch, to 1970's.
constexpr int64_t kPgEpochMillis = 946684800000;

// The columns of one table, filled row by row in the schema's insert order.
class TableArrays {
  public:
    // The arrays follow the order of InsertColumns, not that of shape.columns. UnnestInsert walks
    // the same two loops, so the nth array here belongs to the nth column and parameter of the
    // table's INSERT.
    explicit TableArrays(const std::string& table) {
        const Table& shape = SchemaTable(table);
        for (const std::string& name : shape.InsertColumns())
            for (const Column& column : shape.columns)
                if (column.name == name) arrays_.emplace_back(column.type);
    }
    // Takes the first three positions of a row, so it has to be called first, and the insert order
    // has to begin with collector, line and seq.
    TableArrays& Key(const RowKey& key) {
        Next().Add(key.collector);
        Next().Add(key.line);
        Next().Add(key.seq);
        return *this;
    }
    // Next picks the column by position alone and nothing compares the value's kind with the
    // column's type, so a row's calls have to follow the insert order exactly.
    TableArrays& Text(const std::string& text) { return Next().Add(text), *this; }
    TableArrays& Bytes(const std::string& bytes) { return Next().Add(bytes), *this; }
    TableArrays& Int(int64_t value) { return Next().Add(value), *this; }
    TableArrays& Time(Millis at) { return Next().AddTime(at), *this; }
    TableArrays& Null() { return Next().AddNull(), *this; }
    // Ends a row: every column must have had its value.
    void End() {
        // Keeps the arrays equally long. unnest pads a shorter array with NULLs instead of
        // failing, so a missing value has to be caught here.
        if (column_ != arrays_.size()) throw std::logic_error("a row misses columns of its table");
        column_ = 0;
    }
    std::vector<PgParam> Params() const {
        std::vector<PgParam> params;
        for (const PgArray& array : arrays_) params.push_back(array.Param());
        return params;
    }

  private:
    PgArray& Next() {
        if (column_ >= arrays_.size())
            throw std::logic_error("a row has more columns than its table");
        return arrays_[column_++];
    }
    std::vector<PgArray> arrays_;
    size_t column_ = 0;
};

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "\n") + item;
    return text;
}

}  // namespace

// Takes one sequence at a time: the lead byte gives its length and first bits, each continuation
// byte adds six bits, and a code that passes has its bytes copied unchanged. E2 82 AC gives 2,
// then 130, then 8364 (0x20AC).
std::string PgText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t length = 0;
        // min is the smallest code that needs the sequence's length, which rules out overlong
        // forms: C0 80 decodes to 0, below 0x80. A NUL or a stray continuation byte matches no
        // branch and keeps length 0.
        uint32_t min = 0, code = 0;
        if (c >= 0x01 && c < 0x80)
            length = 1, code = c;
        else if ((c & 0xE0) == 0xC0)
            length = 2, code = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, code = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, code = c & 0x07, min = 0x10000;
        // The length is tested before the loop reads ahead, so a sequence cut off at the end of
        // the text is bad rather than read past.
        bool good = length > 0 && i + length <= n;
        for (size_t k = 1; good && k < length; ++k) {
            good = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // UTF-8 has no surrogates (D800 to DFFF) and nothing above 10FFFF; PostgreSQL refuses
        // both.
        good = good && code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (good) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skips just the one bad byte, so good text right behind it survives: E2 41 becomes
            // U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

void PgArray::Add(const std::string& text) {
    // Cleaned before its size is taken, because a replaced byte grows from one to three and the
    // length prefix has to count the bytes really sent. Blob bytes pass unchanged.
    const std::string value = type_ == ColumnType::Text ? PgText(text) : text;
    Put32(elements_, static_cast<uint32_t>(value.size()));
    elements_ += value;
    ++count_;
}

void PgArray::Add(int64_t value) {
    Put32(elements_, 8);
    Put64(elements_, static_cast<uint64_t>(value));
    ++count_;
}

void PgArray::AddTime(Millis at) {
    // Milliseconds since 1970 become microseconds since 2000: 946684801500 gives 1500 ms, stored
    // as 1500000. Earlier times come out negative, which timestamptz allows.
    Add((at - kPgEpochMillis) * 1000);
}

void PgArray::AddNull() {
    // A length of -1 marks a NULL element and no bytes follow it. It still counts as an element,
    // so the column keeps its place in the row.
    Put32(elements_, 0xFFFFFFFFu);
    has_null_ = true;
    ++count_;
}

PgParam PgArray::Param() const {
    // ndim, has-null flag, element oid, then the one dimension: size and lower
    // bound. An empty array has no dimension.
    std::string bytes;
    // The header is five 32-bit words, 20 bytes. One Int element adds 4 bytes of length and 8 of
    // value, 32 in all; an empty array stops after three words, at 12.
    bytes.reserve(20 + elements_.size());
    Put32(bytes, count_ == 0 ? 0 : 1);
    Put32(bytes, has_null_ ? 1 : 0);
    Put32(bytes, ElementOid(type_));
    if (count_ == 0) return PgParam::Bytes(std::move(bytes));
    Put32(bytes, static_cast<uint32_t>(count_));
    Put32(bytes, 1);
    bytes += elements_;
    return PgParam::Bytes(std::move(bytes));
}

// INSERT INTO table (cols) SELECT * FROM unnest($first::type[], ...) ON
// CONFLICT on the row key DO NOTHING RETURNING 1; `first` moves past its parameters.
static std::string UnnestInsert(const std::string& table, int& first) {
    const Table& shape = SchemaTable(table);
    std::string columns, arrays;
    int n = 0;
    for (const std::string& name : shape.InsertColumns())
        for (const Column& column : shape.columns) {
            if (column.name != name) continue;
            columns += (n == 0 ? "" : ", ") + name;
            // The cast gives unnest its element type, since the statement is sent without
            // parameter types.
            arrays += (n == 0 ? "" : ", ") + ("$" + std::to_string(first + n)) +
                      "::" + ArrayType(column.type);
            ++n;
        }
    first += n;
    return "INSERT INTO " + table + " (" + columns + ") SELECT * FROM unnest(" + arrays +
           ") ON CONFLICT (collector, line, seq) DO NOTHING RETURNING 1";
}

std::string BatchInsertStatement() {
    std::string sql = "WITH ";
    int first = 1;
    for (const char* table : kBatchTables) {
        // first is still 1 for the first table only, so it doubles as the test for a separator.
        if (first > 1) sql += ",\n     ";
        const std::string insert = UnnestInsert(table, first);
        sql += std::string(table) + "_in AS (" + insert + ")";
    }
    // With the columns the row builders fill, messages take $1 to $7, events $8 to $14, files $15
    // to $28 and terminal_stats $29 to $40, leaving $41 for the collector. PostgreSQL runs the
    // INSERTs in WITH to the end even though the SELECT reads only messages_in. That one has rows
    // just for messages newly stored, and LIMIT 1 makes it a single notification.
    return sql + "\nSELECT pg_notify('dirir_messages', $" + std::to_string(first) +
           ") FROM (SELECT 1 FROM messages_in LIMIT 1) AS stored";
}

std::vector<PgParam> BatchParams(const Batch& batch, const std::string& collector) {
    std::vector<PgParam> params;
    // This order has to match kBatchTables, as the parameters are matched by number alone.
    for (std::vector<PgParam> part : {MessageArrays(batch.messages), EventArrays(batch.events),
                                      FileArrays(batch.files), StatsArrays(batch.stats)})
        for (PgParam& p : part) params.push_back(std::move(p));
    params.push_back(PgParam::Text(collector));
    return params;
}

std::vector<PgParam> MessageArrays(const std::vector<MessageRow>& rows) {
    TableArrays t("messages");
    for (const MessageRow& r : rows)
        t.Key(r.key).Int(r.terminal).Time(r.received_at).Bytes(r.body).Text(r.text).End();
    return t.Params();
}

std::vector<PgParam> EventArrays(const std::vector<EventRow>& rows) {
    TableArrays t("events");
    for (const EventRow& r : rows) {
        // Terminal 0 is stored as NULL, so an event can stand without a terminal.
        t.Key(r.key).Time(r.at);
        (r.terminal == 0 ? t.Null() : t.Int(r.terminal)).Text(r.kind).Text(r.detail).End();
    }
    return t.Params();
}

std::vector<PgParam> FileArrays(const std::vector<FileRow>& rows) {
    TableArrays t("files");
    for (const FileRow& r : rows)
        t.Key(r.key)
            .Int(r.terminal)
            .Text(r.direction)
            .Int(r.number)
            .Text(r.path)
            .Int(r.bytes)
            .Text(r.sha256)
            .Time(r.started_at)
            .Time(r.ended_at)
            .Int(r.result)
            .Text(r.result_text)
            .Text(Joined(r.converted))
            .End();
    return t.Params();
}

std::vector<PgParam> StatsArrays(const std::vector<TerminalStatsRow>& rows) {
    // The time comes before the terminal here, unlike in MessageArrays; swapping the two would put
    // a value of the wrong type into each column without any error from TableArrays.
    TableArrays t("terminal_stats");
    for (const TerminalStatsRow& r : rows)
        t.Key(r.key)
            .Time(r.at)
            .Int(r.terminal)
            .Int(r.polls)
            .Int(r.answers)
            .Int(r.timeouts)
            .Int(r.errors)
            .Int(r.retries)
            .Int(r.bytes_sent)
            .Int(r.bytes_received)
            .End();
    return t.Params();
}

}  // namespace dirir::collect
