// Detached Ed25519 signatures over a file's exact bytes: the raw 64 bytes in
// FILE.sig, the form anyone can check without this program:
//   openssl pkeyutl -verify -pubin -inkey KEY.pub -rawin -in FILE -sigfile FILE.sig
// and `openssl pkeyutl -sign -inkey KEY -rawin -in FILE -out FILE.sig` gives
// the same bytes as SignFile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "files/SafeFile.h"
#include "sign/Keys.h"

namespace sign {

inline constexpr std::size_t SignatureSize = 64;
using Signature = std::array<std::uint8_t, SignatureSize>;

// The most a signed file may hold: Ed25519 signs the whole message at once,
// so it is read whole.
inline constexpr std::size_t MaxSignedFileBytes = 64u << 20;

// The signature's file beside the signed one: FILE.sig (beside the name
// given, not beside the file a link names).
std::string SignatureName(const std::string& signedFile);

Signature SignBytes(const PrivateKey& key, std::span<const std::uint8_t> bytes);
bool VerifyBytes(const PublicKey& key, std::span<const std::uint8_t> bytes, const Signature& signature);

// Signs the bytes the file holds on disk now (a regular file of at most
// maxBytes, links followed) and writes the signature to SignatureName(file)
// with the project's writer, atomically; existing says whether a signature
// already there may be replaced. Returns the signature's file name. Throws
// Error when the file cannot be read, files::Error when the signature cannot
// be written.
std::string SignFile(const PrivateKey& key, const std::string& file, files::Existing existing,
                     std::size_t maxBytes = MaxSignedFileBytes);

struct Verdict {
  enum class Outcome {
    Good,              // the signature is the key's over these very bytes
    BadSignature,      // a changed byte in the file or the signature, or another key's signature
    MissingSignature,  // no FILE.sig
    NotASignature,     // FILE.sig does not hold exactly SignatureSize bytes
    Unreadable,        // the file or FILE.sig cannot be read (missing file, a folder, too large, ...)
  };
  Outcome outcome = Outcome::Unreadable;
  std::string message;  // one line for the user, naming the files and the key's fingerprint
};

// Checks SignatureName(file) over the file's bytes with key. Ed25519 cannot
// tell a foreign key's signature from a forged one: both are BadSignature.
Verdict VerifyFile(const PublicKey& key, const std::string& file, std::size_t maxBytes = MaxSignedFileBytes);

// The same check over bytes the caller has read from file itself, so that
// what is verified is exactly what the caller goes on to use (a file changed
// between two readings cannot pass one and be used from the other). Never
// Unreadable for the file; its signature's file is read here.
Verdict VerifyFileBytes(const PublicKey& key, const std::string& file, std::span<const std::uint8_t> bytes);

}  // namespace sign
