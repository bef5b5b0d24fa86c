#include "dcc/Dcc.h"

#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "model/Calibration.h"
#include "model/IsoCode.h"
#include "model/Metrology.h"
#include "model/NumberText.h"
#include "record/Keys.h"

namespace dcc {

namespace {

constexpr char DccNs[] = "https://ptb.de/dcc";
constexpr char SiNs[] = "https://ptb.de/si";
constexpr char Volt[] = "\\volt";
// The only channel the programs calibrate.
constexpr int Channel = 0;
// The decision rules' document and edition.
constexpr char DecisionRuleDocument[] = "ILAC-G8:09/2019";

// The characters XML 1.0 can hold: tab, line feed and carriage return are the sole controls below
// 0x20, and surrogates, 0xFFFE and 0xFFFF are out. Escaping does not help the others, since a
// character reference to them is just as ill-formed.
bool AllowedInXml(char32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return true;
  if (c < 0x20) return false;
  return c != 0xFFFE && c != 0xFFFF && (c < 0xD800 || c > 0xDFFF);
}

// The schema's white space: the only characters its notEmptyStringType
// pattern (\s) collapses.
bool XmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The text the schema's notEmptyStringType takes: no leading, trailing or
// repeated white space, never empty. Only the schema's white space is
// collapsed; every other character (U+00A0, U+FEFF, ...) is the record's.
QString NonEmpty(const QString& shown) {
  QString token;
  bool gap = false;
  for (const QChar c : shown) {
    if (XmlSpace(c)) {
      gap = !token.isEmpty();
      continue;
    }
    if (gap) token.append(u' ');
    gap = false;
    token.append(c);
  }
  return token.isEmpty() ? QString::fromLatin1(NotStated) : token;
}
QString NonEmpty(const std::string& text) { return NonEmpty(VisibleText(text)); }

// Whether a text holds anything but the schema's white space.
bool Stated(const QString& shown) { return !std::all_of(shown.begin(), shown.end(), XmlSpace); }

// A free text (textType) as the record has it, spaces and all; NotStated
// when it holds nothing else.
QString Exact(const std::string& text) {
  const QString shown = VisibleText(text);
  return Stated(shown) ? shown : QString::fromLatin1(NotStated);
}

// Infinities are written as NaN too, so a reader cannot tell them apart from a value that is not a
// number.
QString Number(double value) {
  if (!std::isfinite(value)) return QStringLiteral("NaN");
  return QString::fromStdString(model::ShortestText(value));
}

// The shortest round-trip text without an exponent: D-SI's coverage factor
// and probability take none.
QString PlainNumber(double value) {
  if (!std::isfinite(value)) return QStringLiteral("NaN");
  // Without an exponent a double can need well over 300 characters: the largest has 309 digits,
  // and the smallest have over 300 zeros after the point. 400 holds them all, which is why the
  // error code of to_chars is not looked at. For example, 0.00001 stays 0.00001 rather than 1e-05.
  std::array<char, 400> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr;
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(end - text.data()));
}

// The DCC's word for a verdict; none for an inconclusive one, which states
// no conformity at all (the vocabulary has no word for it, and its element
// may be left out).
const char* ConformityOf(model::Verdict verdict) {
  switch (verdict) {
    case model::Verdict::Pass:
      return "pass";
    case model::Verdict::ConditionalPass:
      return "conditionalPass";
    case model::Verdict::Inconclusive:
      return nullptr;
    case model::Verdict::ConditionalFail:
      return "conditionalFail";
    case model::Verdict::Fail:
      break;
  }
  return "fail";
}

// What a statement says besides its text, in the schema's own elements.
struct Marks {
  std::optional<bool> traceable;
  const char* norm = nullptr;  // the document and its edition
  QString reference;           // the document the statement rests on
  QString date;                // YYYY-MM-DD
};
Marks Traceable() {
  Marks m;
  m.traceable = true;
  return m;
}
Marks Norm(const char* document) {
  Marks m;
  m.norm = document;
  return m;
}
Marks Dated(const QString& date) {
  Marks m;
  m.date = date;
  return m;
}

// An expanded uncertainty: U, its coverage factor and probability.
struct Expanded {
  // Already multiplied by k: a reader divides by k to get the standard uncertainty.
  double volts;
  double k;
  double probability;
};

class Writer {
 public:
  Writer(const record::Record& record, const Facts& facts)
      : record_(record),
        facts_(facts),
        country_(QString::fromStdString(CountryOf(record))),
        language_(QString::fromStdString(LanguageOf(record))),
        xml_(&bytes_) {}

