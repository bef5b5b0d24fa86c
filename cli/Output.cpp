#include "cli/Output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Signing.h"
#include "files/Links.h"
#include "files/SafeFile.h"
#include "sign/Signatures.h"

namespace cli {

Failure FileFailure(const files::Error& e) {
  if (e.kind() == files::Error::Kind::Exists) return Failure(Problem::FileExists, {TextOf(e.name())});
  QString text = TextOf(e.what());
  if (!e.detail().empty()) text += QStringLiteral(": ") + QString::fromLocal8Bit(e.detail());
  return Failure(Problem::FileFailed, {text});
}

QString Named(const QString& option, const std::string& name) { return option + QLatin1Char(' ') + TextOf(name); }

namespace {

// WriteTogether, after first (when it holds a file prepared already), which
// is published first.
void WriteAfter(std::optional<files::Prepared>& first, const std::vector<OutputFile>& outputs, files::Existing existing,
                const std::function<Failure(std::size_t published, const files::Error& error)>& failed,
                const std::function<void()>& done) {
  std::size_t published = 0;
  try {
    std::vector<files::Prepared> prepared;
    prepared.reserve(outputs.size() + 1);
    if (first) prepared.push_back(std::move(*first));
    first.reset();
    for (const OutputFile& output : outputs) prepared.emplace_back(output.name, output.bytes);
    // A name taken while we worked shows before the first is replaced;
    // publishing still decides for certain.
    for (std::size_t i = 1; i < prepared.size(); ++i) files::CheckWritable(prepared[i].name(), existing);
    const InterruptsBlocked blocked;
    for (files::Prepared& file : prepared) {
      file.Publish(existing);
      ++published;
    }
    if (done) done();
  } catch (const files::Error& e) {
    throw failed ? failed(published, e) : FileFailure(e);
  }
}

}  // namespace

void WriteTogether(const std::vector<OutputFile>& outputs, files::Existing existing,
                   const std::function<Failure(std::size_t published, const files::Error& error)>& failed,
                   const std::function<void()>& done) {
  std::optional<files::Prepared> none;
  WriteAfter(none, outputs, existing, failed, done);
}

namespace {

// One file of a result alone, published with the signal held (and done()
// under the same hold). Where its folder takes no new file, the former file
// is written over in place (files::Replace), whole, the signal held.
void WriteAlone(const OutputFile& file, files::Existing existing, const std::function<void()>& done = {}) {
  std::optional<files::Prepared> prepared;
  try {
    prepared.emplace(file.name, file.bytes);
  } catch (const files::Error& e) {
    if (e.kind() != files::Error::Kind::Create || existing != files::Existing::Replace) throw;
    const InterruptsBlocked blocked;
    files::Replace(file.name, file.bytes, existing);
    if (done) done();
    return;
  }
  const InterruptsBlocked blocked;
  prepared->Publish(existing);
  if (done) done();
}

}  // namespace

std::string StoppedName(const std::string& name, const std::string& stamp, unsigned attempt) {
  const std::string folder = files::FolderPart(name);
  std::string base = name.substr(folder.size());
  // The extension stays last, so the file still opens as a record.
  const std::size_t dot = base.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  std::string extension = hasExtension ? base.substr(dot) : std::string();
  std::string stem = hasExtension ? base.substr(0, dot) : base;
  std::string mark = ".unfinished-" + stamp;
  if (attempt > 0) mark += "-" + std::to_string(attempt + 1);
  // Room for the signature's ".sig" too.
  constexpr std::size_t Longest = NAME_MAX - 4;
  if (extension.size() > Longest / 2) extension.clear();
  const std::size_t room = Longest - std::min(Longest, mark.size() + extension.size());
  if (stem.size() > room) stem.resize(room);
  return folder + stem + mark + extension;
}

std::string WrittenPath(const std::string& name) {
  namespace fs = std::filesystem;
  // The writer follows the links of the last component itself (files/Links.h)
  // and leaves the folder to the system, which takes "link/.." after the link.
  const files::ResolvedPath resolved = files::FollowLinks(name);
  const std::string path = resolved.error ? name : resolved.path;
  const std::string folder = files::FolderPart(path);
  const std::string base = path.substr(folder.size());
  char real[PATH_MAX];
  if (::realpath(folder.empty() ? "." : folder.c_str(), real) != nullptr) return (fs::path(real) / base).string();
  // No such folder (yet): as written, made absolute.
  fs::path absolute(path);
  if (absolute.is_relative()) {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!error) absolute = cwd / absolute;
  }
  return absolute.lexically_normal().string();
}

Outputs::Outputs(std::optional<std::string> record, bool force, std::FILE* out)
    : record_(std::move(record)), force_(force), out_(out) {}

bool Outputs::RecordOnOutput() const { return record_ && *record_ == StandardOutput; }

