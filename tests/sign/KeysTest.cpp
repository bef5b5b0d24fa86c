// Ed25519 key pairs and their files: what OpenSSL's command line makes of
// ours, what we make of its, and every file we refuse to write or to read.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/SafeFile.h"
#include "sign/Keys.h"
#include "tests/sign/SignTestSupport.h"

namespace {

using namespace sign_test;

// Every entry of a folder (links not followed) with what it holds.
std::map<std::string, std::string> Listing(const fs::path& dir) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::path& path = entry.path();
    if (fs::is_symlink(fs::symlink_status(path))) {
      listing[path.filename()] = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_directory(path)) {
      listing[path.filename()] = "folder";
    } else {
      listing[path.filename()] = ReadAll(path);
    }
  }
  return listing;
}

std::string OpenSslFingerprint(const std::string& pkeyArguments) {
  return Output("openssl pkey " + pkeyArguments + " -outform DER | sha256sum").substr(0, 64);
}

class KeysTest : public Folder {};

TEST_F(KeysTest, MakesAPairOpenSslReadsWithThePrivateKeyOwnerOnly) {
  const fs::path key = dir_ / "key";
  const mode_t before = ::umask(0);  // the widest umask: the private key is still 0600, the public one 0644
  const sign::KeyPairFiles pair = sign::MakeKeyPair(key);
  const mode_t during = ::umask(before);
  EXPECT_EQ(during, 0u) << "the caller's umask is restored";

  EXPECT_EQ(pair.privateKey, key.string());
  EXPECT_EQ(pair.publicKey, key.string() + ".pub");
  EXPECT_EQ(PermissionsOf(key), 0600u);
  EXPECT_EQ(PermissionsOf(pair.publicKey), 0644u) << "nobody else may replace what a record is checked with";
  EXPECT_EQ(ReadAll(key).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << "PKCS#8";
  const std::string publicPem = ReadAll(pair.publicKey);
  EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << "SubjectPublicKeyInfo";
  EXPECT_EQ(Listing(dir_).size(), 2u) << "no temporary file stays";

  // OpenSSL takes our private key for an Ed25519 one whose public half is
  // the file beside it, and prints our fingerprint.
  EXPECT_NE(Output("openssl pkey -in " + Quoted(key) + " -noout -text").find("ED25519"), std::string::npos);
  EXPECT_EQ(Output("openssl pkey -in " + Quoted(key) + " -pubout"), publicPem);
  EXPECT_EQ(pair.fingerprint, OpenSslFingerprint("-pubin -in " + Quoted(pair.publicKey)));
  EXPECT_EQ(sign::Fingerprint(sign::LoadPrivateKey(key).Public()), pair.fingerprint);
  EXPECT_EQ(sign::Fingerprint(sign::LoadPublicKey(pair.publicKey)), pair.fingerprint);

  EXPECT_NE(sign::MakeKeyPair(dir_ / "other").fingerprint, pair.fingerprint) << "each pair is new";
}

TEST_F(KeysTest, FingerprintOfOpenSslsKeyIsTheOpenSslPipeline) {
  const fs::path key = dir_ / "theirs";
  const fs::path pub = dir_ / "theirs.pub";
  GenerateKey(key, "-algorithm ed25519");
  ASSERT_EQ(ExitStatus("openssl pkey -in " + Quoted(key) + " -pubout -out " + Quoted(pub)), 0);
  const std::string expected = OpenSslFingerprint("-in " + Quoted(key) + " -pubout");
  ASSERT_EQ(expected.find_first_not_of("0123456789abcdef"), std::string::npos) << expected;
  EXPECT_EQ(sign::Fingerprint(sign::LoadPrivateKey(key).Public()), expected);
  EXPECT_EQ(sign::Fingerprint(sign::LoadPublicKey(pub)), expected);
}

TEST_F(KeysTest, NeverReplacesOrWritesThroughAnythingExisting) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& key)> setUp;
    std::string refused;  // the name in the error
  };
  const std::vector<Case> cases = {
      {"a private key file", [](const fs::path& key) { WriteAll(key, "old key"); }, "key"},
      {"a public key file", [](const fs::path& key) { WriteAll(key.string() + ".pub", "old public key"); }, "key.pub"},
      {"a link to a file",
       [](const fs::path& key) {
         WriteAll(key.parent_path() / "target", "old key");
         fs::create_symlink("target", key);
       },
       "key"},
      {"a link to nothing", [](const fs::path& key) { fs::create_symlink("nothing", key); }, "key"},
      {"a public key's link to nothing",
       [](const fs::path& key) { fs::create_symlink("nothing", key.string() + ".pub"); }, "key.pub"},
      {"a folder", [](const fs::path& key) { fs::create_directory(key); }, "key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = dir_ / c.what;
    fs::create_directory(dir);
    c.setUp(dir / "key");
    const auto before = Listing(dir);
    try {
      sign::MakeKeyPair(dir / "key");
      ADD_FAILURE() << "written";
    } catch (const files::Error& error) {
      EXPECT_EQ(error.kind(), files::Error::Kind::Exists);
      EXPECT_EQ(error.name(), (dir / c.refused).string());
    }
    EXPECT_EQ(Listing(dir), before) << "nothing made, changed or left behind";
  }
}

