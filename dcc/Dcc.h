#pragma once

// The Digital Calibration Certificate (DCC 3.3.0, namespace
// https://ptb.de/dcc, quantities in D-SI 2.2.1) of a calibration or a
// verification record: the machine-readable twin of the PDF certificate.
// Qt Core only; texts are UTF-8. QXmlStreamWriter writes every element and
// escapes every text (markup in a free text stays text; a carriage return is
// written &#13; so that a reader keeps it).
//
// What each element holds:
// - dccSoftware: the record's program and release; the acquisition library
//   it loaded (schema 3), saying "simulated board" when it was.
// - coreData: country and language of the record's laboratory (CountryOf,
//   LanguageOf; usedLangCodeISO639_1 lists "en", the program's texts, and the
//   lab's; mandatoryLangCodeISO639_1 is the lab's); uniqueIdentifier the
//   certificate number, begin and end dates from the start and end times
//   (schema 2: the record's time); performanceLocation "laboratory";
//   issueDate the day of `report`.
// - items/item: the board's name and model; the product ID, shared by every
//   board of the model, as equipmentClass; the serial or asset number as the
//   identification (issuer "owner": typed by the lab from the unit), without
//   one the product ID, saying it names the model only. No manufacturer: the
//   record does not name the maker.
// - calibrationLaboratory: name, address, the accreditation number as
//   calibrationLaboratoryCode.
// - respPersons: the operator when named (never main signer: they measured);
//   the approver ("NAME, FUNCTION", parted at the last comma) as main signer,
//   the function as role; with neither, the laboratory, saying that no
//   person is named (the schema wants one).
// - customer: the record's; without one, "No customer is named in the
//   record".
// - statements: traceability (traceable true), the decision rule (its
//   document and edition as norm), the next calibration's due date
//   (syscal_nextCalibration, as date) when the record gives one, the
//   approval (or "This certificate was not approved: no one authorized
//   it."), "relates only to the item", reproduction only in full (the lab's
//   own words, lang its language, else ours in English), the location, the
//   accreditation, the simulated board, a run that stopped
//   (syscal_unfinished, "UNFINISHED RUN: " and why), the adjustment (the
//   correction's text) and the table's SHA-256.
// - measurementResult: channel, input mode and range; usedMethods: the fit
//   (offset-first or two-point) and the decision rule (binary for simple
//   acceptance; the four verdicts for the guarded rule);
//   measuringEquipments: the lab's reference standard (id, serial, its
//   certificate number, calibrated by, due) or the --reference text, its U
//   also as syscal_expandedUncertaintyFixed (\volt) and
//   syscal_expandedUncertaintyRelative (\one); influenceConditions:
//   temperature (\degreecelsius), humidity (\percent); measurementMetaData:
//   syscal_channel, syscal_inputMode (differential, single-ended),
//   syscal_range.
// - results/result: one per series (refType syscal_asFound, syscal_asLeft or
//   syscal_check), its list syscal_series ending with the series' verdict
//   (basic_conformity, its worst point's); one list syscal_checkPoint per
//   point: applied voltage (basic_nominalValue, with the reference's U at
//   k = 2), indicated value (basic_measuredValue), error
//   (basic_measurementError) with U, k and probability as si:expandedUnc,
//   the limits (basic_toleranceLimitLower/Upper) and the point's conformity.
// - A documented procedure's record (Record::procedure, Record::ranges):
//   measurementResults first holds what every range and mode shares, the
//   usedMethods (the procedure as usedMethod syscal_procedure: its title as
//   name, "ID, revision R" as reference, and id, revision, accuracy
//   document and the file's SHA-256 as usedMethodQuantities
//   syscal_procedureId, syscal_procedureRevision,
//   syscal_accuracyReference, syscal_procedureSha256; the fit, on the
//   adjustment's range and mode; the decision rule, the accuracy
//   document as its reference), the measuringEquipments and the
//   influenceConditions; then one measurementResult per range and mode in
//   the record's order, named and marked (measurementMetaData) as the single
//   range's is, with its own usedMethod syscal_accuracy (the accuracy document
//   as reference; syscal_ppmOfReading and syscal_ppmOfRange (\one, ppm /
//   10^6), syscal_fullScale (\volt), syscal_counts, syscal_samples (\one),
//   syscal_settlingTime (\second)) and its results as above, each point's
//   limits its own T (CheckPoint::ToleranceCounts) in volts of its range; a
//   range with no point measured has one result syscal_notMeasured saying
//   so. The decision rule's statement names the accuracy document (reference)
//   and the adjustment's statement its range and mode. One measurementResult
//   per range and mode, rather than one result each, because a reader
//   selects a range by the measurementResult's metadata and then finds
//   syscal_asFound, syscal_asLeft and syscal_check as in a single range's
//   document; and a measurementResult carries the range's own method (its
//   accuracy), which a result cannot.
// - document: the PDF certificate, base64, with its file name and
//   application/pdf (--dcc-embed-pdf).
// Every figure is in volts, model::ShortestText's C-locale text; U is the
// record's reported U (the CMC where the record says raised_to_cmc, never
// k u_c below it); a point of one reading has no U and no expandedUnc.
// refTypes are the published basic_ ones where there is one; ours are
// syscal_..., and what they mark is also said in the schema's own elements
// (traceable, norm, date, conformity).

#include <QByteArray>
#include <optional>
#include <string>

#include "record/Record.h"

namespace dcc {

// What fills an element the schema requires when the record or the report
// does not say: never left out, never guessed, never as a person's name (a
// person not named is left out, a customer not named is said to be so).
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
// at the end. Throws DccError for any other record, for a country or
// language code of the record's laboratory that is not one, for a
// procedure's record without a range (or ranges without a procedure), and
// for a range that is not 0 to 7.
QByteArray WriteDcc(const record::Record& record, const Facts& facts);

// A free text as the DCC holds it: every character XML 1.0 cannot carry
// (controls other than tab, line feed and carriage return; U+FFFE, U+FFFF)
// shown as "<U+XXXX>", so that nothing is lost or hidden. Every other
// character, bidi controls and spaces too, is the record's, in every outside
// text alike (customer, operator, lab, procedure): a machine-readable
// document keeps the record's exact text, and a reader applies its own
// display rule.
QString VisibleText(const std::string& text);

}  // namespace dcc