  QByteArray Write() {
    xml_.setAutoFormatting(true);
    xml_.setAutoFormattingIndent(1);
    xml_.writeStartDocument();
    // Declared before the first element so that both prefixes land on the root. Otherwise the
    // stream writer would make up prefixes of its own where a namespace is first used.
    xml_.writeNamespace(QString::fromLatin1(DccNs), QStringLiteral("dcc"));
    xml_.writeNamespace(QString::fromLatin1(SiNs), QStringLiteral("si"));
    Start("digitalCalibrationCertificate");
    xml_.writeAttribute(QStringLiteral("schemaVersion"), QStringLiteral("3.3.0"));
    AdministrativeData();
    MeasurementResults();
    if (facts_.pdf) {
      Start("document");
      Simple("fileName", NonEmpty(facts_.pdf->fileName));
      Simple("mimeType", QStringLiteral("application/pdf"));
      // The whole PDF is held in memory once more as base64, a third larger than its bytes.
      Simple("dataBase64", QString::fromLatin1(facts_.pdf->bytes.toBase64()));
      End();
    }
    End();
    xml_.writeEndDocument();
    return bytes_;
  }

 private:
  // Leaves the start tag open until content or another element follows; attributes have to be
  // written in that gap.
  void Start(const char* name) { xml_.writeStartElement(QString::fromLatin1(DccNs), QString::fromLatin1(name)); }
  void StartSi(const char* name) { xml_.writeStartElement(QString::fromLatin1(SiNs), QString::fromLatin1(name)); }
  void End() { xml_.writeEndElement(); }
  void Simple(const char* name, const QString& text) {
    xml_.writeTextElement(QString::fromLatin1(DccNs), QString::fromLatin1(name), text);
  }
  void SimpleSi(const char* name, const QString& text) {
    xml_.writeTextElement(QString::fromLatin1(SiNs), QString::fromLatin1(name), text);
  }
  // Call it straight after Start or StartSi, before any text or child: the stream writer takes
  // attributes only while the start tag is open.
  void RefType(const char* type) { xml_.writeAttribute(QStringLiteral("refType"), QString::fromLatin1(type)); }
  // lang: the text's language; the program writes English.
  void Content(const QString& text, const QString& lang = QString::fromLatin1(DefaultLanguage)) {
    Start("content");
    xml_.writeAttribute(QStringLiteral("lang"), lang);
    // A reader turns a bare carriage return into a line feed; as a
    // character reference it stays (QXmlStreamWriter writes it bare).
    const QStringList lines = text.split(QLatin1Char('\r'));
    // Splitting "a\rb" gives two parts with one reference between them, and "a\r\nb" keeps its
    // line feed at the head of the second part. A text without a carriage return is one part and
    // gets no reference.
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) xml_.writeEntityReference(QStringLiteral("#13"));
      xml_.writeCharacters(lines[i]);
    }
    End();
  }
  // A textType or richContentType element of one text.
  void Text(const char* name, const QString& text) {
    Start(name);
    Content(text);
    End();
  }
  // The QString overload writes its text as it stands, so text from the record has to pass through
  // VisibleText or NonEmpty before it gets there; this overload does that itself.
  void Text(const char* name, const std::string& text) { Text(name, VisibleText(text)); }

  // One identification of an item or a standard: who issued it, its value
  // and what it is.
  void Identification(const char* issuer, const QString& value, const QString& name) {
    Start("identification");
    Simple("issuer", QString::fromLatin1(issuer));
    Simple("value", value);
    Text("name", name);
    End();
  }

  // A place the schema requires; the text as given, line breaks and all.
  void Location(const std::optional<std::string>& text) {
    Start("location");
    Text("further", text && Stated(VisibleText(*text)) ? VisibleText(*text) : QString::fromLatin1(NotStated));
    End();
  }
  void Contact(const char* name, const std::optional<std::string>& who, const std::optional<std::string>& where) {
    Contact(name, who ? Exact(*who) : QString::fromLatin1(NotStated), where);
  }
  void Contact(const char* name, const QString& who, const std::optional<std::string>& where) {
    Start(name);
    Text("name", who);
    Location(where);
    End();
  }

  // Null when the record has no conditions, so callers test the pointer before they read from it.
  const record::Conditions* Conditions() const { return record_.conditions ? &*record_.conditions : nullptr; }
  // Cuts off the time of day without converting it: the day stays the one of the local time in the
  // record, even where UTC is already on another date. Text shorter than ten characters is passed
  // on whole.
  std::string Date(const std::string& time) const { return time.size() >= 10 ? time.substr(0, 10) : time; }

  void AdministrativeData() {
    Start("administrativeData");
    Start("dccSoftware");
    Start("software");
    Text("name", record_.programName);
    Simple("release", NonEmpty(record_.programVersion));
    Simple("type", QStringLiteral("application"));
    End();
    if (record_.library) {
      Start("software");
      Text("name", record_.library->name);
      Simple("release", QString::fromLatin1(NotStated));
      Simple("type", QStringLiteral("library"));
      Text("description", record_.library->simulated ? QStringLiteral("The simulated board: not a calibration.")
                                                     : QStringLiteral("The acquisition library loaded."));
      End();
    }
    End();

    Start("coreData");
    Simple("countryCodeISO3166_1", country_);
    // The program's texts are English; the laboratory's statements are in
    // its own language, which is the one its certificates must carry.
    Simple("usedLangCodeISO639_1", QString::fromLatin1(DefaultLanguage));
    if (language_ != QLatin1String(DefaultLanguage)) Simple("usedLangCodeISO639_1", language_);
    Simple("mandatoryLangCodeISO639_1", language_);
    // A record of schema 2 has no certificate number: its time names the run.
    Simple("uniqueIdentifier", NonEmpty(record_.certificateNumber.value_or(record_.time)));
    if (record_.received) Simple("receiptDate", QString::fromStdString(*record_.received));
    Simple("beginPerformanceDate", QString::fromStdString(Date(record_.startTime.value_or(record_.time))));
    Simple("endPerformanceDate", QString::fromStdString(Date(record_.endTime.value_or(record_.time))));
    Simple("performanceLocation", QStringLiteral("laboratory"));
    Simple("issueDate", QString::fromStdString(facts_.issueDate));
    End();

    Start("items");
    Start("item");
    Text("name", record_.boardName);
    // The product ID names the model, shared by every board of it: a class,
    // not the item's identification.
    Start("equipmentClass");
    Simple("reference", QStringLiteral("The maker's product ID"));
    Simple("classID", ProductId());
    End();
    Simple("model", NonEmpty(record_.boardName));
    Start("identifications");
    if (record_.serial && Stated(VisibleText(*record_.serial))) {
      // Typed by the lab from the unit it holds: the owner's serial or asset number.
      Identification("owner", NonEmpty(*record_.serial), QStringLiteral("Serial or asset number"));
    } else {
      // The schema requires one; say that it identifies the model only.
      Identification("manufacturer", ProductId(),
                     QStringLiteral("Product ID, shared by every board of the model: the record names no serial"));
    }
    End();
    End();
    End();

    Start("calibrationLaboratory");
    const auto& lab = record_.laboratory;
    if (lab && lab->accreditationNumber) Simple("calibrationLaboratoryCode", NonEmpty(*lab->accreditationNumber));
    if (lab)
      Contact("contact", lab->name, lab->address);
    else
      Contact("contact", std::nullopt, std::nullopt);
    End();

    Start("respPersons");
    const record::Conditions* c = Conditions();
    const std::optional<QString> operatorName =
        c && c->operatorName ? Given(*c->operatorName) : std::optional<QString>();
    const std::optional<Approver> approver = ApproverOf();
    if (operatorName) {
      Start("respPerson");
      Start("person");
      Text("name", *operatorName);
      End();
      Simple("role", QStringLiteral("operator"));
      // Who measured; the certificate is authorized (signed) by the approver.
      Simple("mainSigner", QStringLiteral("false"));
      End();
    }
    if (approver) {
      Start("respPerson");
      Start("person");
      Text("name", approver->name);
      End();
      Start("description");
      Content(QStringLiteral("Authorized the certificate."));
      End();
      if (!approver->function.isEmpty()) Simple("role", approver->function);
      Simple("mainSigner", QStringLiteral("true"));
      End();
    }
    if (!operatorName && !approver) {
      // The schema wants someone: the laboratory answers for the
      // certificate, and says that no person is named.
      Start("respPerson");
      Start("person");
      Text("name", lab ? Exact(lab->name) : QStringLiteral("The calibration laboratory"));
      End();
      Start("description");
      Content(QStringLiteral("Neither the record nor the report names a person responsible."));
      End();
      Simple("mainSigner", QStringLiteral("false"));
      End();
    }
    End();

    if (record_.customer && Stated(VisibleText(*record_.customer)))
      Contact("customer", record_.customer, record_.customerAddress);
    else
      Contact("customer", QStringLiteral("No customer is named in the record"), record_.customerAddress);

    Start("statements");
    LabStatement("traceability", lab ? lab->traceability : std::nullopt,
                 QStringLiteral("The measurements are traceable to national measurement standards (SI) through the "
                                "reference standard named in this certificate."),
                 Traceable());
    Statement("decisionRule", RuleText(), QString::fromLatin1(DefaultLanguage), RuleMarks());
    if (c && c->due)
      Statement("nextCalibration", QStringLiteral("The next calibration is due on %1.").arg(NonEmpty(*c->due)),
                QString::fromLatin1(DefaultLanguage), Dated(NonEmpty(*c->due)));
    Statement("approval",
              approver ? QStringLiteral("Approved by %1%2.")
                             .arg(approver->name,
                                  approver->function.isEmpty() ? QString() : QStringLiteral(", ") + approver->function)
                       : QStringLiteral("This certificate was not approved: no one authorized it."));
    LabStatement("itemCalibrated", lab ? lab->itemCalibrated : std::nullopt,
                 QStringLiteral("The results relate only to the item calibrated."));
    LabStatement("reproduction", lab ? lab->reproduction : std::nullopt,
                 QStringLiteral("This certificate shall not be reproduced except in full without the written "
                                "approval of the laboratory."));
    if (record_.location)
      Statement("location", QStringLiteral("Calibrated at: %1").arg(VisibleText(*record_.location)));
    if (lab && lab->accreditationBody)
      Statement("accreditation", QStringLiteral("Accredited by %1, number %2.")
                                     .arg(VisibleText(*lab->accreditationBody),
                                          VisibleText(lab->accreditationNumber.value_or(NotStated))));
    if (record_.library && record_.library->simulated)
      Statement("simulated", QStringLiteral("SIMULATED BOARD - NOT A CALIBRATION."));
    // A run that stopped is never shown as a whole one, as on the PDF.
    if (record_.unfinished)
      Statement("unfinished", QStringLiteral("UNFINISHED RUN: %1").arg(Exact(*record_.unfinished)));
    if (record_.correction && record_.procedure)
      Statement("adjustment", QStringLiteral("The board was adjusted once, on the %1 range, %2 input, for every range "
                                             "and input mode: %3.")
                                  .arg(VisibleText(record_.rangeText), InputMode(record_.differential),
                                       VisibleText(record_.correction->functionText)));
    else if (record_.correction)
      Statement("adjustment",
                QStringLiteral("The board was adjusted: %1.").arg(VisibleText(record_.correction->functionText)));
    if (record_.table)
      Statement("table", QStringLiteral("The as-left results hold only with the table of SHA-256 %1 loaded.")
                             .arg(NonEmpty(record_.table->sha256)));
    End();
    End();
  }

  void Statement(const char* type, const QString& text, const QString& lang = QString::fromLatin1(DefaultLanguage),
                 const Marks& marks = Marks()) {
    Start("statement");
    xml_.writeAttribute(QStringLiteral("refType"), QStringLiteral("syscal_") + QString::fromLatin1(type));
    if (marks.traceable) Simple("traceable", *marks.traceable ? QStringLiteral("true") : QStringLiteral("false"));
    if (marks.norm) Simple("norm", QString::fromLatin1(marks.norm));
    if (!marks.reference.isEmpty()) Simple("reference", marks.reference);
    Start("declaration");
    Content(text, lang);
    End();
    if (!marks.date.isEmpty()) Simple("date", marks.date);
    End();
  }
  // The laboratory's own words, in its language, when the record has them.
  void LabStatement(const char* type, const std::optional<std::string>& labText, const QString& fallback,
                    const Marks& marks = Marks()) {
    if (labText)
      Statement(type, VisibleText(*labText), language_, marks);
    else
      Statement(type, fallback, QString::fromLatin1(DefaultLanguage), marks);
  }

  QString ProductId() const {
    return QStringLiteral("0x") + QString::number(record_.productId, 16).rightJustified(4, QLatin1Char('0')).toUpper();
  }
  // A person's name as given, or nothing: never a placeholder for a name.
  static std::optional<QString> Given(const std::string& text) {
    const QString shown = VisibleText(text);
    return Stated(shown) ? std::optional<QString>(shown) : std::nullopt;
  }
  struct Approver {
    QString name;
    QString function;
  };
  // "NAME, FUNCTION" (the last comma parts them): one person and the
  // function in which they authorize.
  std::optional<Approver> ApproverOf() const {
    if (!facts_.approver) return std::nullopt;
    const QString text = VisibleText(*facts_.approver);
    const qsizetype comma = text.lastIndexOf(u',');
    Approver a{(comma < 0 ? text : text.left(comma)).simplified(),
               comma < 0 ? QString() : text.mid(comma + 1).simplified()};
    if (a.name.isEmpty()) return std::nullopt;
    return a;
  }

  QString RuleText() const {
    const record::Conditions* c = Conditions();
    const bool guarded = c && c->rule == model::DecisionRule::Guarded;
    QString rule =
        guarded ? QStringLiteral(
                      "Non-binary statement with a guard band w = U (ILAC-G8:09/2019), four verdicts: pass when "
                      "|error| + U is within the tolerance T; conditional pass when |error| is within T but "
                      "|error| + U is not; conditional fail when |error| is outside T but |error| - U is not; fail "
                      "when |error| - U is outside T.")
                : QStringLiteral(
                      "Binary statement for simple acceptance (ILAC-G8:09/2019, guard band w = 0): a point passes "
                      "when its error is within the tolerance and fails otherwise, whatever its uncertainty; at "
                      "the limit the risk of a false acceptance is up to 50 %.");
    // Schema 4 on: no statement where U cannot support one.
    if (record_.schema >= 4)
      rule += QStringLiteral(
          " Where U is not smaller than T no statement of conformity is made: such a point is inconclusive, unless "
          "|error| - U is outside T, when it fails.");
    if (record_.procedure)
      rule += QStringLiteral(
                  " The tolerance T of each point follows from %1: ppm of reading x |V| plus ppm of range x the "
                  "range's full scale, in volts, plus counts, with the figures of the point's range and input mode.")
                  .arg(AccuracySource());
    return rule;
  }
  // The document a procedure's accuracy figures come from, when it names one.
  std::optional<QString> AccuracyDocument() const {
    return record_.procedure ? Given(record_.procedure->accuracyReference) : std::nullopt;
  }
  QString AccuracySource() const {
    return AccuracyDocument().value_or(QStringLiteral("the procedure's accuracy figures (it names no document)"));
  }
  // The decision rule's document, and the accuracy document the
  // tolerances of a procedure's points come from.
  Marks RuleMarks() const {
    Marks marks = Norm(DecisionRuleDocument);
    if (const std::optional<QString> document = AccuracyDocument()) marks.reference = NonEmpty(*document);
    return marks;
  }

  void MeasurementResults() {
    Start("measurementResults");
    if (record_.procedure) {
      ProcedureResults();
    } else {
      Start("measurementResult");
      Text("name", QStringLiteral("%1 of the %2 range").arg(Activity(), VisibleText(record_.rangeText)));
      Start("description");
      Content(QStringLiteral("Channel %1, %2 input, range %3.")
                  .arg(QString::number(Channel), InputMode(record_.differential), VisibleText(record_.rangeText)));
      End();
      Methods();
      Equipment();
      InfluenceConditions();
      Start("results");
      const std::vector<record::KindSeries> series = record::SeriesOf(record_);
      const double vpc = record_.VoltsPerCount();
      const record::Conditions* c = Conditions();
      for (const record::KindSeries& s : series)
        Series(s.kind, *s.series, vpc, [&](const model::CheckPoint&) { return (c ? c->toleranceCounts : 0) * vpc; });
      // A calibration checked at no point still has a result: its correction
      // (and the schema wants one result at least).
      if (series.empty() && record_.correction) Correction(*record_.correction);
      End();
      // What was calibrated, for a reader that looks it up rather than reads it.
      MeasuredOn(record_.differential, record_.rangeText);
      End();
    }
    End();
  }

  QString Activity() const {
    return record_.IsCalibration() ? QStringLiteral("Calibration") : QStringLiteral("Verification");
  }

  // A documented procedure's run: what every range and mode shares (the
  // procedure, the fit, the decision rule, the standard, the conditions)
  // once, then each range and mode as a measurement result of its own, named
  // and marked as the single range's is, so that a reader finds a range by
  // its metadata and reads its results as it reads one range's.
  void ProcedureResults() {
    Methods();
    Equipment();
    InfluenceConditions();
    for (const record::RangeSeries& range : record_.ranges) RangeResult(range);
  }

  void RangeResult(const record::RangeSeries& range) {
    const double vpc = VoltsPerCountOf(range.range);
    const QString rangeText = VisibleText(range.rangeText);
    Start("measurementResult");
    Text("name",
         QStringLiteral("%1 of the %2 range, %3 input").arg(Activity(), rangeText, InputMode(range.differential)));
    Start("description");
    Content(QStringLiteral("Channel %1, %2 input, range %3: %4 samples per point, %5 s settling before each point.")
                .arg(QString::number(Channel), InputMode(range.differential), rangeText, QString::number(range.samples),
                     Number(range.settleSeconds)));
    End();
    Start("usedMethods");
    Accuracy(range);
    End();
    Start("results");
    bool any = false;
    for (const auto& [kind, series] :
         {std::pair{record::SeriesKind::AsFound, &range.asFound}, std::pair{record::SeriesKind::AsLeft, &range.asLeft},
          std::pair{record::SeriesKind::Verification, &range.checks}}) {
      if (!*series || (*series)->points.empty()) continue;
      any = true;
      // Each point states the T it was judged by, from the range's accuracy.
      Series(kind, **series, vpc, [&](const model::CheckPoint& p) { return p.ToleranceCounts * vpc; });
    }
    if (!any) {
      // A run that stopped before this range and mode: said, not left out.
      Start("result");
      RefType("syscal_notMeasured");
      Text("name", QStringLiteral("Not measured"));
      Start("data");
      Text("text", QStringLiteral("No point of this range and input mode was measured."));
      End();
      End();
    }
    End();
    MeasuredOn(range.differential, range.rangeText);
    End();
  }

  // Volts per count of a range of the record; a range that is none refuses
  // the record.
  static double VoltsPerCountOf(int range) {
    model::CalState state;
    if (!model::SetRangeScale(state, range))
      throw DccError("range " + std::to_string(range) + " of the record is not 0 to 7");
    return state.VoltsPerCount;
  }

  // The documented procedure: its title as the method's name, its id and
  // revision as the document it is, and what a reader looks up (id,
  // revision, the accuracy document, the file's SHA-256) each a value
  // of its own.
  void Procedure(const record::ProcedureUsed& p) {
    Start("usedMethod");
    RefType("syscal_procedure");
    Text("name", Exact(p.title));
    Text("description",
         QStringLiteral("Documented procedure %1, revision %2: %3. The tolerances of its points are taken from %4. "
                        "SHA-256 of the procedure file: %5.")
             .arg(Exact(p.id), Exact(p.revision), Exact(p.title), AccuracySource(), Exact(p.sha256)));
    Simple("reference", QStringLiteral("%1, revision %2").arg(NonEmpty(p.id), NonEmpty(p.revision)));
    Start("usedMethodQuantities");
    for (const auto& [type, name, text] :
         {std::tuple{"syscal_procedureId", "Procedure", &p.id},
          std::tuple{"syscal_procedureRevision", "Revision", &p.revision},
          std::tuple{"syscal_accuracyReference", "Accuracy reference", &p.accuracyReference},
          std::tuple{"syscal_procedureSha256", "SHA-256 of the procedure file", &p.sha256}}) {
      // A procedure naming no accuracy document has none to state.
      if (text == &p.accuracyReference && !AccuracyDocument()) continue;
      Start("usedMethodQuantity");
      RefType(type);
      Text("name", QString::fromLatin1(name));
      Text("noQuantity", Exact(*text));
      End();
    }
    End();
    End();
  }

  // A range's and mode's accuracy, the basis of its points' tolerances:
  // T(V) = ppm of reading x |V| + ppm of range x full scale + counts.
  void Accuracy(const record::RangeSeries& range) {
    const model::Accuracy& a = range.accuracy;
    const double fullScale = model::FullScaleVolts(range.range);
    Start("usedMethod");
    RefType("syscal_accuracy");
    Text("name", QStringLiteral("Accuracy reference"));
    Text("description",
         QStringLiteral("Tolerance of a point at V: %1 ppm of reading x |V| + %2 ppm of range x %3 V + %4 counts, "
                        "from %5.")
             .arg(Number(a.PpmOfReading), Number(a.PpmOfRange), Number(fullScale), Number(a.Counts), AccuracySource()));
    if (const std::optional<QString> document = AccuracyDocument()) Simple("reference", NonEmpty(*document));
    Start("usedMethodQuantities");
    MethodQuantity("syscal_ppmOfReading", "Part of the reading", a.PpmOfReading / 1e6, "\\one");
    MethodQuantity("syscal_ppmOfRange", "Part of the range's full scale", a.PpmOfRange / 1e6, "\\one");
    MethodQuantity("syscal_fullScale", "Full scale", fullScale, Volt);
    MethodQuantity("syscal_counts", "Counts", a.Counts, "\\one");
    MethodQuantity("syscal_samples", "Samples per point", static_cast<double>(range.samples), "\\one");
    MethodQuantity("syscal_settlingTime", "Settling before each point", range.settleSeconds, "\\second");
    End();
    End();
  }
  // A named value of a method (usedMethodQuantity) or of an instrument
  // (measuringEquipmentQuantity): its refType, name and si:real.
  void Quantity(const char* element, const char* type, const char* name, double value, const char* unit) {
    Start(element);
    RefType(type);
    Text("name", QString::fromLatin1(name));
    Real(value, unit);
    End();
  }
  void MethodQuantity(const char* type, const char* name, double value, const char* unit) {
    Quantity("usedMethodQuantity", type, name, value, unit);
  }

  // The methods every result follows: the procedure, the fit, the decision
  // rule.
  void Methods() {
    Start("usedMethods");
    if (record_.procedure) Procedure(*record_.procedure);
    if (record_.fit) {
      Start("usedMethod");
      RefType("syscal_fit");
      Text("name", *record_.fit == record::key::FitTwoPoint ? QStringLiteral("Two-point fit")
                                                            : QStringLiteral("Offset-first fit"));
      Text("description", record_.procedure ? QStringLiteral("%1, on the %2 range, %3 input")
                                                  .arg(VisibleText(*record_.fit), VisibleText(record_.rangeText),
                                                       InputMode(record_.differential))
                                            : VisibleText(*record_.fit));
      End();
    }
    Start("usedMethod");
    RefType("syscal_decisionRule");
    Text("name", QStringLiteral("Decision rule"));
    Text("description", RuleText());
    Simple("norm", QString::fromLatin1(DecisionRuleDocument));
    if (const std::optional<QString> document = AccuracyDocument()) Simple("reference", NonEmpty(*document));
    End();
    End();
  }

  void Equipment() {
    const record::Conditions* c = Conditions();
    if (c && c->standard) {
      Start("measuringEquipments");
      Standard(*c->standard);
      End();
    } else if (c && c->reference) {
      Start("measuringEquipments");
      Start("measuringEquipment");
      RefType("syscal_referenceStandard");
      Text("name", Exact(*c->reference));
      if (c->referenceUncertaintyVolts || c->referencePpm) {
        Text("description",
             QStringLiteral("Expanded uncertainty (k = 2): %1 V + %2 ppm of the applied voltage.")
                 .arg(Number(c->referenceUncertaintyVolts.value_or(0)), Number(c->referencePpm.value_or(0))));
        StandardQuantities(c->referenceUncertaintyVolts.value_or(0), c->referencePpm.value_or(0));
      }
      End();
      End();
    }
  }

  void InfluenceConditions() {
    const record::Conditions* c = Conditions();
    if (c && (c->temperatureC || c->humidityPercent)) {
      Start("influenceConditions");
      if (c->temperatureC) Condition("basic_temperature", "Ambient temperature", *c->temperatureC, "\\degreecelsius");
      if (c->humidityPercent)
        Condition("basic_humidityRelative", "Relative humidity", *c->humidityPercent, "\\percent");
      End();
    }
  }

  // The channel, input mode and range a measurement result is of.
  void MeasuredOn(bool differential, const std::string& rangeText) {
    Start("measurementMetaData");
    MetaData("syscal_channel", "Channel", QString::number(Channel));
    MetaData("syscal_inputMode", "Input mode", InputMode(differential));
    MetaData("syscal_range", "Range", VisibleText(rangeText));
    End();
  }

  static QString InputMode(bool differential) {
    return differential ? QStringLiteral("differential") : QStringLiteral("single-ended");
  }
  void MetaData(const char* type, const char* name, const QString& text) {
    Start("metaData");
    RefType(type);
    Text("name", QString::fromLatin1(name));
    Start("declaration");
    Content(text);
    End();
    End();
  }

  void Condition(const char* type, const char* name, double value, const char* unit) {
    Start("influenceCondition");
    RefType(type);
    Text("name", QString::fromLatin1(name));
    Start("data");
    Start("quantity");
    Real(value, unit);
    End();
    End();
    End();
  }

  // The lab's reference standard: what it is, its serial and the certificate
  // of its own calibration, its uncertainty.
  void Standard(const record::Standard& s) {
    Start("measuringEquipment");
    RefType("syscal_referenceStandard");
    Text("name", Exact(s.description.value_or(s.id)));
    Text("description",
         QStringLiteral("Standard %1, calibrated by %2, due %3; expanded uncertainty (k = 2): %4 V + %5 ppm of the "
                        "applied voltage.")
             .arg(Exact(s.id), Exact(s.calibratedBy.value_or(NotStated)), Exact(s.due.value_or(NotStated)),
                  Number(s.uncertaintyVolts), Number(s.uncertaintyPpm)));
    Start("identifications");
    Identification("calibrationLaboratory", NonEmpty(s.id), QStringLiteral("Standard id"));
    if (s.serial) Identification("manufacturer", NonEmpty(*s.serial), QStringLiteral("Serial number"));
    if (s.certificateNumber)
      Identification("other", NonEmpty(*s.certificateNumber), QStringLiteral("Calibration certificate"));
    End();
    StandardQuantities(s.uncertaintyVolts, s.uncertaintyPpm);
    End();
  }

  // A reference standard's expanded uncertainty (k = 2), U = a + b |V|, as
  // the schema's quantities of measuring equipment: a in volts, b relative.
  void StandardQuantities(double volts, double ppm) {
    Start("measuringEquipmentQuantities");
    EquipmentQuantity("syscal_expandedUncertaintyFixed", "Expanded uncertainty (k = 2), fixed part", volts, Volt);
    EquipmentQuantity("syscal_expandedUncertaintyRelative",
                      "Expanded uncertainty (k = 2), part relative to the applied voltage", ppm / 1e6, "\\one");
    End();
  }
  void EquipmentQuantity(const char* type, const char* name, double value, const char* unit) {
    Quantity("measuringEquipmentQuantity", type, name, value, unit);
  }

  // One series as a result: its points, each with the T (volts) the
  // tolerance function gives it, and the series' verdict.
  template <typename ToleranceVolts>
  void Series(record::SeriesKind kind, const record::Series& series, double vpc, const ToleranceVolts& tolerance) {
    Start("result");
    switch (kind) {
      case record::SeriesKind::AsFound:
        RefType("syscal_asFound");
        Text("name", QStringLiteral("As found"));
        break;
      case record::SeriesKind::AsLeft:
        RefType("syscal_asLeft");
        Text("name", QStringLiteral("As left"));
        break;
      case record::SeriesKind::Verification:
        RefType("syscal_check");
        Text("name", QStringLiteral("Check"));
        break;
    }
    Start("data");
    Start("list");
    RefType("syscal_series");
    for (const record::CheckResult& result : series.points) Point(result.point, vpc, tolerance(result.point));
    // The series' verdict (its worst point's), beside its points'.
    Start("measurementMetaData");
    Conformity(series.verdict);
    End();
    End();
    End();
    End();
  }

  // The correction found: calibrated = gain x raw + offset, the offset in
  // counts given in volts.
  void Correction(const record::Correction& correction) {
    Start("result");
    RefType("syscal_correction");
    Text("name", QStringLiteral("Correction"));
    Text("description", VisibleText(correction.functionText));
    Start("data");
    Start("list");
    RefType("syscal_correction");
    for (const auto& [type, name, value, unit] :
         {std::tuple{"syscal_gain", "Gain", correction.gain, "\\one"},
          std::tuple{"syscal_offset", "Offset", correction.offset * record_.VoltsPerCount(), Volt}}) {
      Start("quantity");
      RefType(type);
      Text("name", QString::fromLatin1(name));
      Real(value, unit);
      End();
    }
    End();
    End();
    End();
  }

  // An si:real of one value in its unit.
  void Real(double value, const char* unit) {
    StartSi("real");
    SimpleSi("value", Number(value));
    SimpleSi("unit", QString::fromLatin1(unit));
    End();
  }

  void Conformity(model::Verdict verdict) {
    Start("metaData");
    RefType("basic_conformity");
    const std::string_view text = model::VerdictText(verdict);
    QString declaration = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (verdict == model::Verdict::Inconclusive)
      declaration += QStringLiteral(
          ": the expanded uncertainty is not smaller than the tolerance, so no statement of conformity is made");
    Text("declaration", declaration);
    if (const char* conformity = ConformityOf(verdict)) Simple("conformity", QString::fromLatin1(conformity));
    End();
  }

  void Point(const model::CheckPoint& p, double vpc, double tolerance) {
    std::optional<Expanded> u;
    if (p.ExpandedVolts) {
      const Coverage coverage = CoverageOf(record_, p);
      u = Expanded{*p.ExpandedVolts, coverage.k, coverage.probability};
    }
    std::optional<Expanded> reference;
    if (p.UrefCounts > 0)
      reference = Expanded{p.UrefCounts * model::ReferenceCoverageFactor * vpc, model::ReferenceCoverageFactor,
                           model::TargetCoverageProbability};
    Start("list");
    RefType("syscal_checkPoint");
    Quantity("basic_nominalValue", "Applied voltage", p.AppliedVolts, reference);
    Quantity("basic_measuredValue", "Indicated value", p.AppliedVolts + p.ErrorVolts, u);
    Quantity("basic_measurementError", "Error", p.ErrorVolts, u);
    Quantity("basic_toleranceLimitLower", "Lower tolerance limit", -tolerance, std::nullopt);
    Quantity("basic_toleranceLimitUpper", "Upper tolerance limit", tolerance, std::nullopt);
    Start("measurementMetaData");
    Conformity(p.Verdict);
    End();
    End();
  }

  // Without an uncertainty the quantity is just value and unit, as for the tolerance limits. The
  // expanded uncertainty belongs inside the real element, after the unit, so it is written before
  // that element is closed.
  void Quantity(const char* type, const char* name, double volts, const std::optional<Expanded>& u) {
    Start("quantity");
    RefType(type);
    Text("name", QString::fromLatin1(name));
    StartSi("real");
    SimpleSi("value", Number(volts));
    SimpleSi("unit", QString::fromLatin1(Volt));
    if (u) {
      StartSi("expandedUnc");
      SimpleSi("uncertainty", Number(u->volts));
      SimpleSi("coverageFactor", PlainNumber(u->k));
      SimpleSi("coverageProbability", PlainNumber(u->probability));
      End();
    }
    End();
    End();
  }

  // References, not copies: the record and the facts must outlive the writer.
  const record::Record& record_;
  const Facts& facts_;
  QString country_;
  QString language_;  // the laboratory's
  // Must stay above xml_: members are built in the order of declaration, and xml_ opens its buffer
  // on this array.
  QByteArray bytes_;
  QXmlStreamWriter xml_;
};

}  // namespace

