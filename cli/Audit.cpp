#include "cli/Audit.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "files/SafeFile.h"
#include "model/ShownText.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "sign/Digest.h"

namespace cli {

namespace {

void PrintLine(std::FILE* to, const QString& line) { std::fputs((model::ShownText(BytesOf(line)) + '\n').c_str(), to); }

// One record: its signature first, when a key is given, then the record
// itself. Whether it holds.
bool AuditRecord(const std::string& name, const std::string& bytes, const std::optional<sign::PublicKey>& key,
                 std::FILE* out, std::FILE* err) {
  std::optional<std::string> difference;
  if (key) {
    const sign::Verdict verdict = CheckRecordSignature(*key, name, bytes);
    if (verdict.outcome != sign::Verdict::Outcome::Good) difference = verdict.message;
    if (!difference) PrintLine(err, QStringLiteral("syscal-cli: ") + ShownBytes(verdict.message));
  } else {
    PrintLine(err, QStringLiteral("syscal-cli: ") + UncheckedSignatureNote(name));
  }
  if (!difference) difference = record::FirstDifference(bytes);
  PrintLine(out, ShownBytes(name) + QStringLiteral(": ") +
                     (difference ? TextOf(*difference) : QStringLiteral("the record holds")));
  return !difference;
}

// Why record (the text of name) does not follow the record before it (the
// text of beforeName), as one line; nullopt when it does: it names that
// record's SHA-256 and, where both give the unit's serial, the same unit.
std::optional<QString> ChainBreak(const std::string& name, const std::string& text, const std::string& beforeName,
                                  const std::string& beforeText) {
  const QString here = ShownBytes(name) + QStringLiteral(": the chain breaks here: ");
  record::Record r;
  record::Record before;
  try {
    r = record::ReadRecord(text);
    before = record::ReadRecord(beforeText);
  } catch (const record::RecordError& e) {
    return here + QStringLiteral("a record cannot be read: ") + ShownBytes(e.what());
  }
  const std::string expected = sign::Sha256Hex(files::Bytes(beforeText));
  if (r.previousRecordSha256 != expected)
    return here + QStringLiteral("it names %1 as the record before it, but %2 is %3")
                      .arg(r.previousRecordSha256 ? QStringLiteral("SHA-256 ") + ShownBytes(*r.previousRecordSha256)
                                                  : QStringLiteral("no record"),
                           ShownBytes(beforeName), QString::fromStdString(expected));
  if (r.serial && before.serial && *r.serial != *before.serial)
    return here + QStringLiteral("it is of unit %1, %2 of unit %3")
                      .arg(ShownBytes(*r.serial), ShownBytes(beforeName), ShownBytes(*before.serial));
  return std::nullopt;
}

// Whether each record follows the one given before it (the first may name
// any); prints the first break, or that the chain holds.
bool AuditChain(const std::vector<std::string>& names, const std::vector<std::string>& texts, std::FILE* out) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (const auto broken = ChainBreak(names[i], texts[i], names[i - 1], texts[i - 1])) {
      PrintLine(out, *broken);
      return false;
    }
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
