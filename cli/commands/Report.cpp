// syscal-cli report: the certificate of a record (report/), written by the
// file writer with the --force rule. It draws with Qt Gui, whose start-up the
// other commands do without: this runs in syscal-cli-report (cli/Drawer.h).
#include <QDate>
#include <QGuiApplication>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/OptionNames.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "cli/Signing.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Dcc.h"
#include "files/SafeFile.h"
#include "record/Audit.h"
#include "record/Reader.h"
#include "report/Certificate.h"
#include "report/Plot.h"

namespace cli {

namespace {

std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

Exit RunReport(const Invocation& inv, std::FILE* out, std::FILE*) {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    throw Failure(Problem::RenderFailed, {QStringLiteral("no graphical application to draw with")});
  // Each output a file of its own, and neither the record read.
  std::vector<OutputFile> outputs;
  if (!inv.pdf.empty()) outputs.push_back({names::Dashed(names::Pdf), inv.pdf, {}});
  if (inv.svg) outputs.push_back({names::Dashed(names::Svg), *inv.svg, {}});
  if (inv.dcc) outputs.push_back({names::Dashed(names::Dcc), *inv.dcc, {}});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputFile& output = outputs[i];
    if (files::SameFile(output.name, inv.recordFile))
      throw Failure(Problem::SameFile,
                    {Named(output.option, output.name), Named(QStringLiteral("RECORD"), inv.recordFile)});
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (files::SameFile(output.name, outputs[j].name))
        throw Failure(Problem::SameFile,
                      {Named(output.option, output.name), Named(outputs[j].option, outputs[j].name)});
  }

  const std::string text = ReadRecordFile(inv.recordFile);
  const std::optional<QString> signer = CheckedSigner(inv, text);  // --key: refused unless RECORD.sig holds
  record::Record data;
  try {
    data = record::ReadRecord(text);
  } catch (const record::RecordError& e) {
    throw Failure(Problem::BadRecord, {TextOf(inv.recordFile), QString::fromUtf8(e.what())});
  }
  // The table the record certifies is evidence: no output ever replaces it.
  if (data.table)
    for (const OutputFile& output : outputs)
      if (files::SameFile(output.name, data.table->path))
        throw Failure(Problem::OutputIsTable, {Named(output.option, output.name), TextOf(inv.recordFile)});
  // No certificate over a record that audit rejects: its page could say
  // "pass" over a row whose figures do not follow.
  if (const std::optional<std::string> difference = record::FirstDifference(text))
    throw Failure(Problem::RecordDoesNotHold, {TextOf(inv.recordFile), QString::fromUtf8(*difference)});
  // A statement without U cannot carry verdicts that rest on U.
  if (inv.verificationOnly && data.conditions && data.conditions->rule == model::DecisionRule::Guarded)
    throw Failure(Problem::GuardedWithoutUncertainty, {TextOf(inv.recordFile)});
  if (!inv.verificationOnly)
    if (const std::optional<QString> point = report::PointWithoutUncertainty(data))
      throw Failure(Problem::NoUncertainty, {TextOf(inv.recordFile), *point});

  const files::Existing existing = inv.force ? files::Existing::Replace : files::Existing::Keep;
  try {
    for (const OutputFile& output : outputs) files::CheckWritable(output.name, existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }

  report::Issue issue;
  issue.date = QDate::currentDate().toString(Qt::ISODate);
  issue.approvedBy = inv.approvedBy;
  issue.verificationOnly = inv.verificationOnly;
  issue.signerFingerprint = signer;
  std::vector<QByteArray> documents;
  try {
    if (!inv.pdf.empty()) documents.push_back(report::RenderCertificate(data, issue, inv.page));
    if (inv.svg) documents.push_back(report::RenderPlotSvg(data));
  } catch (const report::RenderError& e) {
    throw Failure(Problem::RenderFailed, {QString::fromUtf8(e.what())});
  }
  if (inv.dcc) {
    QByteArray dcc = DccDocument(inv, data, inv.dccEmbedPdf ? &documents.front() : nullptr);
    documents.push_back(std::move(dcc));
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i].bytes = Bytes(documents[i]);
  WriteTogether(outputs, existing);
  if (!inv.pdf.empty())
    std::fputs(BytesOf(QStringLiteral("certificate written to %1\n").arg(ShownBytes(inv.pdf))).c_str(), out);
  if (inv.svg) std::fputs(BytesOf(QStringLiteral("plot written to %1\n").arg(ShownBytes(*inv.svg))).c_str(), out);
  if (inv.dcc) std::fputs(BytesOf(QStringLiteral("DCC written to %1\n").arg(ShownBytes(*inv.dcc))).c_str(), out);
  return Exit::Ok;
}

}  // namespace cli