void Outputs::RefuseRecordOver(const QString& option, const std::string& name) const {
  if (!record_ || RecordOnOutput() || !files::SameFile(name, *record_)) return;
  throw Failure(Problem::SameFile, {Named(option, name), Named(QStringLiteral("--record"), *record_)});
}

void Outputs::SetTable(const QString& option, const std::string& name) {
  RefuseRecordOver(option, name);
  table_ = name;
}

void Outputs::Check() const {
  const files::Existing existing = force_ ? files::Existing::Replace : files::Existing::Keep;
  std::vector<std::string> names;
  if (table_) names.push_back(*table_);
  if (record_ && !RecordOnOutput()) names.push_back(*record_);
  try {
    for (const std::string& name : names) files::CheckWritable(name, existing);
    // Written together, each needs a new file beside it: alone, a file in a
    // folder that takes none could be overwritten in place instead.
    if (names.size() > 1) {
      for (const std::string& name : names) {
        const files::Prepared probe(name, {});
      }
    }
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
}

namespace {

// Whether something stands under name, as the writer would see it: a link
// is followed, a dangling one names a file still to be made.
bool Taken(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 || errno != ENOENT;
}

// "20270105T001500", for a stopped run's name of its own.
std::string Stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toStdString(); }

bool PrintAll(const std::string& text, std::FILE* out) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace

void Outputs::Write(std::span<const std::uint8_t> table, const std::string& record) {
  const files::Existing existing = force_ ? files::Existing::Replace : files::Existing::Keep;
  // Once the table is published, a record that fails says so.
  const auto withoutRecord = [this](const Failure& why) {
    return table_ ? Failure(Problem::RecordNotWritten, {TextOf(*table_), why.message()}) : why;
  };
  const bool recordFile = record_ && !RecordOnOutput();
  std::optional<sign::Signature> signature;
  std::optional<Failure> notSigned;
  std::string signatureName;
  if (recordFile && signer_ != nullptr && signer_->Signs()) {
    signatureName = sign::SignatureName(*record_);
    try {
      signature = signer_->Sign(record, *record_);
    } catch (const Failure& why) {
      notSigned = why;  // the record is still written, and the failure says what is missing
    }
  }

  // In this order: the record names the table and its hash, so it never
  // stands without the table it describes (a table without its record is
  // still a true calibration, and the error says so); the signature never
  // stands beside a record it was not made for.
  enum class Role { Table, Record, Signature };
  std::vector<OutputFile> batch;
  std::vector<Role> roles;
  const bool pending = pendingTable_.has_value();
  if (pending) {
    roles.push_back(Role::Table);  // prepared already, loaded for the as-left check
  } else if (table_ && !tablePublished_) {
    batch.push_back({QStringLiteral("--out"), *table_, table});
    roles.push_back(Role::Table);
  }
  if (recordFile) {
    batch.push_back({QStringLiteral("--record"), *record_, files::Bytes(record)});
    roles.push_back(Role::Record);
  }
  if (signature) {
    batch.push_back({QStringLiteral("the record's signature"), signatureName, *signature});
    roles.push_back(Role::Signature);
  }
  const auto failed = [&](std::size_t published, const files::Error& e) {
    Failure why = FileFailure(e);
    switch (roles[published]) {
      case Role::Table:
        return why;
      case Role::Record:
        return tablePublished_ || published > 0 ? withoutRecord(why) : why;
      case Role::Signature:
        break;
    }
    return Failure(Problem::SignatureNotWritten, {TextOf(*record_), why.message()});
  };
  const auto done = [this, &batch, pending] {
    standing_.reset();
    for (const OutputFile& file : batch)
      if (table_ && file.name == *table_) tablePublished_ = true;
    if (pending) tablePublished_ = true;
  };
  if (pending) {
    WriteAfter(pendingTable_, batch, existing, failed, done);
  } else if (batch.size() == 1) {
    try {
      WriteAlone(batch.front(), existing, done);
    } catch (const files::Error& e) {
      throw failed(0, e);
    }
  } else if (!batch.empty()) {
    WriteTogether(batch, existing, failed, done);
  } else {
    StopStanding();
  }
  if (notSigned) throw *notSigned;
  if (RecordOnOutput() && !PrintAll(record, out_)) throw withoutRecord(Failure(Problem::OutputFailed));
}

std::string Outputs::PublishTable(std::span<const std::uint8_t> table) {
  try {
    if (force_ && Taken(*table_)) {
      // The former table stays until the record is written with the new
      // one: the check loads the new one from the file prepared for it.
      pendingTable_.emplace(*table_, table);
      pendingBytes_.assign(table.begin(), table.end());
      return pendingTable_->temporaryPath();
    }
    // The stopped run's record knows whether the table stands.
    WriteAlone({QStringLiteral("--out"), *table_, table}, force_ ? files::Existing::Replace : files::Existing::Keep,
               [this] { tablePublished_ = true; });
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  return *table_;
}

Outputs::Unfinished Outputs::WriteUnfinished(record::Record run,
                                             const std::function<std::string(const record::Record&)>& text) {
  const InterruptsBlocked blocked;
  standing_.reset();
  Unfinished written;
  const std::string stamp = Stamp();
  // A stopped run's files replace nothing: not a former record (complete or
  // not, signed or not), nor a signature that would then stand beside the
  // wrong record, nor the table a former record certifies.
  constexpr unsigned Attempts = 100;
  const auto firstFree = [&stamp](const std::string& base, const std::function<bool(const std::string&)>& take) {
    for (unsigned attempt = 0; attempt <= Attempts; ++attempt) {
      std::string name = attempt == 0 ? base : StoppedName(base, stamp, attempt - 1);
      if (take(name)) return name;
    }
    throw Failure(Problem::FileExists, {TextOf(StoppedName(base, stamp, Attempts))});
  };
  if (pendingTable_) {
    written.table = firstFree(*table_, [this](const std::string& name) {
      if (Taken(name)) return false;
      try {
        files::Prepared file(name, pendingBytes_);
        file.Publish(files::Existing::Keep);
      } catch (const files::Error& e) {
        if (e.kind() == files::Error::Kind::Exists) return false;  // taken meanwhile: the next name
        throw FileFailure(e);
      }
      return true;
    });
    pendingTable_.reset();
    tablePublished_ = true;
    if (run.table) run.table->path = WrittenPath(written.table);
  }
  if (!record_) return written;
  const std::string bytes = text(run);
  if (RecordOnOutput()) {
    if (!PrintAll(bytes, out_)) throw Failure(Problem::OutputFailed);
    return written;
  }
  const bool signs = signer_ != nullptr && signer_->Signs();
  std::optional<Failure> notSigned;
  written.record = firstFree(*record_, [&](const std::string& name) {
    const std::string signatureName = sign::SignatureName(name);
    if (Taken(name) || (signs && Taken(signatureName))) return false;
    std::optional<sign::Signature> signature;
    if (signs) {
      try {
        signature = signer_->Sign(bytes, name);
      } catch (const Failure& why) {
        notSigned = why;  // the record is still written
      }
    }
    try {
      files::Prepared file(name, files::Bytes(bytes));
      std::optional<files::Prepared> signatureFile;
      if (signature) signatureFile.emplace(signatureName, *signature);
      file.Publish(files::Existing::Keep);
      if (signatureFile) {
        try {
          signatureFile->Publish(files::Existing::Keep);
        } catch (const files::Error& e) {
          throw Failure(Problem::SignatureNotWritten, {TextOf(name), FileFailure(e).message()});
        }
      }
    } catch (const files::Error& e) {
      if (e.kind() == files::Error::Kind::Exists) return false;  // taken meanwhile: the next name
      throw FileFailure(e);
    }
    return true;
  });
  if (notSigned) throw *notSigned;
  return written;
}

void Outputs::StandOnSignal(record::Record record, StoppedText text) {
  if (!record_ || RecordOnOutput()) return;
  const InterruptsBlocked blocked;
  standing_ = std::move(record);
  stoppedText_ = std::move(text);
  if (!finish_) finish_.emplace([this](int signal) { LeaveStopped(signal); });
}

void Outputs::ChangeStanding(const std::function<void(record::Record&)>& change) {
  const InterruptsBlocked blocked;
  if (standing_) change(*standing_);
}

void Outputs::StopStanding() {
  const InterruptsBlocked blocked;
  standing_.reset();
}

void Outputs::LeaveStopped(int signal) {
  if (!standing_) return;
  const Unfinished written =
      WriteUnfinished(*standing_, [this, signal](const record::Record& run) { return stoppedText_(run, signal); });
  QString said = QStringLiteral("syscal-cli: the stopped run's record is written to %1, marked unfinished")
                     .arg(ShownBytes(written.record));
  if (signer_ != nullptr && signer_->Signs())
    said += QStringLiteral(", signed in %1").arg(ShownBytes(sign::SignatureName(written.record)));
  if (written.record != *record_) said += QStringLiteral("; %1 stays as it was").arg(ShownBytes(*record_));
  if (!written.table.empty()) {
    said += QStringLiteral("; its table is written to %1").arg(ShownBytes(written.table));
    if (written.table != *table_) said += QStringLiteral(", %1 stays as it was").arg(ShownBytes(*table_));
  }
  // Around standard error's lock, which the stopped run may hold.
  const std::string text = BytesOf(said + QLatin1Char('\n'));
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(ignored);
}

}  // namespace cli
