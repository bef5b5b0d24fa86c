#pragma once

// Signed records: calibrate's and verify's --sign, which writes RECORD.sig
// beside the record once it is published, and the checks of audit --key and
// report --key over the record's bytes as they were read. A key is only ever
// read from its file (sign/Keys.h: the private key's mode is checked as ssh
// does), never from the command line or the environment.

#include <QString>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/groups/Kept.h"
#include "sign/Keys.h"
#include "sign/Signatures.h"

namespace cli {

class Outputs;

// calibrate, verify --sign KEY. Made before anything is applied, so that
// nothing is measured for a signature that cannot be written: the key is
// loaded and checked (Failure KeyUnusable, status 4: missing, readable by
// group or others, not an Ed25519 private key); RECORD.sig must not be the
// key, the table or a table under test, nor the key the record or the table
// (SameFile, usage); without --force an existing RECORD.sig is refused
// (status 4), now and again when it is written. Without --sign it holds
// nothing and does nothing.
// A file a run reads that its signature must not replace: an option and its name.
struct NamedFile {
  QString option;
  std::string name;
};

class RecordSigner {
 public:
  // quiet: the record alone goes to standard output (--json). tested: the
  // tables under test the run reads.
  RecordSigner(const Kept& kept, bool quiet, const Outputs& outputs, const std::vector<NamedFile>& tested);

  // Whether --sign was given.
  bool Signs() const { return key_.has_value(); }

  // The signature of bytes, the record exactly as this run writes it (never
  // the file read back, which another may have changed meanwhile); the
  // record's Outputs writes it to RECORD.sig with the record. Throws
  // Failure (SignatureNotWritten naming recordName).
  sign::Signature Sign(std::string_view bytes, const std::string& recordName) const;

  // Once the record and its signature are written: "signature written to
  // RECORD.sig" on out (not with --json, where standard output holds the
  // record alone).
  void SayWritten(std::FILE* out) const;

 private:
  std::optional<sign::PrivateKey> key_;
  std::string record_;
  bool force_ = false;
  bool quiet_ = false;
};

// --key PUBLIC: the public key. Throws Failure(KeyUnusable).
sign::PublicKey LoadVerifyingKey(const std::string& file);

// RECORD.sig checked with key over bytes, the record file's contents as the
// caller read them for its own use.
sign::Verdict CheckRecordSignature(const sign::PublicKey& key, const std::string& recordFile, std::string_view bytes);

// report --key PUBLIC: the key's fingerprint once RECORD.sig is checked
// over bytes, the record as the caller read it; Failure(SignatureRefused,
// status 4) when it does not hold. nullopt without --key.
std::optional<QString> CheckedSigner(const std::optional<std::string>& key, const std::string& recordFile,
                                     std::string_view bytes);

// Without --key, what audit says of the record's signature: that the record
// is unsigned (no RECORD.sig) or that its signature was not checked.
QString UncheckedSignatureNote(const std::string& recordFile);

}  // namespace cli
