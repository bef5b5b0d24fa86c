#include "cli/commands/Dcc.h"

#include <QDate>
#include <QFileInfo>
#include <optional>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "dcc/Dcc.h"
#include "record/Audit.h"

namespace cli {

QByteArray DccDocument(const Invocation& inv, const std::string& text, const record::Record& data,
                       const QByteArray* pdf) {
  // A machine takes the DCC's figures unseen: never from a record whose
  // figures or table no longer agree.
  if (const std::optional<std::string> difference = record::FirstDifference(text))
    throw Failure(Problem::BadRecord, {TextOf(inv.recordFile), QString::fromStdString(*difference)});
  dcc::Facts facts;
  facts.issueDate = QDate::currentDate().toString(Qt::ISODate).toStdString();
  if (pdf) facts.pdf = dcc::Document{QFileInfo(TextOf(inv.pdf)).fileName().toStdString(), *pdf};
  try {
    return dcc::WriteDcc(data, facts);
  } catch (const dcc::DccError& e) {
    throw Failure(Problem::BadRecord, {TextOf(inv.recordFile), QString::fromUtf8(e.what())});
  }
}

}  // namespace cli
