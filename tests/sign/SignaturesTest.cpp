// Detached signatures over a file's bytes, checked both ways against
// OpenSSL's command line, and every verdict the verifier can give.
#include <functional>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "sign/Keys.h"
#include "sign/Signatures.h"
#include "tests/sign/SignTestSupport.h"

namespace {

using namespace sign_test;
using Outcome = sign::Verdict::Outcome;

// Bytes a text tool could mangle: a NUL, a CR, no final newline.
const std::string Record = std::string("{\"record\": 3,\r\n \"bytes\": \"a\0b\"}", 31);

// Builds the command only; the tests run it through ExitStatus. With -rawin, pkeyutl takes the
// file as the message itself and not as a ready-made digest, which is what Ed25519 needs.
std::string OpenSslVerify(const fs::path& pub, const fs::path& file, const fs::path& signature) {
  return "openssl pkeyutl -verify -pubin -inkey " + Quoted(pub) + " -rawin -in " + Quoted(file) + " -sigfile " +
         Quoted(signature);
}

// Gives each test its own folder holding a new key pair and a record without a signature, so no
// test sees another's files. Folder's TearDown removes them all.
class SignaturesTest : public Folder {
 protected:
  void SetUp() override {
    // Must come first: it sets dir_, under which the key pair and the record are then placed.
    Folder::SetUp();
    pair_ = sign::MakeKeyPair(dir_ / "key");
    record_ = dir_ / "cal.json";
    WriteAll(record_, Record);
  }

