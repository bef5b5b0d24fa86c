// Signed records on the real program and the simulated board: key new,
// calibrate and verify --sign, audit --key and --chain, report --key.
// OpenSSL's own command line checks the signatures and the fingerprint, so
// they hold without this program.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <string>
#include <vector>

#include "CliRun.h"
#include "cli/Output.h"
#include "cli/Signing.h"
#include "files/SafeFile.h"
#include "sign/Keys.h"
#include "sign/Signatures.h"

namespace {

using clitest::Board;
using clitest::Json;
using clitest::Result;
using clitest::World;

using clitest::Words;

QStringList Calibrate(const World& world, const QStringList& more) {
  return Words({"calibrate", "--range", "1", "--offset-point", "-9.5", "--gain-point", "9.5", "--apply-command"}) +
         QStringList{world.ApplyCommand()} + more;
}

struct Ran {
  int exit = -1;
  QByteArray out;
  QByteArray err;
};

// openssl in the world's folder.
Ran Openssl(const World& world, const QStringList& args) {
  QProcess process;
  process.setWorkingDirectory(world.Folder());
  process.start(QStringLiteral("openssl"), args);
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
          process.readAllStandardError()};
}

// What OpenSSL says of RECORD.sig: 0 when it is key's signature of RECORD.
int OpensslVerify(const World& world, const QString& publicKey, const QString& record) {
  return Openssl(world, {QStringLiteral("pkeyutl"), QStringLiteral("-verify"), QStringLiteral("-pubin"),
                         QStringLiteral("-inkey"), publicKey, QStringLiteral("-rawin"), QStringLiteral("-in"), record,
                         QStringLiteral("-sigfile"), record + QStringLiteral(".sig")})
      .exit;
}

