/*
 * Puts today's date, the approver and the PDF beside the record for dcc::WriteDcc, and turns its
 * DccError into the command's Failure.
 */
#include "cli/commands/Dcc.h"

#include <QDate>
#include <QFileInfo>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "dcc/Dcc.h"

namespace cli {

QByteArray DccDocument(const std::optional<QString>& approvedBy, const std::string& pdfFile,
                       const std::string& recordFile, const record::Record& data, const QByteArray* pdf) {
  dcc::Facts facts;
  // The machine's local date, not UTC, as yyyy-MM-dd.
  facts.issueDate = QDate::currentDate().toString(Qt::ISODate).toStdString();
  if (approvedBy) facts.approver = approvedBy->toStdString();
  // Drops the directory: out/a.pdf is passed on as a.pdf.
  if (pdf) facts.pdf = dcc::Document{QFileInfo(TextOf(pdfFile)).fileName().toStdString(), *pdf};
  try {
    return dcc::WriteDcc(data, facts);
  } catch (const dcc::DccError& e) {
    throw Failure(Problem::BadRecord, {TextOf(recordFile), QString::fromUtf8(e.what())});
  }
}

}  // namespace cli
