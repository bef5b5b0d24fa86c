// syscal-cli key new: an Ed25519 key pair to sign records with (sign/Keys.h).
// The private key is written once, mode 0600, and never shown: only its
// file's name and the public key's fingerprint are printed.
#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Print.h"
#include "files/SafeFile.h"
#include "sign/Keys.h"

namespace cli {

namespace {

struct Args {
  std::string out;  // the private key's file
};

options::Options Rows(Args& a) {
  return {{.name = "out",
           .value = "FILE",
           .help = QStringLiteral("The private key's file, written with mode 0600; the public key goes beside it as "
                                  "FILE.pub. Neither may exist: a key is never replaced."),
           .required = true,
           .read = options::FileName(a.out)}};
}

Exit Run(const Args& a, std::FILE* out, std::FILE*) {
  sign::KeyPairFiles pair;
  try {
    pair = sign::MakeKeyPair(a.out);
  } catch (const files::Error& e) {
    // Never replaced, --force or not: a key replaced loses every signature made with it.
    if (e.kind() == files::Error::Kind::Exists) throw Failure(Problem::KeyExists, {TextOf(e.name())});
    throw FileFailure(e);
  } catch (const sign::Error& e) {
    throw Failure(Problem::KeyUnusable, {TextOf(e.what())});
  }
  Print(out,
        QStringLiteral("private key written to %1 (mode 0600; keep it to yourself)\n"
                       "public key written to %2\n"
                       "fingerprint %3\n")
            .arg(ShownBytes(pair.privateKey), ShownBytes(pair.publicKey), QString::fromStdString(pair.fingerprint)));
  return Exit::Ok;
}

const options::About KeyAbout = {
    .name = "key",
    .summary = "make a key pair to sign records with (key new)",
    .synopsis = "key new --out FILE",
    .help =
        "Makes an Ed25519 key pair: the private key in FILE (PEM, mode 0600), the\n"
        "public key beside it in FILE.pub, and prints the public key's file and\n"
        "fingerprint. calibrate and verify sign their record with --sign FILE; audit\n"
        "and report check it with --key FILE.pub. Nothing is ever replaced.",
    .examples = {"syscal-cli key new --out lab.key", "syscal-cli key new --out bench4.key"},
    .note =
        "The fingerprint is the SHA-256 of the public key's DER form, as\n"
        "openssl pkey -pubin -in FILE.pub -outform DER | sha256sum prints it."};

const options::Command& KeyNew() {
  static const options::Command Defined = [] {
    options::About about = KeyAbout;
    about.name = "new";
    return options::Define<Args>(about, Rows, nullptr, Run);
  }();
  return Defined;
}

}  // namespace

// key is a group of one action, new: its help is new's.
const options::Command& KeyCommand() {
  static const options::Command Defined{
      .about = KeyAbout, .options = [] { return KeyNew().options(); }, .actions = {&KeyNew()}};
  return Defined;
}

}  // namespace cli
