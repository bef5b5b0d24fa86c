#include "sign/Keys.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "files/SafeFile.h"
#include "files/SmallFiles.h"
#include "files/detail/Kinds.h"

namespace sign {

void detail::KeyDeleter::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

namespace {

constexpr mode_t OthersBits = 077;

struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

// A memory BIO that held a secret: its bytes are cleansed before it goes.
struct SecretBioDeleter {
  void operator()(BIO* bio) const noexcept {
    BUF_MEM* memory = nullptr;
    if (BIO_get_mem_ptr(bio, &memory) == 1 && memory != nullptr && memory->data != nullptr) {
      OPENSSL_cleanse(memory->data, memory->max);
    }
    BIO_free(bio);
  }
};
using SecretBio = std::unique_ptr<BIO, SecretBioDeleter>;

// Bytes of ours that held a secret, cleansed however we leave.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  unsigned char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The writer creates its temporary file 0666 less the umask, so the umask is
// narrowed while a key is written: the private key 0600, the public key at
// most 0644 (nobody else may change it) whatever the caller's umask. The
// umask is process-wide: another thread creating a file meanwhile gets the
// narrower mode too.
constexpr mode_t OthersWriteBits = 022;
class NarrowedUmask {
 public:
  explicit NarrowedUmask(mode_t bits) : former_(::umask(bits)) { ::umask(former_ | bits); }
  ~NarrowedUmask() { ::umask(former_); }
  NarrowedUmask(const NarrowedUmask&) = delete;
  NarrowedUmask& operator=(const NarrowedUmask&) = delete;

 private:
  mode_t former_;
};

std::string Shown(const std::string& name) { return files::ShownName(name); }

// The name as a shell takes it in the command we tell the user to run.
std::string ForShell(const std::string& name) {
  const bool plain =
      !name.empty() && name.front() != '-' &&
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:@%=-") ==
          std::string::npos;
  if (plain) return name;
  std::string quoted = name.front() == '-' ? "'./" : "'";
  for (const char c : Shown(name)) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

[[noreturn]] void CannotRead(const std::string& name, const std::string& why) {
  throw Error("Cannot read key " + Shown(name) + ": " + why);
}

// libcrypto's reason for the last failure, for our message; the queue is
// left empty for the next caller.
std::string CryptoReason() {
  const unsigned long code = ERR_peek_last_error();
  std::string reason;
  if (code != 0) {
    const char* text = ERR_reason_error_string(code);
    if (text != nullptr) reason = text;
  }
  ERR_clear_error();
  return reason.empty() ? "libcrypto failed" : reason;
}

// The key must be Ed25519; another kind is named.
void RequireEd25519(const EVP_PKEY* key, const std::string& name) {
  if (EVP_PKEY_get_id(key) == EVP_PKEY_ED25519) return;
  const char* kind = EVP_PKEY_get0_type_name(key);
  throw Error(Shown(name) + " holds " +
              (kind != nullptr ? std::string("an ") + kind + " key" : "a key of another kind") +
              ", not an Ed25519 key");
}

// No passphrase is ever asked for: an encrypted key fails to load.
int NoPassphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) { return -1; }

bool Holds(std::string_view bytes, std::string_view text) { return bytes.find(text) != std::string_view::npos; }

// Checks the mode on the descriptor it then reads, so the file judged is the
// file read; nothing is read from a file others may read. Its own reader, not
// files::ReadSmallFile, so that every buffer is cleansed; the words are
// files/detail/Kinds.h's, so "not a regular file (a folder)" reads the same.
std::size_t ReadPrivateFile(const std::string& name, SecretBytes& buffer) {
  // Look before opening: opening a device can have effects of its own.
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) CannotRead(name, files::detail::ErrorText(errno));
  if (!S_ISREG(status.st_mode)) CannotRead(name, files::detail::NotRegularText(status.st_mode));
  // O_NONBLOCK: should the name have become a FIFO since, this must not hang.
  const Descriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) CannotRead(name, files::detail::ErrorText(errno));
  if (::fstat(file.get(), &status) != 0) CannotRead(name, files::detail::ErrorText(errno));
  if (!S_ISREG(status.st_mode)) CannotRead(name, files::detail::NotRegularText(status.st_mode));
  if ((status.st_mode & OthersBits) != 0) {
    throw Error("Key " + Shown(name) + " has mode " + ModeText(status.st_mode) +
                ", which lets others read or change it; run: chmod 600 " + ForShell(name));
  }
  const std::string tooLarge = "larger than " + std::to_string(MaxKeyFileBytes) + " bytes, not a key";
  if (static_cast<unsigned long long>(status.st_size) > MaxKeyFileBytes) CannotRead(name, tooLarge);
  // One byte past the bound, so a file that grew since is caught.
  std::size_t used = 0;
  while (used < buffer.size()) {
    const ssize_t got = ::read(file.get(), buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      CannotRead(name, files::detail::ErrorText(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > MaxKeyFileBytes) CannotRead(name, tooLarge);
  return used;
}

// The key as PEM, in a memory BIO of its own.
template <typename BioPointer, typename Write>
BioPointer Pem(Write write) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) throw Error("Cannot make a key: " + CryptoReason());
  return bio;
}

std::span<const std::uint8_t> BioBytes(BIO* bio) {
  BUF_MEM* memory = nullptr;
  BIO_get_mem_ptr(bio, &memory);
  return {reinterpret_cast<const std::uint8_t*>(memory->data), memory->length};
}

// Nothing at all may be under the name, not even a link to nothing, which
// the writer would follow.
void RefuseExisting(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) == 0) {
    const std::string what = S_ISLNK(status.st_mode)   ? "a symbolic link"
                             : S_ISREG(status.st_mode) ? ""
                                                       : files::detail::NotRegularText(status.st_mode);
    throw files::Error(files::Error::Kind::Exists, name, what);
  }
}

}  // namespace

