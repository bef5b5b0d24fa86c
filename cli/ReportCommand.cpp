/*
 * Draws a record's certificate as a PDF, and its plot as an SVG when asked, and publishes them as
 * one result. Names are compared and checked for writing before the record is read, so a bad name
 * costs no drawing. The outputs and documents lists run in parallel, PDF first, then SVG, and must
 * be filled in the same order.
 */
#include "cli/ReportCommand.h"

#include <QGuiApplication>
#include <utility>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Output.h"
#include "cli/Record.h"
#include "files/SafeFile.h"
#include "record/Reader.h"
#include "report/Certificate.h"
#include "report/Plot.h"

namespace cli {

namespace {

QString Named(const QString& option, const std::string& name) { return option + QLatin1Char(' ') + TextOf(name); }

// A view into the array's own buffer, not a copy: the array must outlive the span and stay
// unchanged while it is used.
std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

Exit RunReport(const Invocation& inv, std::FILE* out) {
  // A null instance fails the cast too, so this refuses both a plain QCoreApplication and no
  // application at all.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    throw Failure(Problem::RenderFailed, {QStringLiteral("no graphical application to draw with")});
  // Each output a file of its own, and neither the record read.
  std::vector<std::pair<QString, std::string>> outputs{{QStringLiteral("--pdf"), inv.pdf}};
  if (inv.svg) outputs.emplace_back(QStringLiteral("--svg"), *inv.svg);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, name] = outputs[i];
    if (files::SameFile(name, inv.recordFile))
      throw Failure(Problem::SameFile, {Named(option, name), Named(QStringLiteral("RECORD"), inv.recordFile)});
    // Starting at i + 1 compares each pair once: with --svg given, only --pdf against --svg.
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (files::SameFile(name, outputs[j].second))
        throw Failure(Problem::SameFile, {Named(option, name), Named(outputs[j].first, outputs[j].second)});
  }
  const files::Existing existing = inv.force ? files::Existing::Replace : files::Existing::Keep;
  try {
    for (const auto& output : outputs) files::CheckWritable(output.second, existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }

  record::Record data;
  try {
    // A file that cannot be read leaves ReadRecordFile as a Failure and passes the handler below,
    // which turns only contents the reader rejects into BadRecord.
    data = record::ReadRecord(ReadRecordFile(inv.recordFile));
  } catch (const record::RecordError& e) {
    throw Failure(Problem::BadRecord, {TextOf(inv.recordFile), QString::fromUtf8(e.what())});
  }
  std::vector<QByteArray> documents;
  try {
    documents.push_back(
        report::RenderCertificate(data, inv.page == Page::Letter ? report::PageSize::Letter : report::PageSize::A4));
    if (inv.svg) documents.push_back(report::RenderPlotSvg(data));
  } catch (const report::RenderError& e) {
    throw Failure(Problem::RenderFailed, {QString::fromUtf8(e.what())});
  }

  // The files are one result: every one is stored before any takes its name.
  try {
    std::vector<files::Prepared> prepared;
    prepared.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) prepared.emplace_back(outputs[i].second, Bytes(documents[i]));
    // The rule is given again because a name may have been taken since CheckWritable.
    for (files::Prepared& file : prepared) file.Publish(existing);
  } catch (const files::Error& e) {
    throw FileFailure(e);
  }
  std::fputs(BytesOf(QStringLiteral("certificate written to %1\n").arg(TextOf(inv.pdf))).c_str(), out);
  if (inv.svg) std::fputs(BytesOf(QStringLiteral("plot written to %1\n").arg(TextOf(*inv.svg))).c_str(), out);
  return Exit::Ok;
}

}  // namespace cli