  sign::KeyPairFiles pair_;
  fs::path record_;
};

TEST_F(SignaturesTest, OpenSslAcceptsOurSignatureAndNotOnceAByteChanged) {
  // Keep succeeds here because the new folder holds no signature yet.
  const std::string signature = sign::SignFile(sign::LoadPrivateKey(pair_.privateKey), record_, files::Existing::Keep);
  EXPECT_EQ(signature, record_.string() + ".sig");
  EXPECT_EQ(ReadAll(signature).size(), sign::SignatureSize);
  EXPECT_EQ(ExitStatus(OpenSslVerify(pair_.publicKey, record_, signature)), 0);
  const sign::Verdict good = sign::VerifyFile(sign::LoadPublicKey(pair_.publicKey), record_);
  EXPECT_EQ(good.outcome, Outcome::Good) << good.message;
  EXPECT_NE(good.message.find(pair_.fingerprint), std::string::npos) << good.message;

  // The first, middle and last byte: for the 31 bytes of Record these are 0, 15 and 30.
  for (const std::size_t at : {std::size_t{0}, Record.size() / 2, Record.size() - 1}) {
    SCOPED_TRACE(at);
    // Each round starts again from Record, so exactly one byte differs from what was signed. The
    // signature file stays as it was.
    std::string changed = Record;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    WriteAll(record_, changed);
    // Expecting exactly 1, not just any failure, rules out a shell that cannot find openssl (127)
    // and a command that ended abnormally (-1).
    EXPECT_EQ(ExitStatus(OpenSslVerify(pair_.publicKey, record_, signature)), 1);
    EXPECT_EQ(sign::VerifyFile(sign::LoadPublicKey(pair_.publicKey), record_).outcome, Outcome::BadSignature);
  }
}

TEST_F(SignaturesTest, WeAcceptOpenSslsKeyAndSignatureAndSignAlike) {
  const fs::path key = dir_ / "theirs";
  const fs::path pub = dir_ / "theirs.pub";
  // VerifyFile is given only the record's path, so OpenSSL's signature has to be written where it
  // looks: the record's name plus .sig.
  const fs::path signature = record_.string() + ".sig";
  GenerateKey(key, "-algorithm ed25519");
  ASSERT_EQ(ExitStatus("openssl pkey -in " + Quoted(key) + " -pubout -out " + Quoted(pub)), 0);
  ASSERT_EQ(ExitStatus("openssl pkeyutl -sign -inkey " + Quoted(key) + " -rawin -in " + Quoted(record_) + " -out " +
                       Quoted(signature)),
            0);
  const sign::Verdict verdict = sign::VerifyFile(sign::LoadPublicKey(pub), record_);
  EXPECT_EQ(verdict.outcome, Outcome::Good) << verdict.message;

  // Ed25519 is deterministic: the same key over the same bytes is the same
  // signature, so ours is OpenSSL's byte for byte.
  const sign::Signature ours = sign::SignBytes(sign::LoadPrivateKey(key), files::Bytes(Record));
  EXPECT_EQ(std::string(ours.begin(), ours.end()), ReadAll(signature));
}

TEST_F(SignaturesTest, VerdictsTellEveryFailureApart) {
  const sign::PrivateKey key = sign::LoadPrivateKey(pair_.privateKey);
  const sign::Signature good = sign::SignBytes(key, files::Bytes(Record));
  const std::string goodBytes(good.begin(), good.end());
  const sign::KeyPairFiles foreign = sign::MakeKeyPair(dir_ / "foreign");
  const fs::path signature = record_.string() + ".sig";
  // One state of the files and the verdict it must give; said is a fragment that the message must
  // contain.
  struct Case {
    const char* what;
    std::function<void()> setUp;
    Outcome outcome;
    std::string said;
  };
  // The lambdas capture locals by reference and run only in the loop below, while those locals
  // still exist.
  const std::vector<Case> cases = {
      {"the signature", [&] { WriteAll(signature, goodBytes); }, Outcome::Good, "is signed by key"},
      {"a changed bit of the signature",
       [&] {
         std::string changed = goodBytes;
         // Flips the top bit of one byte and keeps the length at 64, so the verdict is
         // BadSignature and not NotASignature.
         changed[10] = static_cast<char>(changed[10] ^ 0x80);
         WriteAll(signature, changed);
       },
       Outcome::BadSignature, "is not key"},
      {"another key's signature",
       [&] {
         ASSERT_EQ(sign::SignFile(sign::LoadPrivateKey(foreign.privateKey), record_, files::Existing::Replace),
                   signature.string());
       },
       Outcome::BadSignature, "or another key signed"},
      {"no signature", [] {}, Outcome::MissingSignature, "is missing"},
      {"an empty signature", [&] { WriteAll(signature, ""); }, Outcome::NotASignature, "0 bytes, not 64"},
      {"a byte short", [&] { WriteAll(signature, goodBytes.substr(1)); }, Outcome::NotASignature, "63 bytes"},
      {"a byte more", [&] { WriteAll(signature, goodBytes + "\n"); }, Outcome::NotASignature, "larger than 64"},
      {"a folder", [&] { fs::create_directory(signature); }, Outcome::Unreadable, "not a regular file"},
      {"no record",
       [&] {
         // The signature is present and right, so the missing record alone decides the verdict.
         WriteAll(signature, goodBytes);
         fs::remove(record_);
       },
       Outcome::Unreadable, "no such file"},
  };
  const sign::PublicKey pub = sign::LoadPublicKey(pair_.publicKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, be it a file or a folder. The case without a signature
    // relies on this, since its own step does nothing.
    fs::remove_all(signature);
    // Comes before setUp, because one case signs the record and another removes it.
    WriteAll(record_, Record);
    c.setUp();
    const sign::Verdict verdict = sign::VerifyFile(pub, record_);
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.message;
    EXPECT_NE(verdict.message.find(c.said), std::string::npos) << verdict.message;
    EXPECT_EQ(verdict.message.find('\n'), std::string::npos) << verdict.message;
    if (c.outcome != Outcome::Good) {
      EXPECT_NE(verdict.message.find(dir_.string()), std::string::npos) << "names a file";
    }
  }
}

TEST_F(SignaturesTest, SignFileReplacesASignatureOnlyWhenTold) {
  const sign::PrivateKey key = sign::LoadPrivateKey(pair_.privateKey);
  const sign::PublicKey pub = sign::LoadPublicKey(pair_.publicKey);
  const fs::path signature = record_.string() + ".sig";
  // These 18 bytes are no valid signature, yet Keep must refuse: what counts is that the file
  // exists.
  WriteAll(signature, "an older signature");
  try {
    sign::SignFile(key, record_, files::Existing::Keep);
    // Reached only if SignFile did not throw. ADD_FAILURE records the failure without throwing, so
    // the handler below does not see it.
    ADD_FAILURE() << "replaced";
  } catch (const files::Error& error) {
    EXPECT_EQ(error.kind(), files::Error::Kind::Exists);
  }
  EXPECT_EQ(ReadAll(signature), "an older signature");
  sign::SignFile(key, record_, files::Existing::Replace);
  EXPECT_EQ(sign::VerifyFile(pub, record_).outcome, Outcome::Good);

  // An empty file is signed as any other; a missing one is refused.
  WriteAll(record_, "");
  // Replace is needed, as the signature of the earlier content is still there.
  sign::SignFile(key, record_, files::Existing::Replace);
  EXPECT_EQ(sign::VerifyFile(pub, record_).outcome, Outcome::Good);
  EXPECT_THROW(sign::SignFile(key, dir_ / "missing.json", files::Existing::Keep), sign::Error);
  // The refused call must not leave a signature behind.
  EXPECT_FALSE(fs::exists(dir_ / "missing.json.sig"));
}

}  // namespace
