#include "cli/Commands.h"

#include "cli/Audit.h"
#include "cli/commands/Commands.h"

namespace cli {

namespace {

constexpr CommandRow Rows[] = {
    {"boards",
     "list the boards present",
     Command::Boards,
     InBoards,
     "boards [--json]",
     "Lists every board present at indices 0-31.",
     {"syscal-cli boards", "syscal-cli boards --json"},
     nullptr,
     nullptr,
     nullptr,
     RunBoards},
    {"read",
     "read channel 0 on a range",
     Command::Read,
     InRead,
     "read --range R [options]",
     "Configures the board like the wizard and reads channel 0.",
     {"syscal-cli read --range 1", "syscal-cli --device 0 read --range \"+-10 Volts\" --samples 100 --json"},
     nullptr,
     nullptr,
     nullptr,
     RunRead},
    {"calibrate",
     "measure the offset and gain points and write the table",
     Command::Calibrate,
     InCalibrate,
     "calibrate --range R --offset-point V --gain-point V [options]",
     "Measures the offset point, then the gain point, prints the correction function\n"
     "and, on a board with a hardware table, writes the table file. A point that is\n"
     "clipped or reads far from the applied voltage is refused (exit status 6) and\n"
     "nothing is written. With --check-at it checks the board as found before and\n"
     "as left after, through the new table or function; exit status 1 unless the\n"
     "as-left verdict is pass.",
     {"syscal-cli calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --fit two-point --out cal.bin "
      "--check-at 0 --check-at 9",
      "syscal-cli calibrate --range 0 --offset-point 0.25 --gain-point 9.75 --fit two-point --samples 64 "
      "--record cal.json --apply-command \"orvex-sim-source {volts}\""},
     "Without --apply-command each voltage is asked for, to be applied by hand. On the\n"
     "simulated board, orvex-sim-source applies it: installed, it is on the PATH; in a\n"
     "build it lies beside syscal-cli in build/bin, so run PATH=$PWD/build/bin:$PATH\n"
     "first. There the wizard's method, --fit offset-first, leaves some counts of error\n"
     "at the offset point, which verify's default tolerance of 1 count fails.",
     nullptr,
     nullptr,
     RunCalibrate},
    {"verify",
     "check a correction against reference voltages",
     Command::Verify,
     InVerify,
     "verify --range R (--table FILE | --function TEXT | --raw) --at V [--at V ...] [options]",
     "Reads each reference voltage through a correction (a table file, a function\n"
     "text, or none) and checks the error against a tolerance; a clipped point fails\n"
     "whatever the tolerance. Each point is given its uncertainty and judged by the\n"
     "decision rule. Exit status 1 unless the verdict is pass.",
     {"syscal-cli verify --range 1 --table cal.bin --at -9.5 --at 0 --at 9.5",
      "syscal-cli verify --range 1 --function \"CalCounts = 1.002431 * RawCounts - 100.6\" --at 5 --tolerance 2 "
      "--samples 16 --decision guarded --json"},
     "The first checks the table that calibrate's first example wrote.",
     nullptr,
     nullptr,
     RunVerify},
    {"report",
     "make the certificate of a record (PDF, SVG plot, DCC)",
     Command::Report,
     InReport,
     "report RECORD [--pdf FILE] [--dcc FILE [--dcc-embed-pdf]] [--svg FILE] [--page a4|letter] [--force]",
     "Makes the certificate of a record that calibrate or verify wrote: a PDF with\n"
     "the board, the reference, the correction, every check point with its\n"
     "uncertainty and verdict, and the plot of the errors; --svg writes the plot\n"
     "alone; --dcc the Digital Calibration Certificate (DCC 3.3.0, XML), --pdf,\n"
     "--dcc or both. A record that cannot make a certificate is refused (exit\n"
     "status 4).",
     {"syscal-cli report cal.json --pdf cal.pdf",
      "syscal-cli report cal.json --pdf cal.pdf --svg cal.svg --page letter --force"},
     "The second replaces the first's cal.pdf (--force) with a US Letter one.",
     "RECORD",
     "The JSON record that calibrate or verify wrote with --record.",
     RunDrawer},
    {"audit",
     "check that a record and its table file still agree",
     Command::Audit,
     InAudit,
     "audit RECORD [RECORD ...] [--key PUBLIC] [--chain]",
     "Checks that a record still holds: it is well formed and its verdicts follow\n"
     "from its numbers, its table file has the recorded SHA-256, and the table's\n"
     "bytes are those its exact correction gives. Prints the first difference and\n"
     "exits with status 1 when one does not hold. With --key it checks the record's\n"
     "signature first; without, a line on standard error says the record is unsigned\n"
     "or that its signature was not checked. With --chain it audits each record\n"
     "given, oldest first, and checks that each names the one before it.",
     {"syscal-cli audit cal.json", "syscal-cli audit --chain 2025.json 2026.json --key lab.key.pub"},
     "The second needs two records of one unit, the second made with --previous\n"
     "2025.json, both signed with --sign lab.key (see syscal-cli help key).",
     "RECORD",
     "The JSON record that calibrate or verify wrote with --record.",
     RunAuditCommand},
    {"key",
     "make a key pair to sign records with (key new)",
     Command::KeyNew,
     InKey,
     "key new --out FILE",
     "Makes an Ed25519 key pair: the private key in FILE (PEM, mode 0600), the\n"
     "public key beside it in FILE.pub, and prints the public key's file and\n"
     "fingerprint. calibrate and verify sign their record with --sign FILE; audit\n"
     "and report check it with --key FILE.pub. Nothing is ever replaced.",
     {"syscal-cli key new --out lab.key", "syscal-cli key new --out bench4.key"},
     "The fingerprint is the SHA-256 of the public key's DER form, as\n"
     "openssl pkey -pubin -in FILE.pub -outform DER | sha256sum prints it.",
     nullptr,
     nullptr,
     RunKeyNew,
     "new"},
    {"history",
     "the lab's memory: add records, units due, drift, intervals",
     Command::History,
     InHistory,
     "history add RECORD... | list [--serial S] [--since DATE] | due [--within DAYS] | drift --serial S [--svg FILE] "
     "[--pdf FILE] "
     "| interval --serial S | export --serial S --dir DIR [--history URL] [--json]",
     "Keeps every record in one store, SQLite on one station or PostgreSQL for a line.\n"
     "add audits each record and adds it once (by its SHA-256); list shows the records;\n"
     "due the units due (by their last calibration's date; now when found out of\n"
     "tolerance and not adjusted since) or without a due date; drift the error\n"
     "as found at each check voltage and the correction over time; interval the next\n"
     "interval by the simple response method; export writes a unit's records back as\n"
     "files, byte for byte. A record that does not hold is refused (exit status 1); a\n"
     "store that cannot be reached is exit status 7.",
     {"syscal-cli history add cal.json", "syscal-cli history due --within 30"},
     "A line's shared store: --history postgresql://lab-db/syscal?sslmode=verify-full.\n"
     "Passwords belong in libpq's password file (~/.pgpass or PGPASSFILE) or a service\n"
     "(PGSERVICE), never in the URL.",
     "ACTION",
     "add, list, due, drift, interval or export; add takes RECORD files after it.",
     RunHistory},
};

}  // namespace

Exit RunAuditCommand(const Invocation& inv, std::FILE* out, std::FILE* err) { return RunAudit(inv, out, err); }

std::span<const CommandRow> CommandRows() { return Rows; }

QString CommandNames() {
  QStringList names;
  for (const CommandRow& row : Rows) names << QString::fromLatin1(row.name);
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

const CommandRow& FindCommand(const QString& name) {
  for (const CommandRow& row : Rows)
    if (name == QLatin1String(row.name)) return row;
  throw Failure(Problem::UnknownCommand, {name, CommandNames()});
}

const CommandRow& RowOf(Command command) {
  for (const CommandRow& row : Rows)
    if (row.command == command) return row;
  throw std::logic_error("a command without its row");
}

Exit Run(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  return RowOf(invocation.command).run(invocation, out, err);
}

}  // namespace cli
