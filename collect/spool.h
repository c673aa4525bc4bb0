// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The local spool: a SQLite file beside the configuration that keeps, in
// order, the batches the store could not take, until they are replayed. It
// also remembers the highest sequence number handed out per collector and
// line, so a collector that starts while its store is away never reuses one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "sqlite_db.h"
#include "store.h"

namespace dirir::collect {

class Spool {
  public:
    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens or creates the file; refused while another collector has it open.
    bool Open(const std::string& path, std::string& error);
    const std::string& Path() const { return path_; }

    // Keeps a batch behind those already waiting; on disk (synced) when it returns.
    bool Append(const Batch& batch, std::string& error);
    // The oldest waiting batches as one, about `max_rows` rows (at least one
    // batch), and the last batch's number for Remove.
    bool Oldest(size_t max_rows, Batch& merged, int64_t& last, std::string& error);
    // Drops the waiting batches up to and including `last`.
    bool Remove(int64_t last, std::string& error);
    int64_t Rows() const { return rows_; }
    int64_t Batches() const { return batches_; }

    // Notes the highest sequence numbers of a batch the store took directly.
    bool Note(const Batch& batch, std::string& error);
    // The highest sequence number noted or spooled for (collector, line); false
    // when the spool has never seen that line.
    bool HighWater(const std::string& collector, const std::string& line, int64_t& seq);

  private:
    bool Fail(std::string& error, const std::string& what);
    bool NoteIn(const Batch& batch);  // inside an open transaction

    std::string path_;
    SqliteDb db_;
    int lock_fd_ = -1;
    int64_t rows_ = 0;
    int64_t batches_ = 0;
    // What the file says, kept in memory: Note only writes a line whose number grew.
    std::map<std::pair<std::string, std::string>, int64_t> high_water_;
};

}  // namespace dirir::collect
