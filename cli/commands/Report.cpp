// syscal-cli report: the certificate of a record (report/), written by the
// file writer with the --force rule. It draws with Qt Gui, whose start-up the
// other commands do without: syscal-cli reads the options and hands the
// command to syscal-cli-report (cli/Drawer.h), which draws it
// (commands/ReportDraw.cpp).
#include "cli/commands/Report.h"

#include "cli/Bytes.h"
#include "cli/Commands.h"
#include "cli/Drawer.h"
#include "record/Record.h"

namespace cli {

namespace {

// Rows' readers fill this in while the line is read, Check adds what depends on the whole line,
// and Run gets it const. A null drawing means that this program cannot draw and must hand the
// command on.
struct Args {
  ReportArgs report;
  QStringList arguments;
  const Drawing* drawing = nullptr;
};

// "--approved-by "NAME, FUNCTION": both parts say something.
options::Reader ApprovedBy(std::optional<QString>& field) {
  // Keeps a reference to the field, so the Args behind it must stay where it is until the line has
  // been read. The text is stored as it was typed; trimming serves the test only.
  return [&field](const options::Given& given) {
    const QString& text = options::CheckedText(given, record::MaxNameLength);
    // The last comma divides the two, so a name may hold commas itself: "A, B, C" gives the name
    // "A, B" and the function "C". "A," and ", C" are refused, since one side is blank once
    // trimmed.
    const qsizetype comma = text.lastIndexOf(u',');
    if (comma < 0 || text.left(comma).trimmed().isEmpty() || text.mid(comma + 1).trimmed().isEmpty())
      throw Failure(Problem::BadApprovedBy, {text});
    field = text;
  };
}

// Both the choices listed for --page and the value picked come from this one table, so a page size
// added here is accepted and shown alike.
const std::vector<options::Choice<report::PageSize>> Pages = {{QStringLiteral("a4"), report::PageSize::A4},
                                                              {QStringLiteral("letter"), report::PageSize::Letter}};

// Each row's reader writes straight into a field of args. Rules that tie options to each other are
// left to Check, because options may come in any order.
options::Options Rows(Args& args) {
  ReportArgs& a = args.report;
  return {
      {.name = "force", .help = QStringLiteral("Replaces existing output files."), .read = options::Switch(a.force)},
      {.name = "pdf",
       .value = "FILE",
       .help = QStringLiteral("Writes the certificate as PDF to FILE (this, --dcc or both)."),
       .read = options::FileName(a.pdf)},
      {.name = "svg",
       .value = "FILE",
       .help = QStringLiteral("Also writes the plot of the errors as SVG to FILE."),
       .read = options::FileName(a.svg)},
      {.name = "dcc",
       .value = "FILE",
       .help = QStringLiteral("Writes the certificate as a Digital Calibration Certificate (DCC 3.3.0, XML) to FILE."),
       .read = options::FileName(a.dcc)},
      {.name = "dcc-embed-pdf",
       .help = QStringLiteral("Embeds the PDF certificate (--pdf) in the DCC."),
       .read = options::Switch(a.dccEmbedPdf)},
      {.name = "page",
       .value = "SIZE",
       .help = QStringLiteral("Page size: a4 (default) or letter."),
       .choices = options::NamesOf(Pages),
       .read = options::Pick(a.page, Pages, Problem::BadPage)},
      // The certificate's own rows.
      {.name = "approved-by",
       .value = "TEXT",
       .help = QStringLiteral(
           "Who authorizes the certificate, as \"NAME, FUNCTION\"; the date of issue is the day of the report "
           "(default: not given)."),
       .read = ApprovedBy(a.approvedBy)},
      {.name = "verification-only",
       .help = QStringLiteral(
           "Makes a verification statement without uncertainty, for a record whose points have none (one sample); "
           "without it such a record is refused."),
       .read = options::Switch(a.verificationOnly)},
      {.name = "key",
       .value = "PUBLIC",
       .help = QStringLiteral(
           "Refuses the record unless RECORD.sig is its signature by the public key in the file PUBLIC, and shows "
           "the key's fingerprint on the certificate."),
       .read = options::FileName(a.key)},
  };
}

// A certificate in at least one form; the DCC embeds only a PDF this run writes.
void Check(Args& args, const options::Line& line) {
  ReportArgs& a = args.report;
  const QStringList& files = line.words;
  // An empty word counts as no record, so report "" gets the message about the missing RECORD
  // rather than one about a file without a name.
  if (files.isEmpty() || files.first().isEmpty())
    throw Failure(Problem::MissingOption, {QStringLiteral("a RECORD file")});
  if (files.size() > 1) throw Failure(Problem::ExtraArgument, {files[1]});
  a.recordFile = BytesOf(files.first());
  // A plot is no certificate: --svg alone is refused here. An empty pdf stands for "not given",
  // while svg and dcc are optionals.
  if (a.pdf.empty() && !a.dcc) throw Failure(Problem::MissingOption, {QStringLiteral("--pdf or --dcc")});
  if (a.dccEmbedPdf && !a.dcc)
    throw Failure(Problem::MissingOption, {QStringLiteral("--dcc (which --dcc-embed-pdf embeds the PDF in)")});
  // DrawReport counts on this: when embedding is asked for, it takes the first document rendered
  // as the PDF.
  if (a.dccEmbedPdf && a.pdf.empty())
    throw Failure(Problem::MissingOption, {QStringLiteral("--pdf (the certificate --dcc-embed-pdf embeds)")});
  // Run sees only the Args, so what it needs for the hand-over, the arguments and the drawing, is
  // copied from the line here.
  args.arguments = line.arguments;
  args.drawing = line.drawing;
}

Exit Run(const Args& args, std::FILE* out, std::FILE* err) {
  // Control must not come back from the hand-over, because the next lines use drawing without
  // another test.
  if (!args.drawing) HandToDrawer(args.arguments);
  // True for --pdf or --svg, the same condition under which DrawReport insists on a
  // QGuiApplication; a run with --dcc alone passes false.
  args.drawing->startApplication(!args.report.pdf.empty() || args.report.svg.has_value());
  return args.drawing->report(args.report, out, err);
}

}  // namespace

const options::Command& ReportCommand() {
  // Built at the first call and kept until the program ends, so the reference handed out stays
  // valid. The lambda is there because drawn is set on the finished command before it becomes
  // const.
  static const options::Command Defined = [] {
    options::Command c = options::Define<Args>(
        {.name = "report",
         .summary = "make the certificate of a record (PDF, SVG plot, DCC)",
         .synopsis =
             "report RECORD [--pdf FILE] [--dcc FILE [--dcc-embed-pdf]] [--svg FILE] [--page a4|letter] [--force]",
         .help = "Makes the certificate of a record that calibrate or verify wrote: a PDF with\n"
                 "the board, the reference, the correction, every check point with its\n"
                 "uncertainty and verdict, and the plot of the errors (a documented\n"
                 "procedure's record: a summary of every range and mode, then each with its\n"
                 "points and plot); --svg writes the plot alone; --dcc the Digital\n"
                 "Calibration Certificate (DCC 3.3.0, XML), --pdf, --dcc or both. A record\n"
                 "that cannot make a certificate is refused (exit status 4).",
         .examples = {"syscal-cli report cal.json --pdf cal.pdf",
                      "syscal-cli report cal.json --pdf cal.pdf --svg cal.svg --page letter --force"},
         .note = "The second replaces the first's cal.pdf (--force) with a US Letter one.",
         .argument = "RECORD",
         .argumentHelp = "The JSON record that calibrate or verify wrote with --record."},
        Rows, Check, Run);
    c.drawn = true;
    return c;
  }();
  return Defined;
}

}  // namespace cli