QString VisibleText(const std::string& text) {
  const QString given = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString shown;
  shown.reserve(given.size());
  for (const char32_t c : given.toUcs4()) {
    if (AllowedInXml(c))
      shown.append(QChar::fromUcs4(c));  // fromUcs4(&c, 1) would drop a U+FEFF as a byte-order mark
    else
      shown.append(QStringLiteral("<U+%1>").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toUpper());
  }
  return shown;
}

// The point's own factor and probability are used as a pair or not at all, since a k means little
// without the probability it belongs to. Older schemas and points lacking either value take the
// factor of the whole record, or the default one, with the target probability.
Coverage CoverageOf(const record::Record& record, const model::CheckPoint& point) {
  if (record.schema >= 3 && point.StudentCoverageFactor && point.CoverageProbability)
    return {*point.StudentCoverageFactor, *point.CoverageProbability};
  return {record.conditions ? record.conditions->coverageFactor : model::CoverageFactor,
          model::TargetCoverageProbability};
}

// The fallback goes through the same check in WriteDcc as a given code, so it too must be two
// capital letters.
std::string CountryOf(const record::Record& record) {
  if (record.laboratory && record.laboratory->country) return *record.laboratory->country;
  return UnknownCountry;
}

std::string LanguageOf(const record::Record& record) {
  if (record.laboratory && record.laboratory->language) return *record.laboratory->language;
  return DefaultLanguage;
}

QByteArray WriteDcc(const record::Record& record, const Facts& facts) {
  if (record.command != record::key::CommandCalibrate && record.command != record::key::CommandVerify)
    throw DccError("a DCC is made of a calibration or a verification, not a " + record.command);
  const std::string country = CountryOf(record);
  const std::string language = LanguageOf(record);
  if (!model::IsCountryCode(country)) throw DccError("country '" + country + "' is not ISO 3166-1 alpha-2");
  if (!model::IsLanguageCode(language)) throw DccError("language '" + language + "' is not ISO 639-1");
  if (record.procedure && record.ranges.empty())
    throw DccError("the record of procedure " + record.procedure->id + " holds no range measured");
  if (!record.procedure && !record.ranges.empty())
    throw DccError("the record holds series per range but not the procedure they followed");
  return Writer(record, facts).Write();
}

}  // namespace dcc