void Store(const World& world, const QString& name, const QByteArray& bytes) {
  QFile file(world.Path(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t ModeOf(const World& world, const QString& name) {
  struct stat status {};
  EXPECT_EQ(::stat(QFile::encodeName(world.Path(name)).constData(), &status), 0) << name.toStdString();
  return status.st_mode & 07777;
}

// A key pair made by the program; the fingerprint it printed.
QString NewKey(const World& world, const char* name) {
  const Result r = world.Run(Words({"key", "new", "--out", name}));
  EXPECT_EQ(r.exit, 0) << r;
  const QString line = r.out.split(QLatin1Char('\n')).filter(QStringLiteral("fingerprint ")).value(0);
  return line.mid(QStringLiteral("fingerprint ").size());
}

// A calibration with its as-found and as-left checks, its record signed.
void SignedCalibration(const World& world, const char* key, const QStringList& more = {}) {
  const Result r =
      world.Run(Calibrate(world, Words({"--check-at", "0", "--samples", "4", "--fit", "two-point", "--tolerance", "2",
                                        "--out", "cal.bin", "--record", "cal.json", "--sign", key}) +
                                     more));
  ASSERT_EQ(r.exit, 0) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("signature written to cal.json.sig"))) << r;
}

// key new: a 0600 private key and its public key, whose fingerprint OpenSSL
// gives too; nothing under either name is ever replaced.
TEST(CliSign, KeyNewMakesAPairOnceAndNeverReplacesIt) {
  World world;
  const QString fingerprint = NewKey(world, "lab.key");
  EXPECT_EQ(ModeOf(world, QStringLiteral("lab.key")), 0600u);
  EXPECT_TRUE(world.Read(QStringLiteral("lab.key")).startsWith("-----BEGIN PRIVATE KEY-----"));
  EXPECT_TRUE(world.Read(QStringLiteral("lab.key.pub")).startsWith("-----BEGIN PUBLIC KEY-----"));
  const Ran der = Openssl(world, Words({"pkey", "-pubin", "-in", "lab.key.pub", "-outform", "DER"}));
  ASSERT_EQ(der.exit, 0) << der.err.toStdString();
  EXPECT_EQ(fingerprint, QString::fromLatin1(QCryptographicHash::hash(der.out, QCryptographicHash::Sha256).toHex()));
  // OpenSSL reads the private key as the same pair's.
  const Ran derived = Openssl(world, Words({"pkey", "-in", "lab.key", "-pubout", "-outform", "DER"}));
  EXPECT_EQ(derived.out, der.out);

  const QByteArray privateKey = world.Read(QStringLiteral("lab.key"));
  const QByteArray publicKey = world.Read(QStringLiteral("lab.key.pub"));
  Store(world, QStringLiteral("other.key.pub"), "kept");
  const struct {
    const char* out;
    const char* says;
  } refused[] = {
      {"lab.key", "lab.key exists; a key is never replaced"},
      {"other.key", "other.key.pub exists; a key is never replaced"},  // the public half alone
  };
  for (const auto& c : refused) {
    const Result r = world.Run(Words({"key", "new", "--out", c.out}));
    EXPECT_EQ(r.exit, 4) << c.out << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r;
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r;
  }
  EXPECT_EQ(world.Read(QStringLiteral("lab.key")), privateKey);
  EXPECT_EQ(world.Read(QStringLiteral("lab.key.pub")), publicKey);
  EXPECT_EQ(world.Read(QStringLiteral("other.key.pub")), "kept");
  EXPECT_FALSE(world.Files().contains(QStringLiteral("other.key")));
}

// The signatures a real calibrate and verify wrote are the ones OpenSSL
// accepts, and audit --key says they hold.
TEST(CliSign, CalibrateAndVerifySignTheirRecordAsOpensslChecksIt) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  const QString fingerprint = NewKey(world, "lab.key");
  SignedCalibration(world, "lab.key");
  EXPECT_EQ(world.Read(QStringLiteral("cal.json.sig")).size(), 64);
  EXPECT_EQ(OpensslVerify(world, QStringLiteral("lab.key.pub"), QStringLiteral("cal.json")), 0);

  const Result verify =
      world.Run(Words({"verify", "--range", "1", "--table", "cal.bin", "--at", "-5", "--at", "5", "--tolerance", "4",
                       "--record", "v.json", "--sign", "lab.key", "--json", "--apply-command"}) +
                QStringList{world.ApplyCommand()});
  ASSERT_TRUE(verify.exit == 0 || verify.exit == 1) << verify;
  // --json: standard output holds the record alone, which is the file's.
  EXPECT_EQ(clitest::ParseJson(verify.outBytes), clitest::ParseJson(world.Read(QStringLiteral("v.json"))));
  EXPECT_EQ(OpensslVerify(world, QStringLiteral("lab.key.pub"), QStringLiteral("v.json")), 0);

  for (const char* record : {"cal.json", "v.json"}) {
    const Result audit = world.Run(Words({"audit", record, "--key", "lab.key.pub"}));
    EXPECT_EQ(audit.exit, 0) << audit;
    EXPECT_EQ(audit.out, QString::fromLatin1(record) + QStringLiteral(": the record holds\n"));
    EXPECT_EQ(audit.err, QStringLiteral("syscal-cli: %1 is signed by key %2\n").arg(record, fingerprint));
  }

  // Again without --force: the record and its signature stay as they were,
  // nothing is applied.
  const QByteArray signature = world.Read(QStringLiteral("cal.json.sig"));
  QFile::remove(world.Path(QStringLiteral("source")));
  QFile::remove(world.Path(QStringLiteral("cal.json")));
  const Result again =
      world.Run(Calibrate(world, Words({"--out", "new.bin", "--record", "cal.json", "--sign", "lab.key"})));
  EXPECT_EQ(again.exit, 4) << again;
  EXPECT_TRUE(again.err.contains(QStringLiteral("cal.json.sig exists; give --force to replace it"))) << again;
  EXPECT_EQ(world.Read(QStringLiteral("cal.json.sig")), signature);
  EXPECT_FALSE(world.Files().contains(QStringLiteral("source")));
  // With --force a signature there is replaced, and agrees with the record.
  Store(world, QStringLiteral("cal.json.sig"), "stale");
  SignedCalibration(world, "lab.key", Words({"--force"}));
  EXPECT_EQ(OpensslVerify(world, QStringLiteral("lab.key.pub"), QStringLiteral("cal.json")), 0);
}

