/*
 * Builds the certificate from a record plus today's date, the optional approver and the optional
 * PDF, turning the writer's errors into Failure.
 */
#include "cli/commands/Dcc.h"

#include <QDate>
#include <QFileInfo>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "dcc/Dcc.h"

namespace cli {

QByteArray DccDocument(const Invocation& inv, const record::Record& data, const QByteArray* pdf) {
  dcc::Facts facts;
  facts.issueDate = QDate::currentDate().toString(Qt::ISODate).toStdString();
  if (inv.approvedBy) facts.approver = inv.approvedBy->toStdString();
  // Only the file name is embedded, without its directories.
  if (pdf) facts.pdf = dcc::Document{QFileInfo(TextOf(inv.pdf)).fileName().toStdString(), *pdf};
  try {
    return dcc::WriteDcc(data, facts);
  } catch (const dcc::DccError& e) {
    // Names the record file, which the writer never sees.
    throw Failure(Problem::BadRecord, {TextOf(inv.recordFile), QString::fromUtf8(e.what())});
  }
}

}  // namespace cli
