/*
 * Reads where a run's results are kept: the record file, the key that signs it and the history
 * store. The readers note names and addresses without writing anything, and the store's URL is
 * tested as it is read. CheckKept needs both the record and the signing option, so it must run
 * after the whole line has been read.
 */
#include "cli/groups/Kept.h"

#include "history/Location.h"

namespace cli {

options::Option RecordOption(Kept& kept) {
  return {.name = "record",
          .value = "FILE",
          .help = QStringLiteral(
              "Writes a JSON record of the run to FILE; - writes it to standard output, and the text goes to "
              "standard error."),
          .read = options::FileName(kept.record)};
}

options::Option SignOption(Kept& kept) {
  return {.name = "sign",
          .value = "KEY",
          .help = QStringLiteral(
              "Signs the record with the Ed25519 private key in the file KEY (from key new; group and others may not "
              "read it): its signature goes to RECORD.sig beside it, replaced only with --force. Needs --record "
              "FILE."),
          .read = options::FileName(kept.sign)};
}

// A store's URL, checked now so that a URL with a password is refused
// before anything is measured.
options::Option HistoryOption(std::optional<QString>& history, const QString& help) {
  return {.name = "history", .value = "URL", .help = help, .read = [&history](const options::Given& given) {
            try {
              // Called only for its exception; the location it reads is dropped and the text is
              // stored as given. A HistoryError becomes a Failure, so a bad URL is reported like
              // other option errors, and history stays unchanged.
              history::ReadLocation(given.value());
            } catch (const history::HistoryError& e) {
              throw Failure(Problem::BadHistory, {QString::fromStdString(e.what())});
            }
            history = given.value();
          }};
}

QString AddsToHistoryHelp() {
  return QStringLiteral("Adds the record to this store once it is written (sqlite:PATH or postgresql://...).");
}

void CheckKept(const Kept& kept) {
  // Tested here and not in the reader of --sign, because --record may come later on the line.
  if (kept.sign && !kept.RecordInFile()) throw Failure(Problem::SignNeedsRecordFile);
}

}  // namespace cli
