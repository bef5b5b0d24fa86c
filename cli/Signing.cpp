/*
 * Signs a run's record and checks the signature of one read back. The RecordSigner constructor
 * does all the refusing up front: clashing names first, then whether the signature can be written,
 * then the key, so its key is held only once the rest has passed. Sign and SayWritten build on
 * that state, while the free functions keep none and take the key file and the record's bytes from
 * their caller. Errors of the signing library leave as Failure, except in CheckRecordSignature,
 * which returns the verdict for the caller to judge.
 */
#include "cli/Signing.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Output.h"
#include "files/SafeFile.h"

namespace cli {

namespace {

Failure Unusable(const sign::Error& e) { return Failure(Problem::KeyUnusable, {TextOf(e.what())}); }

void RefuseSame(const NamedFile& a, const NamedFile& b) {
  if (files::SameFile(a.name, b.name))
    throw Failure(Problem::SameFile, {Named(a.option, a.name), Named(b.option, b.name)});
}

}  // namespace

RecordSigner::RecordSigner(const Kept& kept, bool quiet, const Outputs& outputs, const std::vector<NamedFile>& tested)
    : force_(kept.force), quiet_(quiet) {
  // key_ stays empty here, which is what makes Signs() false and SayWritten silent.
  if (!kept.sign) return;
  // Checked with the options: --sign comes with a record file.
  record_ = *kept.record;
  const NamedFile key{QStringLiteral("--sign"), *kept.sign};
  const NamedFile signature{QStringLiteral("the record's signature"), sign::SignatureName(record_)};
  // The record or the table written over the key would lose it; the
  // signature written over the key, the table or a table under test, them.
  outputs.RefuseRecordOver(key.option, key.name);
  std::vector<NamedFile> tables;
  if (outputs.table()) tables.push_back({QStringLiteral("the table file"), *outputs.table()});
  tables.insert(tables.end(), tested.begin(), tested.end());
  // Outside the loop, so that it holds for a run with no table at all.
  RefuseSame(signature, key);
  for (const NamedFile& table : tables) {
    RefuseSame(key, table);
    RefuseSame(signature, table);
  }
  try {
    files::CheckWritable(signature.name, force_ ? files::Existing::Replace : files::Existing::Keep);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  try {
    key_.emplace(sign::LoadPrivateKey(key.name));
  } catch (const sign::Error& e) {
    throw Unusable(e);
  }
}

// Needs Signs() to be true: key_ is dereferenced without a test.
sign::Signature RecordSigner::Sign(std::string_view bytes, const std::string& recordName) const {
  try {
    return sign::SignBytes(*key_, files::Bytes(bytes));
  } catch (const sign::Error& e) {
    throw Failure(Problem::SignatureNotWritten, {TextOf(recordName), TextOf(e.what())});
  }
}

void RecordSigner::SayWritten(std::FILE* out) const {
  if (!key_ || quiet_) return;
  const std::string name = sign::SignatureName(record_);
  std::fputs(BytesOf(QStringLiteral("signature written to %1\n").arg(ShownBytes(name))).c_str(), out);
}

sign::PublicKey LoadVerifyingKey(const std::string& file) {
  try {
    return sign::LoadPublicKey(file);
  } catch (const sign::Error& e) {
    throw Unusable(e);
  }
}

sign::Verdict CheckRecordSignature(const sign::PublicKey& key, const std::string& recordFile, std::string_view bytes) {
  return sign::VerifyFileBytes(key, recordFile, files::Bytes(bytes));
}

// The key is loaded before the signature is looked at, so a bad key is reported as KeyUnusable and
// not as a refused signature. Any outcome but Good throws.
std::optional<QString> CheckedSigner(const std::optional<std::string>& keyFile, const std::string& recordFile,
                                     std::string_view bytes) {
  if (!keyFile) return std::nullopt;
  const sign::PublicKey key = LoadVerifyingKey(*keyFile);
  const sign::Verdict verdict = CheckRecordSignature(key, recordFile, bytes);
  if (verdict.outcome != sign::Verdict::Outcome::Good)
    throw Failure(Problem::SignatureRefused, {TextOf(recordFile), TextOf(verdict.message)});
  return QString::fromStdString(sign::Fingerprint(key));
}

QString UncheckedSignatureNote(const std::string& recordFile) {
  const std::string signature = sign::SignatureName(recordFile);
  struct stat status {};
  if (::stat(signature.c_str(), &status) != 0)
    return QStringLiteral("%1: unsigned (no %2)").arg(ShownBytes(recordFile), ShownBytes(signature));
  // One arg call fills all three places in a single pass, so a record named "a%2.json" is shown as
  // it is; chained calls would substitute into the name.
  return QStringLiteral("%1: its signature %2 was not checked; give %3 PUBLIC to check it")
      .arg(ShownBytes(recordFile), ShownBytes(signature), QStringLiteral("--key"));
}

}  // namespace cli
