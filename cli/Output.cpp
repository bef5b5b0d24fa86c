#include "cli/Output.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "files/Links.h"
#include "files/SafeFile.h"

namespace cli {

Failure FileFailure(const files::Error& e) {
  if (e.kind() == files::Error::Kind::Exists) return Failure(Problem::FileExists, {TextOf(e.name())});
  QString text = TextOf(e.what());
  if (!e.detail().empty()) text += QStringLiteral(": ") + QString::fromLocal8Bit(e.detail());
  return Failure(Problem::FileFailed, {text});
}

QString Named(const QString& option, const std::string& name) { return option + QLatin1Char(' ') + TextOf(name); }

void WriteTogether(const std::vector<OutputFile>& outputs, files::Existing existing,
                   const std::function<Failure(std::size_t published, const files::Error& error)>& failed) {
  std::size_t published = 0;
  try {
    std::vector<files::Prepared> prepared;
    prepared.reserve(outputs.size());
    for (const OutputFile& output : outputs) prepared.emplace_back(output.name, output.bytes);
    // A name taken while we worked shows before the first is replaced;
    // publishing still decides for certain.
    for (std::size_t i = 1; i < outputs.size(); ++i) files::CheckWritable(outputs[i].name, existing);
    const InterruptsBlocked blocked;
    for (files::Prepared& file : prepared) {
      file.Publish(existing);
      ++published;
    }
  } catch (const files::Error& e) {
    throw failed ? failed(published, e) : FileFailure(e);
  }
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

void Outputs::PublishTable(std::span<const std::uint8_t> table) {
  try {
    files::Replace(*table_, table, force_ ? files::Existing::Replace : files::Existing::Keep);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  tablePublished_ = true;
}

void Outputs::Write(std::span<const std::uint8_t> table, const std::string& record) {
  const files::Existing existing = force_ ? files::Existing::Replace : files::Existing::Keep;
  // Once the table is published, a record that fails says so.
  const auto withoutRecord = [this](const Failure& why) {
    return table_ ? Failure(Problem::RecordNotWritten, {TextOf(*table_), why.message()}) : why;
  };
  const bool recordFile = record_ && !RecordOnOutput();
  try {
    if (tablePublished_) {
      if (recordFile) {
        try {
          files::Replace(*record_, files::Bytes(record), existing);
        } catch (const files::Error& e) {
          throw withoutRecord(FileFailure(e));
        }
      }
    } else if (table_ && recordFile) {
      // Both in full, flushed to disk, before either is published: a record
      // that cannot be written leaves the former table in place. The table
      // first: the record names the table and its hash, so it must never
      // stand without the table it describes; a table without its record is
      // still a true calibration, and the error says so.
      WriteTogether(
          {{QStringLiteral("--out"), *table_, table}, {QStringLiteral("--record"), *record_, files::Bytes(record)}},
          existing, [&withoutRecord](std::size_t published, const files::Error& e) {
            return published > 0 ? withoutRecord(FileFailure(e)) : FileFailure(e);
          });
    } else if (table_) {
      files::Replace(*table_, table, existing);
    } else if (recordFile) {
      files::Replace(*record_, files::Bytes(record), existing);
    }
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  if (RecordOnOutput()) {
    const bool printed = std::fwrite(record.data(), 1, record.size(), out_) == record.size() && std::fflush(out_) == 0;
    if (!printed) throw withoutRecord(Failure(Problem::OutputFailed));
  }
}

void Outputs::StandOnSignal(const std::function<std::string(int signal)>& record) {
  if (!record_ || RecordOnOutput()) return;
  const files::Existing existing = force_ ? files::Existing::Replace : files::Existing::Keep;
  std::vector<files::Prepared> next;
  next.reserve(std::size(InterruptSignals));
  try {
    for (const int s : InterruptSignals) next.emplace_back(*record_, files::Bytes(record(s)));
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  // One or the other stands, never both, never neither.
  const InterruptsBlocked blocked;
  for (std::size_t i = 0; i < next.size(); ++i) next[i].PublishOnSignal(InterruptSignals[i], existing);
  standing_.swap(next);
  next.clear();
}

void Outputs::StopStanding() {
  const InterruptsBlocked blocked;
  standing_.clear();
}

void Outputs::WriteRecordAlone(const std::string& record) {
  if (!record_) return;
  if (RecordOnOutput()) {
    const bool printed = std::fwrite(record.data(), 1, record.size(), out_) == record.size() && std::fflush(out_) == 0;
    if (!printed) throw Failure(Problem::OutputFailed);
    return;
  }
  try {
    files::Replace(*record_, files::Bytes(record), force_ ? files::Existing::Replace : files::Existing::Keep);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
}

}  // namespace cli