// A key that cannot sign, or names that would lose a file, are refused
// before any voltage is applied, and nothing is written.
TEST(CliSign, AKeyThatCannotSignIsRefusedBeforeAnythingIsApplied) {
  World world;
  world.Use(Board(0, 1, 0));
  NewKey(world, "lab.key");
  ASSERT_TRUE(QFile::copy(world.Path(QStringLiteral("lab.key")), world.Path(QStringLiteral("open.key"))));
  ASSERT_EQ(::chmod(QFile::encodeName(world.Path(QStringLiteral("open.key"))).constData(), 0644), 0);
  ASSERT_TRUE(QFile::copy(world.Path(QStringLiteral("lab.key.pub")), world.Path(QStringLiteral("public.key"))));
  ASSERT_EQ(::chmod(QFile::encodeName(world.Path(QStringLiteral("public.key"))).constData(), 0600), 0);
  const struct {
    const char* name;
    QStringList options;
    int exit;
    const char* says;
  } cases[] = {
      {"a key group and others may read", Words({"--record", "r.json", "--sign", "open.key"}), 4, "chmod 600"},
      {"a missing key", Words({"--record", "r.json", "--sign", "none.key"}), 4, "none.key"},
      {"a public key", Words({"--record", "r.json", "--sign", "public.key"}), 4, "public.key"},
      {"the key as the record", Words({"--record", "lab.key", "--sign", "lab.key", "--force"}), 2,
       "--sign lab.key and --record lab.key name the same file"},
      {"the key as the table", Words({"--out", "lab.key", "--record", "r.json", "--sign", "lab.key", "--force"}), 2,
       "name the same file"},
      {"the signature as the table", Words({"--out", "r.json.sig", "--record", "r.json", "--sign", "lab.key"}), 2,
       "name the same file"},
      {"the signature as the key", Words({"--record", "lab", "--sign", "lab.sig"}), 2, "name the same file"},
  };
  Store(world, QStringLiteral("lab.sig"), "");  // for the last case, a name that exists
  const QStringList before = world.Files();
  for (const auto& c : cases) {
    const Result r = world.Run(Calibrate(world, c.options));
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << c.name << "\n" << r;
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
    QStringList files = world.Files();
    files.removeAll(QStringLiteral("calls.jsonl"));  // the board may have been opened, never a voltage applied
    EXPECT_EQ(files, before) << c.name;
  }
  EXPECT_EQ(world.Read(QStringLiteral("lab.key")).left(27), "-----BEGIN PRIVATE KEY-----");
}

// audit --key: the signature first; any changed byte of the record or the
// signature, a missing signature or another key's is a difference, on one
// line. Without --key, one line on standard error says what was not checked.
TEST(CliSign, AuditWithTheKeyFindsAnyChangedByte) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  NewKey(world, "lab.key");
  NewKey(world, "other.key");
  SignedCalibration(world, "lab.key");
  const QByteArray record = world.Read(QStringLiteral("cal.json"));
  const QByteArray signature = world.Read(QStringLiteral("cal.json.sig"));
  QByteArray flipped = signature;
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
  QByteArray spaced = record;
  spaced.replace("{\n  \"schema\"", "{\n   \"schema\"");  // one byte of whitespace: the same JSON

  struct Case {
    const char* name;
    QByteArray record;
    QByteArray signature;  // empty: removed
    const char* key;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"one byte of whitespace", spaced, signature, "lab.key.pub", "is not key"},
      {"a trailing newline", record + '\n', signature, "lab.key.pub", "is not key"},
      {"another key", record, signature, "other.key.pub", "is not key"},
      {"a changed signature", record, flipped, "lab.key.pub", "is not key"},
      {"a missing signature", record, {}, "lab.key.pub", "cal.json is not signed: cal.json.sig is missing"},
      {"a short signature", record, signature.left(63), "lab.key.pub", "63 bytes, not 64"},
  };
  ASSERT_NE(spaced, record);
  for (const Case& c : cases) {
    Store(world, QStringLiteral("cal.json"), c.record);
    if (c.signature.isEmpty()) {
      QFile::remove(world.Path(QStringLiteral("cal.json.sig")));
    } else {
      Store(world, QStringLiteral("cal.json.sig"), c.signature);
    }
    const Result r = world.Run(Words({"audit", "cal.json", "--key", c.key}));
    EXPECT_EQ(r.exit, 1) << c.name << "\n" << r;
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("cal.json: "))) << c.name << "\n" << r;
    EXPECT_TRUE(r.out.contains(QString::fromLatin1(c.says))) << c.name << "\n" << r;
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 1) << c.name << "\n" << r;
    EXPECT_TRUE(r.err.isEmpty()) << c.name << "\n" << r;
  }

  // Without --key, the whitespace edit is the same record, and audit says
  // that its signature was not checked; without a signature, that it has none.
  Store(world, QStringLiteral("cal.json"), spaced);
  Store(world, QStringLiteral("cal.json.sig"), signature);
  const Result unchecked = world.Run(Words({"audit", "cal.json"}));
  EXPECT_EQ(unchecked.exit, 0) << unchecked;
  EXPECT_EQ(unchecked.out, QStringLiteral("cal.json: the record holds\n"));
  EXPECT_EQ(unchecked.err,
            QStringLiteral("syscal-cli: cal.json: its signature cal.json.sig was not checked; give --key PUBLIC to "
                           "check it\n"));
  QFile::remove(world.Path(QStringLiteral("cal.json.sig")));
  const Result bare = world.Run(Words({"audit", "cal.json"}));
  EXPECT_EQ(bare.exit, 0) << bare;
  EXPECT_EQ(bare.err, QStringLiteral("syscal-cli: cal.json: unsigned (no cal.json.sig)\n"));

  // A key file that is no public key is the key's fault, not the record's.
  const Result privateAsPublic = world.Run(Words({"audit", "cal.json", "--key", "lab.key"}));
  EXPECT_EQ(privateAsPublic.exit, 4) << privateAsPublic;
  EXPECT_TRUE(privateAsPublic.out.isEmpty()) << privateAsPublic;
}

