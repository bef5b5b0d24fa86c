// report as syscal-cli-report draws it: the certificate of a record
// (report/), written by the file writer with the --force rule.
#include <QDate>
#include <QGuiApplication>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "cli/commands/Dcc.h"
#include "cli/commands/Report.h"
#include "files/SafeFile.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "report/Certificate.h"
#include "report/Plot.h"

namespace cli {

namespace {

// A view, not a copy: the QByteArray must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

// Refusals come first, then the documents are rendered in memory, and one WriteTogether call at
// the end receives them all. A record that is refused or a page that fails to render therefore
// ends the run before that call.
Exit DrawReport(const ReportArgs& args, std::FILE* out, std::FILE*) {
  // The cast gives null both when there is no application and when it is a plain QCoreApplication.
  // A DCC alone needs neither.
  if ((!args.pdf.empty() || args.svg) && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    throw Failure(Problem::RenderFailed, {QStringLiteral("no graphical application to draw with")});
  // Each output a file of its own, and neither the record read.
  std::vector<OutputFile> outputs;
  // The order PDF, plot, DCC matters: the documents are added in the same order below and matched
  // to these entries by index.
  if (!args.pdf.empty()) outputs.push_back({QStringLiteral("--pdf"), args.pdf, {}});
  if (args.svg) outputs.push_back({QStringLiteral("--svg"), *args.svg, {}});
  if (args.dcc) outputs.push_back({QStringLiteral("--dcc"), *args.dcc, {}});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& output = outputs[i];
    if (files::SameFile(output.name, args.recordFile))
      throw Failure(Problem::SameFile,
                    {Named(output.option, output.name), Named(QStringLiteral("RECORD"), args.recordFile)});
    // Starting at i + 1 compares each pair once: with three outputs 0-1, 0-2 and 1-2.
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (files::SameFile(output.name, outputs[j].name))
        throw Failure(Problem::SameFile,
                      {Named(output.option, output.name), Named(outputs[j].option, outputs[j].name)});
  }

  // Read once: the signature check, the parser and the audit all work on this text, so they judge
  // the same bytes even if the file changes meanwhile.
  const std::string text = ReadRecordFile(args.recordFile);
  const std::optional<QString> signer =
      CheckedSigner(args.key, args.recordFile, text);  // --key: refused unless RECORD.sig holds
  record::Record data;
  try {
    data = record::ReadRecord(text);
  } catch (const record::RecordError& e) {
    throw Failure(Problem::BadRecord, {TextOf(args.recordFile), QString::fromUtf8(e.what())});
  }
  // The table the record certifies is evidence: no output ever replaces it.
  if (data.table)
    for (const OutputFile& output : outputs)
      if (files::SameFile(output.name, data.table->path))
        throw Failure(Problem::OutputIsTable, {Named(output.option, output.name), TextOf(args.recordFile)});
  // No certificate over a record that audit rejects: its page could say
  // "pass" over a row whose figures do not follow.
  if (const std::optional<std::string> difference = record::FirstDifference(text))
    throw Failure(Problem::RecordDoesNotHold, {TextOf(args.recordFile), QString::fromUtf8(*difference)});
  // A statement without U cannot carry verdicts that rest on U.
  if (args.verificationOnly && data.conditions && data.conditions->rule == model::DecisionRule::Guarded)
    throw Failure(Problem::GuardedWithoutUncertainty, {TextOf(args.recordFile)});
  if (!args.verificationOnly)
    if (const std::optional<QString> point = report::PointWithoutUncertainty(data))
      throw Failure(Problem::NoUncertainty, {TextOf(args.recordFile), *point});

  // The early check and the final write get the same rule, so --force means the same to both.
  const files::Existing existing = args.force ? files::Existing::Replace : files::Existing::Keep;
  try {
    // Asked before rendering, so an output that cannot be written stops the run without the work
    // of drawing.
    for (const OutputFile& output : outputs) files::CheckWritable(output.name, existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }

  report::Issue issue;
  // The local day, as yyyy-MM-dd.
  issue.date = QDate::currentDate().toString(Qt::ISODate);
  issue.approvedBy = args.approvedBy;
  issue.verificationOnly = args.verificationOnly;
  issue.signerFingerprint = signer;
  std::vector<QByteArray> documents;
  try {
    if (!args.pdf.empty()) documents.push_back(report::RenderCertificate(data, issue, args.page));
    if (args.svg) documents.push_back(report::RenderPlotSvg(data));
  } catch (const report::RenderError& e) {
    throw Failure(Problem::RenderFailed, {QString::fromUtf8(e.what())});
  }
  if (args.dcc) {
    // The PDF is the first document whenever embedding is asked for. The DCC is finished before
    // push_back, which may move the vector's elements and leave the pointer to the PDF dangling.
    QByteArray dcc =
        DccDocument(args.approvedBy, args.pdf, args.recordFile, data, args.dccEmbedPdf ? &documents.front() : nullptr);
    documents.push_back(std::move(dcc));
  }
  // The spans point into documents, which must not change from here until the write is done. With
  // --pdf and --dcc but no --svg, both lists hold two entries, PDF then DCC.
  for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i].bytes = Bytes(documents[i]);
  WriteTogether(outputs, existing);
  if (!args.pdf.empty())
    std::fputs(BytesOf(QStringLiteral("certificate written to %1\n").arg(ShownBytes(args.pdf))).c_str(), out);
  if (args.svg) std::fputs(BytesOf(QStringLiteral("plot written to %1\n").arg(ShownBytes(*args.svg))).c_str(), out);
  if (args.dcc) std::fputs(BytesOf(QStringLiteral("DCC written to %1\n").arg(ShownBytes(*args.dcc))).c_str(), out);
  return Exit::Ok;
}

}  // namespace cli
