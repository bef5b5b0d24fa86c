// syscal-cli audit: prints what record::FirstDifference finds in a record
// file (record/Audit.h says what is examined, in which order), after its
// signature with --key, then with --procedure whether it was made with that
// procedure file, and with --chain whether each record names the one before
// it.
#include "record/Audit.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "files/SafeFile.h"
#include "lab/ProcedureFile.h"
#include "model/ShownText.h"
#include "record/Reader.h"
#include "sign/Digest.h"

namespace cli {

namespace {

void PrintLine(std::FILE* to, const QString& line) { std::fputs((model::ShownText(BytesOf(line)) + '\n').c_str(), to); }

// One record: its signature first, when a key is given, then the record
// itself, then whether it was made with the procedure file given. Whether it
// holds.
bool AuditRecord(const std::string& name, const std::string& bytes, const std::optional<sign::PublicKey>& key,
                 const std::optional<lab::ProcedureFile>& procedure, const QString& procedureName, std::FILE* out,
                 std::FILE* err) {
  std::optional<std::string> difference;
  if (key) {
    const sign::Verdict verdict = CheckRecordSignature(*key, name, bytes);
    if (verdict.outcome != sign::Verdict::Outcome::Good) difference = verdict.message;
    if (!difference) PrintLine(err, QStringLiteral("syscal-cli: ") + ShownBytes(verdict.message));
  } else {
    PrintLine(err, QStringLiteral("syscal-cli: ") + UncheckedSignatureNote(name));
  }
  if (!difference) difference = record::FirstDifference(bytes);
  // Only a record that holds is compared: it reads, and its figures are its own.
  if (!difference && procedure)
    difference = record::ProcedureDifference(record::ReadRecord(bytes), *procedure, BytesOf(procedureName));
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

struct Args {
  std::optional<std::string> key;        // the public key's file
  std::optional<std::string> procedure;  // the procedure file
  bool chain = false;
  std::vector<std::string> records;  // every RECORD, oldest first
};

options::Options Rows(Args& a) {
  return {
      {.name = "key",
       .value = "PUBLIC",
       .help = QStringLiteral(
           "Checks the record's signature, RECORD.sig, with the Ed25519 public key in the file PUBLIC before "
           "anything else: a changed byte, a missing signature or another key's is a difference."),
       .read = options::FileName(a.key)},
      {.name = "procedure",
       .value = "FILE",
       .help = QStringLiteral(
           "Also checks that each RECORD was made with the procedure file FILE: its SHA-256 is the one the record "
           "names, and the record's id and revision, ranges and modes, points, samples and accuracy are the file's."),
       .read = options::FileName(a.procedure)},
      {.name = "chain",
       .help = QStringLiteral(
           "Audits every RECORD given, oldest first, and checks that each names the SHA-256 of the one before it: a "
           "record removed or replaced breaks the chain."),
       .read = options::Switch(a.chain)},
  };
}

void Check(Args& a, const options::Line& line) {
  const QStringList& files = line.words;
  const QString missing = QStringLiteral("a RECORD file");
  if (files.isEmpty() || files.first().isEmpty()) throw Failure(Problem::MissingOption, {missing});
  if (!a.chain && files.size() > 1) throw Failure(Problem::ExtraArgument, {files[1]});
  if (a.chain && files.size() < 2) throw Failure(Problem::ChainTooShort);
  for (const QString& file : files) {
    if (file.isEmpty()) throw Failure(Problem::MissingOption, {missing});
    a.records.push_back(BytesOf(file));
  }
}

// Prints "RECORD: the record holds" or "RECORD: <the first difference>" on
// out for each record; with --key a signature that does not hold is that
// record's difference, found before anything else; without, one line on err
// says the record is unsigned or its signature was not checked. With --chain,
// a last line on out says the chain holds or names its first break.
Exit Run(const Args& a, std::FILE* out, std::FILE* err) {
  std::optional<sign::PublicKey> key;
  if (a.key) key.emplace(LoadVerifyingKey(*a.key));
  std::optional<lab::ProcedureFile> procedure;
  QString procedureName;
  if (a.procedure) {
    procedureName = TextOf(*a.procedure);
    try {
      procedure = lab::ReadProcedureFile(*a.procedure, BytesOf(ShownBytes(*a.procedure)));
    } catch (const lab::ProcedureError& e) {
      throw Failure(Problem::BadProcedure, {TextOf(e.what())});
    }
  }
  const std::vector<std::string>& names = a.records;
  // Each read once, before anything is printed: what is verified is what is
  // audited, and a file that cannot be read ends the run with nothing said.
  std::vector<std::string> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(ReadRecordFile(name));
  bool holds = true;
  for (std::size_t i = 0; i < names.size(); ++i)
    holds = AuditRecord(names[i], texts[i], key, procedure, procedureName, out, err) && holds;
  if (a.chain) holds = AuditChain(names, texts, out) && holds;
  return holds ? Exit::Ok : Exit::CheckFailed;
}

}  // namespace

const options::Command& AuditCommand() {
  static const options::Command Defined = options::Define<Args>(
      {.name = "audit",
       .summary = "check that a record and its table file still agree",
       .synopsis = "audit RECORD [RECORD ...] [--key PUBLIC] [--procedure FILE] [--chain]",
       .help = "Checks that a record still holds: it is well formed and its verdicts follow\n"
               "from its numbers, its table file has the recorded SHA-256, and the table's\n"
               "bytes are those its exact correction gives. Prints the first difference and\n"
               "exits with status 1 when one does not hold. With --key it checks the record's\n"
               "signature first; without, a line on standard error says the record is unsigned\n"
               "or that its signature was not checked. With --procedure it also checks that\n"
               "the record was made with that procedure file. With --chain it audits each\n"
               "record given, oldest first, and checks that each names the one before it.",
       .examples = {"syscal-cli audit cal.json", "syscal-cli audit --chain 2025.json 2026.json --key lab.key.pub"},
       .note = "The second needs two records of one unit, the second made with --previous\n"
               "2025.json, both signed with --sign lab.key (see syscal-cli help key).",
       .argument = "RECORD",
       .argumentHelp = "The JSON record that calibrate or verify wrote with --record."},
      Rows, Check, Run);
  return Defined;
}

}  // namespace cli