// audit --chain: each record names the SHA-256 of the one before it, so a
// record removed or replaced breaks the chain, named on one line.
TEST(CliSign, AuditChainNamesTheFirstBreak) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  ASSERT_EQ(world.Run(Calibrate(world, Words({"--out", "cal.bin", "--record", "first.json"}))).exit, 0);
  const Json first = clitest::ParseJson(world.Read(QStringLiteral("first.json")));
  // Each later record names the one before, as a run with the previous record given writes it.
  const auto after = [&first](const QByteArray& before, const char* operatorName, const char* serial = nullptr) {
    Json record = first;
    record["operator"] = operatorName;
    if (serial) record["serial"] = serial;
    record["previous_record_sha256"] =
        QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex().toStdString();
    return QByteArray::fromStdString(record.dump(2));
  };
  const QByteArray r1 = world.Read(QStringLiteral("first.json"));
  const QByteArray r2 = after(r1, "J. Rivera");
  const QByteArray r3 = after(r2, "K. Osei");
  const QByteArray replaced = after(r1, "Someone else");
  const QByteArray unitA = after(r1, "J. Rivera", "A-17");
  const QByteArray unitB = after(unitA, "J. Rivera", "B-4");
  Json unnamed = first;
  unnamed["operator"] = "J. Rivera";
  for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{
           {QStringLiteral("r1.json"), r1},
           {QStringLiteral("r2.json"), r2},
           {QStringLiteral("r3.json"), r3},
           {QStringLiteral("replaced.json"), replaced},
           {QStringLiteral("a.json"), unitA},
           {QStringLiteral("b.json"), unitB},
           {QStringLiteral("unnamed.json"), QByteArray::fromStdString(unnamed.dump(2))}})
    Store(world, name, bytes);
  const QString r2Hash = QString::fromLatin1(QCryptographicHash::hash(r2, QCryptographicHash::Sha256).toHex());

  const struct {
    const char* name;
    QStringList records;
    const char* says;  // the last line; exit status 1 unless it holds
  } cases[] = {
      {"whole", Words({"r1.json", "r2.json", "r3.json"}), "chain of 3 records: each names the one before it"},
      {"the middle record removed", Words({"r1.json", "r3.json"}),
       "r3.json: the chain breaks here: it names SHA-256 %1 as the record before it, but r1.json is "},
      {"the middle record replaced", Words({"r1.json", "replaced.json", "r3.json"}),
       "r3.json: the chain breaks here: it names SHA-256 %1 as the record before it, but replaced.json is "},
      {"a record naming none", Words({"r1.json", "unnamed.json", "r3.json"}),
       "unnamed.json: the chain breaks here: it names no record as the record before it, but r1.json is "},
      {"out of order", Words({"r2.json", "r1.json"}), "r1.json: the chain breaks here: it names no record"},
      {"another unit", Words({"r1.json", "a.json", "b.json"}),
       "b.json: the chain breaks here: it is of unit B-4, a.json of unit A-17"},
  };
  for (const auto& c : cases) {
    const Result r = world.Run(Words({"audit", "--chain"}) + c.records);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const bool holds = QString::fromLatin1(c.says).startsWith(QStringLiteral("chain"));
    EXPECT_EQ(r.exit, holds ? 0 : 1) << c.name << "\n" << r;
    // A line per record, each of which holds, then the chain's.
    ASSERT_EQ(lines.size(), c.records.size() + 1) << c.name << "\n" << r;
    for (qsizetype i = 0; i < c.records.size(); ++i)
      EXPECT_EQ(lines[i], c.records[i] + QStringLiteral(": the record holds")) << c.name;
    EXPECT_TRUE(lines.last().startsWith(QString::fromLatin1(c.says).replace(QStringLiteral("%1"), r2Hash)))
        << c.name << "\n"
        << r;
  }
  // A record of an unbroken chain that does not hold itself fails the audit.
  Json edited = clitest::ParseJson(r3);
  edited["table"]["sha256"] = std::string(64, '0');
  Store(world, QStringLiteral("r3.json"), QByteArray::fromStdString(edited.dump(2)));
  const Result r = world.Run(Words({"audit", "--chain", "r1.json", "r2.json", "r3.json"}));
  EXPECT_EQ(r.exit, 1) << r;
  EXPECT_TRUE(r.out.contains(QStringLiteral("\nr3.json: table "))) << r;
  EXPECT_TRUE(r.out.endsWith(QStringLiteral("chain of 3 records: each names the one before it\n"))) << r;
}

