#pragma once

// The Digital Calibration Certificate (DCC 3.3.0, namespace
// https://ptb.de/dcc, quantities in D-SI 2.2.1) of a calibration or a
// verification record: the machine-readable twin of the PDF certificate.
// Qt Core only; texts are UTF-8.

#include <QByteArray>
#include <optional>
#include <string>

#include "record/Record.h"

namespace dcc {

// What fills an element the schema requires when the record or the report
// does not say: never left out, never guessed.
inline constexpr char NotStated[] = "not stated";
// ISO 3166-1 "ZZ" (user-assigned, used for "unknown"): the country when the
// record's laboratory names none.
inline constexpr char UnknownCountry[] = "ZZ";
// The language of every text this program writes, and the document's when
// the record's laboratory names none.
inline constexpr char DefaultLanguage[] = "en";

// The PDF certificate carried inside the DCC as its document.
struct Document {
  std::string fileName;  // the name only, no folder
  QByteArray bytes;
};

// What is known only when the certificate is made: the date of issue, who
// authorizes it, the PDF to carry. The rest, the lab's codes too, is the
// record's.
struct Facts {
  std::string issueDate;                // YYYY-MM-DD
  std::optional<std::string> approver;  // "NAME, FUNCTION": the main signer
  std::optional<Document> pdf;
};

// The record laboratory's codes; UnknownCountry and DefaultLanguage when it
// names none.
std::string CountryOf(const record::Record& record);
std::string LanguageOf(const record::Record& record);

// A record that cannot make a DCC: not a calibration or a verification.
class DccError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The expanded uncertainty of a point as the record states it: from schema 3
// on the point's own k (Student's, U = k u_c) and probability; in a record of
// schema 2 the one factor of every U (2) and the probability of k = 2 on a
// normal distribution.
struct Coverage {
  double k;
  double probability;
};
Coverage CoverageOf(const record::Record& record, const model::CheckPoint& point);

// The DCC of a calibration or verification record, UTF-8 XML with a newline
// at the end. Throws DccError for any other record and for a country or
// language code of the record's laboratory that is not one.
QByteArray WriteDcc(const record::Record& record, const Facts& facts);

// A free text as the DCC holds it: every character XML 1.0 cannot carry
// (controls other than tab, line feed and carriage return; U+FFFE, U+FFFF)
// shown as "<U+XXXX>", so that nothing is lost or hidden.
QString VisibleText(const std::string& text);

}  // namespace dcc
