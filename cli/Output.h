#pragma once

// The files a run writes, the table and the record, as one result. Every
// name is checked before anything is measured, so a name that cannot be
// written never costs a measurement; nothing is published before all of it
// is written in full; an existing file is replaced only with --force, even
// one that appears while the run measures. The checks and the writing are
// the file writer's (files/SafeFile.h).

#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/SafeFile.h"

namespace cli {

class Failure;

// The failure a file error is reported as, with the writer's reason.
Failure FileFailure(const files::Error& e);

// "--record out.json": an option and the file name it gave, for messages.
QString Named(const QString& option, const std::string& name);

// One file of a result: the option that named it, its name and its bytes.
struct OutputFile {
  QString option;
  std::string name;
  std::span<const std::uint8_t> bytes;
};

// Writes several files as one result: every one written in full and flushed
// to disk before any is published, then published in order, a signal held
// until all are. When one cannot be, published says how many were already
// and the failure is failed(published, error)'s; throws it.
// Without failed, the failure is FileFailure(error).
void WriteTogether(const std::vector<OutputFile>& outputs, files::Existing existing,
                   const std::function<Failure(std::size_t published, const files::Error& error)>& failed = {});

// The file the writer writes (or reads) for name, as an absolute path of
// bytes: links in its last component followed, its folder resolved as the
// system resolves it, so "x/link/../cal.bin" is the file really written.
std::string WrittenPath(const std::string& name);

class Outputs {
 public:
  // record: --record's bytes, StandardOutput for out; force: an existing
  // file may be replaced.
  Outputs(std::optional<std::string> record, bool force, std::FILE* out);

  // The record goes to standard output, which then holds nothing else.
  bool RecordOnOutput() const;
  // --record was given.
  bool HasRecord() const { return record_.has_value(); }
  bool TablePublished() const { return tablePublished_; }

  // A usage error (Problem::SameFile) when name, given by option, is the
  // file the record would be written to: the same name once links, "." and
  // ".." are resolved, or the same file (a hard link).
  void RefuseRecordOver(const QString& option, const std::string& name) const;

  // The table file the run writes, refused as above when it is the record's.
  void SetTable(const QString& option, const std::string& name);
  const std::optional<std::string>& table() const { return table_; }

  // Before anything is measured: each file can be written (its folder exists
  // and takes a new file, the name is no folder, FIFO, device or loop of
  // links and not too long) and, without force, does not exist yet. Throws
  // Failure.
  void Check() const;

  // Writes the table's bytes (when there is a table) and the record's text
  // (when --record was given): both written and flushed to disk before
  // either is published, then the table, then the record. Throws Failure;
  // Problem::RecordNotWritten when the table was published but the record
  // could not be.
  void Write(std::span<const std::uint8_t> table, const std::string& record);

  // Publishes the table now, when the record must wait for what is measured
  // with it loaded (calibrate's as-left check); Write then writes the record
  // alone. Throws Failure.
  void PublishTable(std::span<const std::uint8_t> table);

  // The record alone, of a run that did not finish: the table, published
  // or not, is left as it is. Throws Failure as Write does.
  void WriteRecordAlone(const std::string& record);

  // The record the run leaves when a signal ends it: for each interrupt
  // signal, its text (written and flushed, not published) is published by
  // the handler under the record's name, by the same rule as Write (an
  // existing file only with force). Each call replaces the former; nothing
  // for standard output. StopStanding withdraws it. Throws Failure.
  void StandOnSignal(const std::function<std::string(int signal)>& record);
  void StopStanding();

 private:
  std::vector<files::Prepared> standing_;
  bool tablePublished_ = false;
  std::optional<std::string> record_;
  std::optional<std::string> table_;
  bool force_;
  std::FILE* out_;
};

}  // namespace cli
