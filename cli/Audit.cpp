#include "cli/Audit.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "files/SafeFile.h"
#include "record/Audit.h"
#include "sign/Digest.h"

namespace cli {

namespace {

// The record's key for the SHA-256 of the unit's record before it.
constexpr char PreviousKey[] = "previous_record_sha256";

void PrintLine(std::FILE* to, const QString& line) { std::fputs(BytesOf(line + QLatin1Char('\n')).c_str(), to); }

// One record: its signature first, when a key is given, then the record
// itself. Whether it holds.
bool AuditRecord(const std::string& name, const std::string& bytes, const std::optional<sign::PublicKey>& key,
                 std::FILE* out, std::FILE* err) {
  std::optional<std::string> difference;
  if (key) {
    const sign::Verdict verdict = CheckRecordSignature(*key, name, bytes);
    if (verdict.outcome != sign::Verdict::Outcome::Good) difference = verdict.message;
    if (!difference) PrintLine(err, QStringLiteral("syscal-cli: ") + TextOf(verdict.message));
  } else {
    PrintLine(err, QStringLiteral("syscal-cli: ") + UncheckedSignatureNote(name));
  }
  if (!difference) difference = record::FirstDifference(bytes);
  PrintLine(out, TextOf(name) + QStringLiteral(": ") +
                     (difference ? TextOf(*difference) : QStringLiteral("the record holds")));
  return !difference;
}

// Whether each record names the SHA-256 of the record file given before it
// (the first may name any); prints the first break, or that the chain holds.
bool AuditChain(const std::vector<std::string>& names, const std::vector<std::string>& texts, std::FILE* out) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string before = sign::Sha256Hex(files::Bytes(texts[i - 1]));
    const nlohmann::json record = nlohmann::json::parse(texts[i], nullptr, false);
    const auto named = record.is_object() ? record.find(PreviousKey) : record.end();
    const bool hasPrevious = record.is_object() && named != record.end() && named->is_string();
    if (hasPrevious && named->get<std::string>() == before) continue;
    PrintLine(out, QStringLiteral("%1: the chain breaks here: it names %2 as the record before it, but %3 is %4")
                       .arg(TextOf(names[i]),
                            hasPrevious ? QStringLiteral("SHA-256 ") + QString::fromStdString(named->get<std::string>())
                                        : QStringLiteral("no record"),
                            TextOf(names[i - 1]), QString::fromStdString(before)));
    return false;
  }
  PrintLine(out, QStringLiteral("chain of %1 records: each names the one before it").arg(names.size()));
  return true;
}

}  // namespace

Exit RunAudit(const Invocation& inv, std::FILE* out, std::FILE* err) {
  std::optional<sign::PublicKey> key;
  if (inv.key) key.emplace(LoadVerifyingKey(*inv.key));
  const std::vector<std::string> names = inv.chain ? inv.records : std::vector<std::string>{inv.recordFile};
  // Each read once, before anything is printed: what is verified is what is
  // audited, and a file that cannot be read ends the run with nothing said.
  std::vector<std::string> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(ReadRecordFile(name));
  bool holds = true;
  for (std::size_t i = 0; i < names.size(); ++i) holds = AuditRecord(names[i], texts[i], key, out, err) && holds;
  if (inv.chain) holds = AuditChain(names, texts, out) && holds;
  return holds ? Exit::Ok : Exit::CheckFailed;
}

}  // namespace cli
