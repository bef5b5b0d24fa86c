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

#include "cli/Interrupt.h"
#include "files/SafeFile.h"
#include "record/Record.h"

namespace cli {

class Failure;
class RecordSigner;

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
// until all are (and done() has run, under the same hold). When one cannot
// be, published says how many were already and the failure is
// failed(published, error)'s; throws it. Without failed, the failure is
// FileFailure(error).
void WriteTogether(const std::vector<OutputFile>& outputs, files::Existing existing,
                   const std::function<Failure(std::size_t published, const files::Error& error)>& failed = {},
                   const std::function<void()>& done = {});

// The name a stopped run's record takes beside name when name is taken:
// "cal.json" -> "cal.unfinished-20270105T001500.json", "-2", "-3" ... added
// for attempt 1, 2 ...; the name's folder kept, its stem shortened where the
// whole would be longer than a file name may be.
std::string StoppedName(const std::string& name, const std::string& stamp, unsigned attempt);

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
  const std::optional<std::string>& RecordName() const { return record_; }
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

  // --sign: the record is written with its signature (RECORD.sig), signed
  // by signer, which outlives this; so is a stopped run's.
  void SignWith(const RecordSigner& signer) { signer_ = &signer; }

  // Writes the table's bytes (when there is a table and it is not published
  // yet), the record's text (when --record was given) and its signature
  // (SignWith): all written and flushed to disk before any is published,
  // then the table, the record, the signature, a signal held until all are.
  // The standing record (StandOnSignal) is withdrawn with them. Throws
  // Failure; Problem::RecordNotWritten when the table was published but the
  // record could not be, SignatureNotWritten when the record was but not its
  // signature.
  void Write(std::span<const std::uint8_t> table, const std::string& record);

  // Publishes the table now, when the record must wait for what is measured
  // with it loaded (calibrate's as-left check); Write then writes the record
  // alone. Where a file stands under the table's name (--force), it stays
  // until Write: the table is only prepared then (TablePending), and
  // published with the record. Returns the file the table is to be loaded
  // from: its name, or the file prepared for it. Throws Failure.
  std::string PublishTable(std::span<const std::uint8_t> table);
  bool TablePending() const { return pendingTable_.has_value(); }

  // The record of a run that did not finish, text(run), with its signature
  // (SignWith): under the record's name where no file stands there (nor,
  // signed, its signature), else under a name of its own beside it
  // (StoppedName), which never replaces anything, --force or not: a former
  // record, its signature and the table it certifies stay as they were. A
  // table still pending (PublishTable) is written first by the same rule,
  // and run's table names where it went. Returns the names written (empty:
  // none, or standard output). Throws Failure as Write does.
  struct Unfinished {
    std::string record;
    std::string table;
  };
  Unfinished WriteUnfinished(record::Record run, const std::function<std::string(const record::Record&)>& text);

  // The record the run leaves when a signal ends it (cli/Interrupt.h): from
  // now until Write or StopStanding, the signal's handling writes
  // text(record, signal) by WriteUnfinished's rule and says where. A copy of
  // record is kept for it; each call replaces the former. Nothing for
  // standard output.
  using StoppedText = std::function<std::string(const record::Record& record, int signal)>;
  void StandOnSignal(record::Record record, StoppedText text);
  // Changes the standing record by change, with the signal held: the work
  // is change's alone (one point added), not the whole record's.
  void ChangeStanding(const std::function<void(record::Record&)>& change);
  void StopStanding();

 private:
  void LeaveStopped(int signal);

  std::optional<files::Prepared> pendingTable_;
  std::vector<std::uint8_t> pendingBytes_;
  std::optional<record::Record> standing_;
  StoppedText stoppedText_;
  std::optional<InterruptFinish> finish_;
  const RecordSigner* signer_ = nullptr;
  bool tablePublished_ = false;
  std::optional<std::string> record_;
  std::optional<std::string> table_;
  bool force_;
  std::FILE* out_;
};

}  // namespace cli
