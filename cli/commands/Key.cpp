// syscal-cli key new: an Ed25519 key pair to sign records with (sign/Keys.h).
// The private key is written once, mode 0600, and never shown: only its
// file's name and the public key's fingerprint are printed.
#include "cli/Bytes.h"
#include "cli/Output.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Session.h"
#include "files/SafeFile.h"
#include "sign/Keys.h"

namespace cli {

Exit RunKeyNew(const Invocation& inv, std::FILE* out, std::FILE*) {
  sign::KeyPairFiles pair;
  try {
    pair = sign::MakeKeyPair(*inv.out);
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

}  // namespace cli
