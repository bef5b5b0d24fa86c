/*
 * Makes and checks Ed25519 signatures kept in a separate file beside the signed one. SignFile
 * reads the whole file, has SignBytes sign it in memory and stores the result under SignatureName.
 * VerifyFile reads the file and passes those bytes to VerifyFileBytes, which loads the stored
 * signature and leaves the cryptographic check to VerifyBytes. Signing reports failure by
 * throwing, while checking turns read failures and mismatches into a Verdict with a message. Each
 * signing or check makes its own libcrypto context, so calls share no state here.
 */
#include "sign/Signatures.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "files/SmallFiles.h"

namespace sign {
namespace {

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// libcrypto's one-shot calls want a pointer even for no bytes.
const unsigned char* Data(std::span<const std::uint8_t> bytes) {
  // Static, so the pointer handed out for an empty span stays valid after the return; the length
  // passed beside it is still 0.
  static constexpr unsigned char None = 0;
  return bytes.empty() ? &None : bytes.data();
}

// Read is listed only to keep the switch complete: callers come here after any other outcome, and
// Failed carries its own text in error.
std::string ReadFailure(const files::FileContents& file, std::size_t maxBytes) {
  switch (file.outcome) {
    case files::FileContents::Outcome::Missing:
      return "no such file";
    case files::FileContents::Outcome::TooLarge:
      return "larger than " + std::to_string(maxBytes) + " bytes";
    case files::FileContents::Outcome::Read:
    case files::FileContents::Outcome::Failed:
      break;
  }
  return file.error;
}

Verdict Judged(Verdict::Outcome outcome, std::string message) { return Verdict{outcome, std::move(message)}; }

}  // namespace

std::string SignatureName(const std::string& signedFile) { return signedFile + ".sig"; }

Signature SignBytes(const PrivateKey& key, std::span<const std::uint8_t> bytes) {
  const Context context(EVP_MD_CTX_new());
  Signature signature{};
  // Goes in as the room in the buffer and comes back as the bytes written, hence the comparison
  // after signing.
  std::size_t length = signature.size();
  // Pure Ed25519: no digest is named, the message is signed whole.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.handle()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, Data(bytes), bytes.size()) != 1 ||
      length != signature.size()) {
    // libcrypto's error queue belongs to the thread, so entries left here could be taken for a
    // later call's failure.
    ERR_clear_error();
    throw Error("Cannot sign: libcrypto refused the key");
  }
  return signature;
}

bool VerifyBytes(const PublicKey& key, std::span<const std::uint8_t> bytes, const Signature& signature) {
  const Context context(EVP_MD_CTX_new());
  // Compared with 1 because libcrypto may also return a negative value on error, which would count
  // as true. False therefore covers a failed setup as well as a mismatch.
  const bool good = context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.handle()) == 1 &&
                    EVP_DigestVerify(context.get(), signature.data(), signature.size(), Data(bytes), bytes.size()) == 1;
  ERR_clear_error();
  return good;
}

std::string SignFile(const PrivateKey& key, const std::string& file, files::Existing existing, std::size_t maxBytes) {
  const files::FileContents contents = files::ReadSmallFile(file, maxBytes);
  if (contents.outcome != files::FileContents::Outcome::Read) {
    throw Error("Cannot read " + files::ShownName(file) + " to sign it: " + ReadFailure(contents, maxBytes));
  }
  const Signature signature = SignBytes(key, files::Bytes(contents.bytes));
  std::string name = SignatureName(file);
  files::Replace(name, signature, existing);
  return name;
}

Verdict VerifyFile(const PublicKey& key, const std::string& file, std::size_t maxBytes) {
  const files::FileContents contents = files::ReadSmallFile(file, maxBytes);
  if (contents.outcome != files::FileContents::Outcome::Read) {
    return Judged(Verdict::Outcome::Unreadable,
                  "Cannot read " + files::ShownName(file) + ": " + ReadFailure(contents, maxBytes));
  }
  return VerifyFileBytes(key, file, files::Bytes(contents.bytes));
}

Verdict VerifyFileBytes(const PublicKey& key, const std::string& file, std::span<const std::uint8_t> bytes) {
  using Outcome = Verdict::Outcome;
  const std::string name = SignatureName(file);
  const std::string shownFile = files::ShownName(file);
  const std::string shownName = files::ShownName(name);
  // The limit sorts out long files without loading them: 65 bytes end as TooLarge, while 63 are
  // read and caught by the size check below.
  const files::FileContents stored = files::ReadSmallFile(name, SignatureSize);
  switch (stored.outcome) {
    case files::FileContents::Outcome::Read:
      break;
    case files::FileContents::Outcome::Missing:
      return Judged(Outcome::MissingSignature, shownFile + " is not signed: " + shownName + " is missing");
    case files::FileContents::Outcome::TooLarge:
      return Judged(Outcome::NotASignature,
                    shownName + " is not a signature: larger than " + std::to_string(SignatureSize) + " bytes");
    case files::FileContents::Outcome::Failed:
      return Judged(Outcome::Unreadable, "Cannot read " + shownName + ": " + stored.error);
  }
  if (stored.bytes.size() != SignatureSize) {
    return Judged(Outcome::NotASignature, shownName + " is not a signature: " + std::to_string(stored.bytes.size()) +
                                              " bytes, not " + std::to_string(SignatureSize));
  }
  Signature signature{};
  // std::copy does not check the room in the array; the size check above guarantees exactly 64
  // bytes.
  std::copy(stored.bytes.begin(), stored.bytes.end(), signature.begin());
  const std::string fingerprint = Fingerprint(key);
  if (!VerifyBytes(key, bytes, signature)) {
    return Judged(Outcome::BadSignature, shownName + " is not key " + fingerprint + "'s signature of " + shownFile +
                                             " as it is: the file or the signature changed, or another key signed");
  }
  return Judged(Outcome::Good, shownFile + " is signed by key " + fingerprint);
}

}  // namespace sign