TEST_F(KeysTest, LoadPrivateKeyRefusesWithOneLineNamingTheFile) {
  const fs::path good = dir_ / "good";
  GenerateKey(good, "-algorithm ed25519");
  const auto copyWithMode = [&good](mode_t mode) {
    return [&good, mode](const fs::path& key) {
      fs::copy_file(good, key);
      ASSERT_EQ(::chmod(key.c_str(), mode), 0);
    };
  };
  const auto withBytes = [](const std::string& bytes) {
    return [bytes](const fs::path& key) {
      WriteAll(key, bytes);
      ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    };
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& key)> setUp;
    std::vector<std::string> said;  // in the message, besides the name
    bool fixedByTheCommandShown = false;
  };
  const std::vector<Case> cases = {
      {"readable by all", copyWithMode(0644), {"mode 0644", "; run: chmod 600 "}, true},
      {"readable by the group", copyWithMode(0640), {"mode 0640"}, true},
      {"writable by others", copyWithMode(0602), {"mode 0602"}, true},
      {"runnable by the group", copyWithMode(0610), {"mode 0610"}, true},
      {"a link to a key readable by all",
       [&good](const fs::path& key) {
         ASSERT_EQ(::chmod(good.c_str(), 0644), 0);
         fs::create_symlink(good, key);
       },
       {"mode 0644"},
       true},
      {"missing", [](const fs::path&) {}, {"Cannot read key", "No such file"}},
      {"a folder", [](const fs::path& key) { fs::create_directory(key); }, {"not a regular file (a folder)"}},
      {"a FIFO", [](const fs::path& key) { ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }, {"(a FIFO)"}},
      {"too large", withBytes(std::string(sign::MaxKeyFileBytes + 1, 'A')), {"larger than 65536 bytes"}},
      {"not PEM", withBytes("ssh-ed25519 AAAA\n"), {"holds no private key"}},
      {"an RSA key",
       [](const fs::path& key) { GenerateKey(key, "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"); },
       {"holds an RSA key, not an Ed25519 key"}},
      {"an EC key",
       [](const fs::path& key) { GenerateKey(key, "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"); },
       {"holds an EC key, not an Ed25519 key"}},
      {"a public key",
       [&good](const fs::path& key) {
         ASSERT_EQ(ExitStatus("umask 077 && openssl pkey -in " + Quoted(good) + " -pubout -out " + Quoted(key)), 0);
       },
       {"holds no private key"}},
      {"an encrypted key",
       [](const fs::path& key) {
         const fs::path passphrase = key.string() + ".passphrase";
         WriteAll(passphrase, "not asked for\n");
         GenerateKey(key, "-algorithm ed25519 -aes-256-cbc -pass file:" + Quoted(passphrase));
       },
       {"encrypted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(good.c_str(), 0600), 0);
    const fs::path dir = dir_ / c.what;
    fs::create_directory(dir);
    const fs::path key = dir / "key";
    c.setUp(key);
    try {
      sign::LoadPrivateKey(key);
      ADD_FAILURE() << "loaded";
    } catch (const sign::Error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(key.string()), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      for (const std::string& said : c.said) {
        EXPECT_NE(message.find(said), std::string::npos) << message << "\nlacks: " << said;
      }
      if (c.fixedByTheCommandShown) {
        // The command, as a shell takes it (these names hold spaces).
        const auto at = message.rfind("run: ");
        ASSERT_NE(at, std::string::npos) << message;
        ASSERT_EQ(ExitStatus(message.substr(at + 5)), 0) << message;
        EXPECT_NO_THROW(sign::LoadPrivateKey(key));
      }
    }
  }
}

TEST_F(KeysTest, LoadPrivateKeyTakesOwnerOnlyModesAndFollowsLinks) {
  const fs::path key = dir_ / "key";
  const sign::KeyPairFiles pair = sign::MakeKeyPair(key);
  fs::create_symlink("key", dir_ / "link");  // the link's own mode is 0777
  for (const mode_t mode : {0600, 0400, 0700}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(key.c_str(), mode), 0);
    EXPECT_EQ(sign::Fingerprint(sign::LoadPrivateKey(key).Public()), pair.fingerprint);
    EXPECT_EQ(sign::Fingerprint(sign::LoadPrivateKey(dir_ / "link").Public()), pair.fingerprint);
  }
}

TEST_F(KeysTest, LoadPublicKeyRefusesWhatIsNoEd25519PublicKey) {
  const fs::path rsa = dir_ / "rsa";
  GenerateKey(rsa, "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  ASSERT_EQ(ExitStatus("openssl pkey -in " + Quoted(rsa) + " -pubout -out " + Quoted(dir_ / "rsa.pub")), 0);
  const sign::KeyPairFiles pair = sign::MakeKeyPair(dir_ / "key");
  WriteAll(dir_ / "garbage", "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n");
  fs::create_directory(dir_ / "folder");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir_ / "rsa.pub", "holds an RSA key, not an Ed25519 key"},
      {pair.privateKey, "holds a private key; give its public key (" + pair.publicKey + ")"},
      {dir_ / "garbage", "holds no public key"},
      {dir_ / "folder", "not a regular file (a folder)"},
      {dir_ / "missing", "No such file"},
  };
  for (const auto& [name, said] : cases) {
    SCOPED_TRACE(name);
    try {
      sign::LoadPublicKey(name);
      ADD_FAILURE() << "loaded";
    } catch (const sign::Error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(name.string()), std::string::npos) << message;
      EXPECT_NE(message.find(said), std::string::npos) << message;
    }
  }
}

}  // namespace