PublicKey PrivateKey::Public() const {
  // The public half through its DER form, which holds no secret.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key_.get(), &der);
  if (length <= 0) throw Error("Cannot take the public key: " + CryptoReason());
  const unsigned char* cursor = der;
  detail::KeyHandle key(d2i_PUBKEY(nullptr, &cursor, length));
  OPENSSL_free(der);
  if (!key) throw Error("Cannot take the public key: " + CryptoReason());
  return PublicKey(std::move(key));
}

std::string PublicKeyName(const std::string& privateKeyName) { return privateKeyName + ".pub"; }

KeyPairFiles MakeKeyPair(const std::string& privateKeyName) {
  KeyPairFiles names{privateKeyName, PublicKeyName(privateKeyName), {}};
  RefuseExisting(names.privateKey);
  RefuseExisting(names.publicKey);

  const PrivateKey key{detail::KeyHandle(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))};
  if (key.handle() == nullptr) throw Error("Cannot make a key: " + CryptoReason());
  const SecretBio privatePem = Pem<SecretBio>(
      [&key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.handle(), nullptr, nullptr, 0, nullptr, nullptr); });
  const Bio publicPem = Pem<Bio>([&key](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.handle()); });

  std::optional<files::Prepared> privateFile;
  std::optional<files::Prepared> publicFile;
  {
    const NarrowedUmask ownerOnly(OthersBits);
    privateFile.emplace(names.privateKey, BioBytes(privatePem.get()));
  }
  {
    const NarrowedUmask ownerWrites(OthersWriteBits);
    publicFile.emplace(names.publicKey, BioBytes(publicPem.get()));
  }
  // A link that appeared since we looked would be followed: refused still.
  if (privateFile->target() != names.privateKey) throw files::Error(files::Error::Kind::Exists, names.privateKey);
  if (publicFile->target() != names.publicKey) throw files::Error(files::Error::Kind::Exists, names.publicKey);

  privateFile->Publish(files::Existing::Keep);
  // A folder's default ACL overrides the umask: such a key is taken back.
  struct stat published {};
  if (::lstat(names.privateKey.c_str(), &published) == 0 && (published.st_mode & OthersBits) != 0) {
    ::unlink(names.privateKey.c_str());
    throw Error("Cannot create key " + Shown(names.privateKey) + ": its folder gives new files mode " +
                ModeText(published.st_mode) + " (a default ACL), which would let others read it");
  }
  try {
    publicFile->Publish(files::Existing::Keep);
  } catch (const files::Error&) {
    ::unlink(names.privateKey.c_str());
    throw;
  }
  names.fingerprint = Fingerprint(key.Public());
  return names;
}