// report --key: the fingerprint on the certificate once the signature
// holds; a record whose signature does not is refused and nothing written.
TEST(CliSign, ReportShowsTheFingerprintOfASignatureThatHolds) {
  World world;
  world.Use(Board(23, 0.9975, 0.6));
  const QString fingerprint = NewKey(world, "lab.key");
  SignedCalibration(world, "lab.key");
  const Result r = world.Run(Words({"report", "cal.json", "--pdf", "cal.pdf", "--key", "lab.key.pub"}));
  ASSERT_EQ(r.exit, 0) << r;
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {world.Path(QStringLiteral("cal.pdf")), QStringLiteral("-")});
  ASSERT_TRUE(text.waitForFinished(60000));
  // pdftotext may break the 64 digits where the line wraps.
  const QString words =
      QString::fromUtf8(text.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
  // The label and its value stand in columns of their own, which the text
  // extraction gives apart.
  EXPECT_TRUE(words.contains(QStringLiteral("Recordsignedbykey"))) << words.toStdString();
  EXPECT_TRUE(words.contains(fingerprint)) << words.toStdString();
  // Without --key no such line.
  ASSERT_EQ(world.Run(Words({"report", "cal.json", "--pdf", "plain.pdf"})).exit, 0);
  QProcess plain;
  plain.start(QStringLiteral("pdftotext"), {world.Path(QStringLiteral("plain.pdf")), QStringLiteral("-")});
  ASSERT_TRUE(plain.waitForFinished(60000));
  EXPECT_FALSE(plain.readAllStandardOutput().contains("signed by key"));

  Store(world, QStringLiteral("cal.json"), world.Read(QStringLiteral("cal.json")) + '\n');
  const Result refused = world.Run(Words({"report", "cal.json", "--pdf", "bad.pdf", "--key", "lab.key.pub"}));
  EXPECT_EQ(refused.exit, 4) << refused;
  EXPECT_TRUE(refused.err.contains(QStringLiteral("record cal.json is refused: cal.json.sig is not key"))) << refused;
  EXPECT_FALSE(world.Files().contains(QStringLiteral("bad.pdf")));
}

}  // namespace

// The signature is over the bytes the run wrote, made before either is
// published and published with the record: what another writes to the
// record afterwards is not signed.
TEST(CliSign, TheSignatureIsOverTheBytesTheRunWrote) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString() + "/";
  sign::MakeKeyPair(folder + "lab.key");
  cli::Kept kept;
  kept.record = folder + "rec.json";
  kept.sign = folder + "lab.key";
  cli::Outputs outputs(kept.record, false, stdout);
  const cli::RecordSigner signer(kept, false, outputs, {});
  outputs.SignWith(signer);
  const std::string written = R"({"command": "verify"})";
  outputs.Write({}, written);
  const sign::PublicKey key = sign::LoadPublicKey(sign::PublicKeyName(folder + "lab.key"));
  EXPECT_EQ(sign::VerifyFile(key, *kept.record).outcome, sign::Verdict::Outcome::Good);
  files::Replace(*kept.record, files::Bytes(R"({"command": "verify", "changed": "by another"})"));
  EXPECT_EQ(sign::VerifyFileBytes(key, *kept.record, files::Bytes(written)).outcome, sign::Verdict::Outcome::Good);
  EXPECT_EQ(sign::VerifyFile(key, *kept.record).outcome, sign::Verdict::Outcome::BadSignature);
}
