// Ed25519 keys: making a pair, loading either half from a file, and the
// public key's fingerprint. The private key is only ever read from a file of
// mode 0600 or stricter, never taken from a command line or the environment.
// Forms anyone can check with openssl: the private key PKCS#8 PEM, the public
// key SubjectPublicKeyInfo PEM in KEY.pub; a key from `openssl genpkey
// -algorithm ed25519` is ours too (Ed25519 is deterministic: both sign alike).
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

struct evp_pkey_st;  // libcrypto's EVP_PKEY, kept out of our callers' includes

namespace sign {

// A key that cannot be made, read or used. what() is one line for the user,
// naming the file.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most a key file may hold: an Ed25519 key's PEM is about 120 bytes;
// the bound leaves room for other keys so they are named, not "too large".
inline constexpr std::size_t MaxKeyFileBytes = 64u << 10;

namespace detail {
struct KeyDeleter {
  void operator()(evp_pkey_st* key) const noexcept;
};
using KeyHandle = std::unique_ptr<evp_pkey_st, KeyDeleter>;
}  // namespace detail

class PublicKey {
 public:
  explicit PublicKey(detail::KeyHandle key) : key_(std::move(key)) {}
  evp_pkey_st* handle() const { return key_.get(); }  // for libcrypto's calls

 private:
  detail::KeyHandle key_;
};

// libcrypto keeps the secret and clears it when the key is freed.
class PrivateKey {
 public:
  explicit PrivateKey(detail::KeyHandle key) : key_(std::move(key)) {}
  evp_pkey_st* handle() const { return key_.get(); }  // for libcrypto's calls
  PublicKey Public() const;

 private:
  detail::KeyHandle key_;
};

// The public key's file beside the private key's: KEY.pub.
std::string PublicKeyName(const std::string& privateKeyName);

struct KeyPairFiles {
  std::string privateKey;   // PKCS#8 PEM, mode 0600
  std::string publicKey;    // SubjectPublicKeyInfo PEM, 0644 at most (0666 less the umask and 022)
  std::string fingerprint;  // Fingerprint() of the public key
};

// Makes a new Ed25519 key pair and writes it to privateKeyName and
// PublicKeyName(privateKeyName) with the project's writer, never replacing
// anything: a file, a link (even one to nothing), a folder or anything else
// already under either name is refused (files::Error, Kind::Exists), before
// and while publishing. The private key's file is created 0600 whatever the
// umask; a folder whose default ACL widens that anyway has the key taken
// back (Error). Should the public key fail to be published, the private key
// just published is removed again, so no half pair stays. Throws
// files::Error for the writing, Error for libcrypto and the ACL.
KeyPairFiles MakeKeyPair(const std::string& privateKeyName);

// Reads an unencrypted Ed25519 private key (PEM, PKCS#8 or libcrypto's
// other private key forms) from a regular file, following links. Refused,
// with one line naming the file (Error): a missing file; anything but a
// regular file; a file group or others may read, write or run (as ssh does:
// the mode is shown with the chmod command to run), checked on the very
// file read, before any byte is; a file over MaxKeyFileBytes; no private key,
// an encrypted one (no passphrase is ever asked for) or one of another kind
// (RSA, EC, ...). Every buffer of ours that held the file is cleansed.
PrivateKey LoadPrivateKey(const std::string& name);

// Reads an Ed25519 public key (SubjectPublicKeyInfo PEM, "BEGIN PUBLIC
// KEY") from a regular file of at most MaxKeyFileBytes. Refused (Error):
// what LoadPrivateKey refuses but the mode, and a file that holds a private
// key instead (its bytes are cleansed too).
PublicKey LoadPublicKey(const std::string& name);

// The key's fingerprint: SHA-256 of the public key's DER SubjectPublicKeyInfo
// (44 bytes for Ed25519), as 64 lowercase hex digits, so anyone can check it:
//   openssl pkey -pubin -in KEY.pub -outform DER | sha256sum
//   openssl pkey -in KEY -pubout -outform DER | sha256sum
// Not ssh's fingerprint, so it is never shown as ssh shows its own.
std::string Fingerprint(const PublicKey& key);

// The public key's 32 raw bytes (RFC 8032), as a store keeps it, and the key
// from them. PublicKeyFromRaw throws Error for bytes that are no Ed25519
// public key.
inline constexpr std::size_t RawPublicKeySize = 32;
std::string RawPublicKey(const PublicKey& key);
PublicKey PublicKeyFromRaw(std::string_view raw);

}  // namespace sign