PrivateKey LoadPrivateKey(const std::string& name) {
  SecretBytes buffer(MaxKeyFileBytes + 1);
  const std::size_t used = ReadPrivateFile(name, buffer);
  const Bio bio(BIO_new_mem_buf(buffer.data(), static_cast<int>(used)));
  if (!bio) CannotRead(name, CryptoReason());
  detail::KeyHandle key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), used);
    if (Holds(bytes, "ENCRYPTED")) {
      throw Error(Shown(name) + " holds an encrypted private key; only an unencrypted one (mode 0600) is read");
    }
    throw Error(Shown(name) + " holds no private key in PEM form");
  }
  RequireEd25519(key.get(), name);
  return PrivateKey(std::move(key));
}

PublicKey LoadPublicKey(const std::string& name) {
  files::FileContents file = files::ReadSmallFile(name, MaxKeyFileBytes);
  switch (file.outcome) {
    case files::FileContents::Outcome::Read:
      break;
    case files::FileContents::Outcome::Missing:
      CannotRead(name, files::detail::ErrorText(ENOENT));
    case files::FileContents::Outcome::TooLarge:
      CannotRead(name, "larger than " + std::to_string(MaxKeyFileBytes) + " bytes, not a key");
    case files::FileContents::Outcome::Failed:
      CannotRead(name, file.error);
  }
  // Should the file be a private key by mistake, its bytes go too.
  struct Cleansed {
    std::string& bytes;
    ~Cleansed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  } cleansed{file.bytes};
  const Bio bio(BIO_new_mem_buf(file.bytes.data(), static_cast<int>(file.bytes.size())));
  if (!bio) CannotRead(name, CryptoReason());
  detail::KeyHandle key(PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr));
  if (!key) {
    ERR_clear_error();
    if (Holds(file.bytes, "PRIVATE KEY")) {
      throw Error(Shown(name) + " holds a private key; give its public key (" + Shown(PublicKeyName(name)) + ")");
    }
    throw Error(Shown(name) + " holds no public key in PEM form");
  }
  RequireEd25519(key.get(), name);
  return PublicKey(std::move(key));
}

std::string RawPublicKey(const PublicKey& key) {
  std::string raw(RawPublicKeySize, '\0');
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.handle(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1 ||
      length != RawPublicKeySize)
    throw Error("Cannot take the key's raw bytes: " + CryptoReason());
  return raw;
}

PublicKey PublicKeyFromRaw(std::string_view raw) {
  if (raw.size() != RawPublicKeySize) throw Error("A raw Ed25519 public key is 32 bytes");
  detail::KeyHandle key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                    reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  if (!key) throw Error("Not an Ed25519 public key: " + CryptoReason());
  return PublicKey(std::move(key));
}

std::string Fingerprint(const PublicKey& key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key.handle(), &der);
  if (length <= 0) throw Error("Cannot take the key's fingerprint: " + CryptoReason());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const int done = EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (done != 1) throw Error("Cannot take the key's fingerprint: " + CryptoReason());
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < digestLength; ++i) {
    text += Hex[digest[i] >> 4];
    text += Hex[digest[i] & 0xF];
  }
  return text;
}

}  // namespace sign
