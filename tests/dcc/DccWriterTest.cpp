// The DCC of calibrations and verifications: every document valid against
// the published schema (when SYSCAL_DCC_SCHEMA names dcc.xsd), and every
// figure read back from the XML equal to the record's, point by point.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dcc/Dcc.h"
#include "model/Calibration.h"
#include "record/Reader.h"
#include "record/Writer.h"
#include "tests/dcc/ReadBack.h"

namespace {

using dcctest::EachRangesFigures;
using dcctest::Expected;
using dcctest::XPathOf;

// A schema-3 point's k differs from point to point, as Student's does.
model::CheckPoint Point(double volts, double errorCounts, std::optional<double> expandedCounts, model::Verdict verdict,
                        double vpc, double k = 2.87) {
  // The counts are given and the volts derived from them here, so the two always agree; the
  // verdict is taken as given and not worked out.
  model::CheckPoint p;
  p.AppliedVolts = volts;
  p.Samples = 16;
  p.ErrorCounts = errorCounts;
  p.ErrorVolts = errorCounts * vpc;
  // In doubles the sum is 0.30000000000000004, so a writer that rounds to fewer than 17
  // significant digits fails the exact comparisons.
  p.UrefCounts = 0.1 + 0.2;  // a figure with no short decimal
  // Without an expanded uncertainty its volts, k and probability stay unset too, which is how the
  // read-back test expects a point without U to look.
  if (expandedCounts) {
    p.ExpandedCounts = expandedCounts;
    p.ExpandedVolts = *expandedCounts * vpc;
    p.StudentCoverageFactor = k;
    p.CoverageProbability = model::TargetCoverageProbability;
  }
  p.Verdict = verdict;
  return p;
}

record::Series SeriesOf(const std::vector<model::CheckPoint>& points) {
  record::Series s;
  std::vector<model::Verdict> verdicts;
  for (const auto& p : points) {
    s.points.push_back({{}, p, std::nullopt});
    verdicts.push_back(p.Verdict);
  }
  s.verdict = model::RunVerdict(verdicts);
  return s;
}

// What the sample records have in common. No series is set, so on its own it is a record that
// WriteDcc refuses.
record::Record Base(const char* command) {
  record::Record r;
  r.command = command;
  r.programVersion = "1.4.0";
  r.time = "2026-12-19T14:05:09+01:00";
  r.productId = 0xC1;
  r.boardName = "DAQ-16";
  r.range = 1;
  // The index repeats r.range; change the two together.
  r.rangeText = model::RangeTexts[1];
  // Created here so that the functions building on this one can write through conditions-> without
  // a check.
  r.conditions = record::Conditions{};
  r.conditions->toleranceCounts = 3;
  return r;
}

record::Record Calibration() {
  record::Record r = Base("calibrate");
  const double vpc = r.VoltsPerCount();
  r.fit = "two-point";
  r.conditions->rule = model::DecisionRule::Guarded;
  r.conditions->operatorName = "A. Operator";
  r.conditions->reference = "Calibrator 5500, serial 1234";
  r.conditions->referenceUncertaintyVolts = 1e-5;
  r.conditions->referencePpm = 12;
  r.conditions->temperatureC = 23.1;
  r.conditions->humidityPercent = 45.5;
  r.conditions->standard =
      record::Standard{"CAL-1", "Calibrator", "S-9", "C-2026-7", "Nat. Lab", "2027-06-30", 1e-5, 12};
  r.startTime = "2026-12-19T23:55:00+01:00";
  r.endTime = "2026-12-20T00:20:00+01:00";
  r.laboratory.emplace();
  r.laboratory->name = "Lab <&>";
  r.laboratory->address = "1 Street\nTown";
  r.laboratory->accreditationBody = "Body";
  r.laboratory->accreditationNumber = "D-K-1";
  r.laboratory->country = "DE";
  r.laboratory->language = "de";
  r.laboratory->traceability = "Rückgeführt auf nationale Normale <PTB>.";
  r.location = "Room 2";
  r.customer = "Customer & Co";
  r.serial = "SN 0042";
  r.certificateNumber = "SN0042-20261219T2355";
  r.library = record::Library{"libsim.so", true};
  r.asFound = SeriesOf({Point(-7.5, 4.25, 1.2345678901234567, model::Verdict::ConditionalFail, vpc, 13.97),
                        Point(7.5, -1e-7, 0.9, model::Verdict::Pass, vpc, 4.53)});
  r.asLeft = SeriesOf({Point(-7.5, 0.125, 1.1, model::Verdict::Pass, vpc),
                       Point(0.1, -2.75, 0.3, model::Verdict::ConditionalPass, vpc),
                       Point(7.5, 3.5, 0.2, model::Verdict::Fail, vpc)});
  r.correction = record::CorrectionOf(1.0001, -2.5, "counts x 1.0001 - 2.5");
  r.differential = true;
  r.conditions->due = "2027-12-19";
  r.table = record::Table{"/cal/board.cal", std::string(64, 'a')};
  return r;
}

// Has no laboratory, customer or serial, so it also shows the defaults for country, language and
// statements. The points still carry k = 2.87, which makes a writer that used it for schema 2
// fail.
record::Record Verification() {
  record::Record r = Base("verify");
  r.schema = 2;  // U = 2 u_c whatever the point's k beside it
  r.conditions->operatorName = "B. Checker";
  r.checks = SeriesOf({Point(-5, 1, 2, model::Verdict::Pass, r.VoltsPerCount()),
                       Point(5, -1, 2, model::Verdict::Pass, r.VoltsPerCount())});
  return r;
}

// What a record of schema 2 made without any of the optional facts holds:
// one reading per point, so no uncertainty, and no operator or reference.
record::Record Bare() {
  record::Record r = Base("verify");
  r.schema = 2;
  r.programVersion = "";
  r.checks = SeriesOf({Point(2.5, 0.5, std::nullopt, model::Verdict::Pass, r.VoltsPerCount())});
  return r;
}

// Holds markup, both kinds of quote, the end mark of a CDATA section, control characters and
// U+FFFE, which XML 1.0 does not allow, and a tab and CR LF, which it does.
const std::string Hostile = "<b>&amp;</b> \"'\x01\x08\x0b\x0c\x1f]]> \xef\xbf\xbe tab\tend\r\nline";

record::Record Markup() {
  record::Record r = Verification();
  r.boardName = Hostile;
  r.rangeText = Hostile;
  r.conditions->operatorName = Hostile;
  // White space alone counts as no reference; the free text test expects the NotStated text in its
  // place.
  r.conditions->reference = "   ";
  return r;
}

// A point whose U the lab's CMC raised: the DCC states the U reported.
record::Record RaisedToCmc() {
  record::Record r = Verification();
  r.schema = 4;
  r.conditions->budget.emplace().cmc = model::Cmc{4e-4, 10};
  model::CheckPoint& p = r.checks->points.front().point;
  p.RaisedToCmc = true;
  p.ExpandedVolts = 4e-4 + 10e-6 * std::fabs(p.AppliedVolts);
  p.ExpandedCounts = *p.ExpandedVolts / r.VoltsPerCount();
  return r;
}

// A documented procedure's run over several ranges and both input modes.
// Every point's figures differ from range to range (and the ranges' volts
// per count differ), so that a figure written under another range shows.
struct RangeMode {
  int range;
  bool differential;
};
constexpr RangeMode ProcedureRanges[] = {{1, false}, {1, true}, {3, false}, {0, true}};

record::RangeSeries RangeOf(const RangeMode& at, bool calibration, int index) {
  record::RangeSeries r;
  r.range = at.range;
  r.rangeText = model::RangeTexts[static_cast<std::size_t>(at.range)];
  r.differential = at.differential;
  r.accuracy = model::Accuracy{300, 150, 2.0 + index};
  r.samples = 16 + static_cast<std::size_t>(index);
  r.settleSeconds = 0.5 + index;
  model::CalState state;
  model::SetRangeScale(state, at.range);
  const double vpc = state.VoltsPerCount;
  const double full = model::RangeSpanVolts(at.range) / (state.Bipolar ? 2.0 : 1.0);
  const auto series = [&](int which) {
    std::vector<model::CheckPoint> points;
    for (const double percent : {state.Bipolar ? -95.0 : 5.0, 50.0, 95.0}) {
      const double volts = percent / 100 * full;
      const double e = 0.25 * (index + 1) + which - percent / 100;
      model::CheckPoint p = Point(volts, e, 0.5 + 0.125 * index + which, model::Verdict::Pass, vpc, 2.1 + index);
      p.Verdict = std::fabs(e) < 1 ? model::Verdict::Pass : model::Verdict::ConditionalPass;
      p.ToleranceCounts = 4.5 + index + 0.125 * which + percent / 1000;
      points.push_back(p);
    }
    return SeriesOf(points);
  };
  if (calibration) {
    r.asFound = series(1);
    r.asLeft = series(0);
  } else {
    r.checks = series(0);
  }
  return r;
}

record::Record ProcedureRecord(const char* command) {
  record::Record r = Base(command);
  r.schema = 5;
  r.conditions->toleranceCounts = 0;  // each range has its own
  r.conditions->rule = model::DecisionRule::Guarded;
  r.conditions->temperatureC = 23.4;
  r.conditions->standard =
      record::Standard{"CAL-1", "Calibrator", "S-9", "C-2026-7", "Nat. Lab", "2027-06-30", 1e-5, 12};
  r.procedure = record::ProcedureUsed{"SYSCAL-VR3040-DC", "3", "DC voltage input, all ranges, both input modes",
                                      "VR-3040 data sheet, DC accuracy, 1 year", std::string(64, 'c')};
  const bool calibration = r.IsCalibration();
  int index = 0;
  for (const RangeMode& at : ProcedureRanges) r.ranges.push_back(RangeOf(at, calibration, index++));
  if (calibration) {
    r.fit = "two-point";
    r.correction = record::CorrectionOf(1.0002, -3.5, "counts x 1.0002 - 3.5");
  }
  return r;
}

// A run that stopped after the as-found check of its first range, its
// texts those of a hostile file.
record::Record StoppedProcedure() {
  record::Record r = ProcedureRecord("calibrate");
  r.procedure->title = Hostile;
  r.procedure->id = " ";
  r.procedure->accuracyReference = Hostile;
  r.ranges.resize(2);
  r.ranges[0].asLeft.reset();
  r.ranges[1].asFound.reset();
  r.ranges[1].asLeft.reset();
  r.unfinished = "stopped by the operator";
  return r;
}

// A procedure that names no document its accuracy figures come from.
record::Record NoAccuracyDocument() {
  record::Record r = ProcedureRecord("verify");
  r.procedure->accuracyReference.clear();
  return r;
}

dcc::Facts FactsOf(bool full) {
  dcc::Facts f;
  f.issueDate = "2026-12-20";
  if (full) {
    f.approver = "C. Head, head of laboratory";
    // The length is given because the bytes hold a zero, where a plain C string would end. It
    // counts 9 characters of text, the zero, 0xff and the literal's own closing zero: 12.
    f.pdf = dcc::Document{"cert.pdf", QByteArray("%PDF-1.4 \x00\xff", 12)};
  }
  return f;
}

struct Case {
  const char* name;
  record::Record record;
  dcc::Facts facts;
};

std::vector<Case> Cases() {
  return {{"calibration", Calibration(), FactsOf(true)},
          {"verification", Verification(), FactsOf(false)},
          {"schema2_bare", Bare(), FactsOf(false)},
          {"markup", Markup(), FactsOf(true)},
          {"raised_to_cmc", RaisedToCmc(), FactsOf(false)}};
}

std::vector<Case> ProcedureCases() {
  return {{"procedure_calibration", ProcedureRecord("calibrate"), FactsOf(true)},
          {"procedure_verification", ProcedureRecord("verify"), FactsOf(false)},
          {"procedure_stopped", StoppedProcedure(), FactsOf(false)},
          {"procedure_no_accuracy_document", NoAccuracyDocument(), FactsOf(false)}};
}

// One point as the DCC gives it: each quantity's refType to its figures.
struct Figures {
  double value = 0;
  // Optional, so that an element missing from the XML is told from one that says 0.
  std::optional<double> u, k, p;
};
struct ReadPoint {
  std::map<QString, Figures> quantities;
  QString conformity;
};
struct ReadBack {
  std::map<QString, std::vector<ReadPoint>> series;  // the result's refType
  std::map<QString, QString> seriesConformity;       // the result's refType: its own verdict
  std::map<QString, QString> text;                   // the first text of each element
  QByteArray document;
  bool wellFormed = false;
};

// Leaves the reader on the element's end tag. Text that is not a number gives 0.
double Read(QXmlStreamReader& xml) { return xml.readElementText().toDouble(); }

ReadBack Parse(const QByteArray& bytes) {
  ReadBack back;
  QXmlStreamReader xml(bytes);
  QString result, quantity;
  std::vector<QString> path, types;
  const auto pop = [&] {
    path.pop_back();
    types.pop_back();
  };
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement()) {
      pop();
      continue;
    }
    if (!xml.isStartElement()) continue;
    const QString name = xml.name().toString();
    const QString type = xml.attributes().value(QStringLiteral("refType")).toString();
    path.push_back(name);
    types.push_back(type);
    const bool inPoint = std::find(types.begin(), types.end(), QStringLiteral("syscal_checkPoint")) != types.end();
    if (name == QLatin1String("result")) result = type;
    if (name == QLatin1String("list") && type == QLatin1String("syscal_checkPoint")) back.series[result].emplace_back();
    if (name == QLatin1String("quantity")) quantity = type;
    const auto here = [&]() -> Figures& { return back.series[result].back().quantities[quantity]; };
    if (name == QLatin1String("value") && xml.namespaceUri() == QLatin1String("https://ptb.de/si") &&
        back.series.count(result)) {
      here().value = Read(xml);
      pop();
    } else if (name == QLatin1String("uncertainty")) {
      here().u = Read(xml);
      pop();
    } else if (name == QLatin1String("coverageFactor")) {
      here().k = Read(xml);
      pop();
    } else if (name == QLatin1String("coverageProbability")) {
      here().p = Read(xml);
      pop();
    } else if (name == QLatin1String("conformity") && inPoint) {
      back.series[result].back().conformity = xml.readElementText();
      pop();
    } else if (name == QLatin1String("conformity") && back.series.count(result)) {
      back.seriesConformity[result] = xml.readElementText();
      pop();
    } else if (name == QLatin1String("content") || name == QLatin1String("dataBase64")) {
      const QString parent =
          path.size() >= 3 ? path[path.size() - 3] + QLatin1Char('/') + path[path.size() - 2] : QString();
      const QString text = xml.readElementText();
      back.text.emplace(parent.isEmpty() ? name : parent, text);
      if (name == QLatin1String("dataBase64")) back.document = QByteArray::fromBase64(text.toLatin1());
      pop();
    }
  }
  back.wellFormed = !xml.hasError();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return back;
}

// The refType the DCC is expected to give each kind of series; verification takes the last return.
const char* SeriesType(record::SeriesKind kind) {
  switch (kind) {
    case record::SeriesKind::AsFound:
      return "syscal_asFound";
    case record::SeriesKind::AsLeft:
      return "syscal_asLeft";
    case record::SeriesKind::Verification:
      break;
  }
  return "syscal_check";
}

TEST(DccReadBack, EveryFigureIsTheRecords) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const ReadBack back = Parse(dcc::WriteDcc(c.record, c.facts));
    ASSERT_TRUE(back.wellFormed);
    const double vpc = c.record.VoltsPerCount();
    const double t = c.record.conditions->toleranceCounts * vpc;
    const auto series = record::SeriesOf(c.record);
    const std::map<model::Verdict, const char*> conformity{{model::Verdict::Pass, "pass"},
                                                           {model::Verdict::ConditionalPass, "conditionalPass"},
                                                           {model::Verdict::ConditionalFail, "conditionalFail"},
                                                           {model::Verdict::Fail, "fail"}};
    ASSERT_EQ(back.series.size(), series.size());
    for (const record::KindSeries& s : series) {
      const auto& points = back.series.at(QString::fromLatin1(SeriesType(s.kind)));
      ASSERT_EQ(points.size(), s.series->points.size());
      for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const model::CheckPoint& want = s.series->points[i].point;
        const auto& q = points[i].quantities;
        EXPECT_EQ(q.at(QStringLiteral("basic_nominalValue")).value, want.AppliedVolts);
        EXPECT_EQ(q.at(QStringLiteral("basic_nominalValue")).u, 2 * want.UrefCounts * vpc);
        EXPECT_EQ(q.at(QStringLiteral("basic_measuredValue")).value, want.AppliedVolts + want.ErrorVolts);
        EXPECT_EQ(q.at(QStringLiteral("basic_measurementError")).value, want.ErrorVolts);
        EXPECT_EQ(q.at(QStringLiteral("basic_toleranceLimitLower")).value, -t);
        EXPECT_EQ(q.at(QStringLiteral("basic_toleranceLimitUpper")).value, t);
        for (const char* type : {"basic_measuredValue", "basic_measurementError"}) {
          const Figures& f = q.at(QString::fromLatin1(type));
          EXPECT_EQ(f.u, want.ExpandedVolts) << type;
          // U = k u_c with the point's own k from schema 3 on; 2 before.
          const double k = c.record.schema >= 3 ? *want.StudentCoverageFactor : c.record.conditions->coverageFactor;
          EXPECT_EQ(f.k, want.ExpandedVolts ? std::optional(k) : std::nullopt);
          EXPECT_EQ(f.p, want.ExpandedVolts ? std::optional(model::TargetCoverageProbability) : std::nullopt);
        }
        EXPECT_EQ(points[i].conformity, QString::fromLatin1(conformity.at(want.Verdict)));
      }
      // The series' own verdict beside its points'.
      EXPECT_EQ(back.seriesConformity.at(QString::fromLatin1(SeriesType(s.kind))),
                QString::fromLatin1(conformity.at(s.series->verdict)));
    }
  }
}

// The texts of the elements of this name, in document order (elements of
// text only).
QStringList TextsOf(const QByteArray& bytes, const char* name) {
  QStringList texts;
  QXmlStreamReader xml(bytes);
  // readNextStartElement is false at an end tag as well as at the end of the document, so atEnd
  // has to decide whether the walk goes on.
  while (xml.readNextStartElement() || !xml.atEnd()) {
    if (xml.isStartElement() && xml.name() == QLatin1String(name)) texts << xml.readElementText();
    if (!xml.isStartElement()) xml.readNext();
  }
  return texts;
}

TEST(DccReadBack, AdministrativeDataIsTheRecords) {
  const record::Record r = Calibration();
  const QByteArray bytes = dcc::WriteDcc(r, FactsOf(true));
  const auto one = [&](const char* name) {
    const QStringList texts = TextsOf(bytes, name);
    return texts.size() == 1 ? texts.first().toStdString() : "(" + std::to_string(texts.size()) + " found)";
  };
  EXPECT_EQ(one("uniqueIdentifier"), *r.certificateNumber);
  EXPECT_EQ(one("beginPerformanceDate"), "2026-12-19");
  EXPECT_EQ(one("endPerformanceDate"), "2026-12-20");
  EXPECT_EQ(one("issueDate"), "2026-12-20");
  EXPECT_EQ(one("countryCodeISO3166_1"), "DE");
  EXPECT_EQ(TextsOf(bytes, "usedLangCodeISO639_1"), (QStringList{QStringLiteral("en"), QStringLiteral("de")}));
  EXPECT_EQ(one("mandatoryLangCodeISO639_1"), "de");
  EXPECT_EQ(one("calibrationLaboratoryCode"), "D-K-1");
  const QStringList contents = TextsOf(bytes, "content");
  for (const std::string& fact : {r.laboratory->name, *r.laboratory->address, *r.customer, r.boardName,
                                  std::string("libsim.so"), std::string("C. Head")})
    EXPECT_TRUE(contents.contains(QString::fromStdString(fact))) << fact;
  const QStringList ids = TextsOf(bytes, "value");
  for (const char* id : {"SN 0042", "CAL-1", "S-9", "C-2026-7", "23.1", "45.5", "1e-05", "1.2e-05"})
    EXPECT_TRUE(ids.contains(QString::fromLatin1(id))) << id;
  // The product ID names the model, not the item.
  EXPECT_FALSE(ids.contains(QStringLiteral("0x00C1")));
  EXPECT_EQ(TextsOf(bytes, "classID"), QStringList{QStringLiteral("0x00C1")});
  EXPECT_EQ(one("model"), r.boardName);
  EXPECT_EQ(TextsOf(bytes, "role"), (QStringList{QStringLiteral("operator"), QStringLiteral("head of laboratory")}));
  EXPECT_EQ(TextsOf(bytes, "mainSigner"), (QStringList{QStringLiteral("false"), QStringLiteral("true")}));
  EXPECT_EQ(TextsOf(bytes, "unit").count(QStringLiteral("\\percent")), 1);
}

// The statement of this refType: its declaration's text and language.
std::pair<QString, QString> StatementOf(const QByteArray& bytes, const QString& type) {
  QXmlStreamReader xml(bytes);
  bool inside = false;
  while (xml.readNextStartElement() || !xml.atEnd()) {
    if (!xml.isStartElement()) continue;
    // Decided anew at each statement's start, so the first content after the wanted one is
    // returned.
    if (xml.name() == QLatin1String("statement")) inside = xml.attributes().value(QStringLiteral("refType")) == type;
    if (inside && xml.name() == QLatin1String("content")) {
      // Must be read before the text: readElementText moves the reader to the end tag, where there
      // are no attributes left.
      const QString lang = xml.attributes().value(QStringLiteral("lang")).toString();
      return {xml.readElementText(), lang};
    }
  }
  // Two empty strings when there is no such statement, which no expectation here accepts.
  return {};
}

TEST(DccReadBack, TheLabsCodesAndStatementsOrTheDefaults) {
  const record::Record r = Calibration();
  const QByteArray labs = dcc::WriteDcc(r, FactsOf(true));
  EXPECT_EQ(StatementOf(labs, QStringLiteral("syscal_traceability")),
            std::make_pair(QString::fromStdString(*r.laboratory->traceability), QStringLiteral("de")));
  // The lab gave no such statement: ours, in English.
  EXPECT_EQ(StatementOf(labs, QStringLiteral("syscal_itemCalibrated")),
            std::make_pair(QStringLiteral("The results relate only to the item calibrated."), QStringLiteral("en")));
  const QByteArray none = dcc::WriteDcc(Verification(), FactsOf(false));
  // ISO 3166-1 leaves ZZ for users to assign, so it names no real country.
  EXPECT_EQ(TextsOf(none, "countryCodeISO3166_1"), QStringList{QStringLiteral("ZZ")});
  EXPECT_EQ(TextsOf(none, "usedLangCodeISO639_1"), QStringList{QStringLiteral("en")});
  EXPECT_EQ(TextsOf(none, "mandatoryLangCodeISO639_1"), QStringList{QStringLiteral("en")});
  EXPECT_EQ(StatementOf(none, QStringLiteral("syscal_traceability")).second, QStringLiteral("en"));
}

TEST(DccReadBack, FreeTextsArriveWhole) {
  const Case markup = Cases()[3];
  const ReadBack back = Parse(dcc::WriteDcc(markup.record, markup.facts));
  // Markup is text, never structure; what XML 1.0 cannot hold is shown.
  const QString shown =
      QString::fromUtf8("<b>&amp;</b> \"'<U+0001><U+0008><U+000B><U+000C><U+001F>]]> <U+FFFE> tab\tend\r\nline");
  EXPECT_EQ(back.text.at(QStringLiteral("item/name")).toStdString(), shown.toStdString());
  EXPECT_EQ(back.text.at(QStringLiteral("person/name")).toStdString(), shown.toStdString());
  EXPECT_EQ(back.text.at(QStringLiteral("measuringEquipment/name")), QString::fromLatin1(dcc::NotStated));
  EXPECT_EQ(back.document, markup.facts.pdf->bytes);
  EXPECT_EQ(dcc::VisibleText("\xc3\xa9\x7f\t"), QString::fromUtf8("\xc3\xa9\x7f\t"));
}

TEST(DccReadBack, RefusesWhatCannotMakeOne) {
  record::Record reading = Base("read");
  EXPECT_THROW(dcc::WriteDcc(reading, FactsOf(false)), dcc::DccError);
  for (const char* country : {"de", "DEU", ""}) {
    record::Record r = Calibration();
    r.laboratory->country = country;
    EXPECT_THROW(dcc::WriteDcc(r, FactsOf(false)), dcc::DccError) << country;
  }
  record::Record r = Calibration();
  r.laboratory->language = "EN";
  EXPECT_THROW(dcc::WriteDcc(r, FactsOf(false)), dcc::DccError);
  // A procedure's record without a range measured, series per range without
  // their procedure, a range that is none.
  record::Record empty = ProcedureRecord("verify");
  empty.ranges.clear();
  EXPECT_THROW(dcc::WriteDcc(empty, FactsOf(false)), dcc::DccError);
  record::Record orphan = ProcedureRecord("verify");
  orphan.procedure.reset();
  EXPECT_THROW(dcc::WriteDcc(orphan, FactsOf(false)), dcc::DccError);
  record::Record beyond = ProcedureRecord("verify");
  beyond.ranges[1].range = 8;
  EXPECT_THROW(dcc::WriteDcc(beyond, FactsOf(false)), dcc::DccError);
}

// What a consumer looks up rather than reads, by XPath as xmllint evaluates
// it: the channel and input mode, the next due date, each series' verdict,
// the main signer and their function, or the statement that no one approved.
TEST(DccReadBack, ConsumersFindWhatTheyLookUpByXPath) {
  const auto xpath = XPathOf;
  // "a/b" as namespace-blind steps: //*[local-name()='a']/*[local-name()='b'].
  const auto steps = [](const QString& path) {
    QString expr = QStringLiteral("/");
    for (const QString& step : path.split(u'/')) {
      const qsizetype bracket = step.indexOf(u'[');
      const QString name = bracket < 0 ? step : step.left(bracket);
      QString predicate = bracket < 0 ? QString() : step.mid(bracket);
      // [child='text'] names a child element, namespace-blind too.
      if (predicate.size() > 1 && predicate[1].isLetter())
        predicate = QStringLiteral("[*[local-name()='%1']=%2")
                        .arg(predicate.mid(1, predicate.indexOf(u'=') - 1), predicate.mid(predicate.indexOf(u'=') + 1));
      expr += QStringLiteral("/*[local-name()='%1']%2").arg(name, predicate);
    }
    return expr;
  };
  const QString metaData =
      QStringLiteral("measurementResult/measurementMetaData/metaData[@refType='%1']/declaration/content");
  const QString seriesVerdict = QStringLiteral(
      "result[@refType='%1']/data/list/measurementMetaData/metaData[@refType='basic_conformity']/conformity");
  const QString signer = QStringLiteral("respPerson[mainSigner='true']");
  struct Case {
    const char* name;
    record::Record record;
    dcc::Facts facts;
    std::map<QString, QString> found;  // path (steps) -> string() of it
  };
  const Case cases[] = {
      {"approved calibration",
       Calibration(),
       FactsOf(true),
       {{metaData.arg(QStringLiteral("syscal_channel")), QStringLiteral("0")},
        {metaData.arg(QStringLiteral("syscal_inputMode")), QStringLiteral("differential")},
        {QStringLiteral("statement[@refType='syscal_nextCalibration']/date"), QStringLiteral("2027-12-19")},
        {seriesVerdict.arg(QStringLiteral("syscal_asFound")), QStringLiteral("conditionalFail")},
        {seriesVerdict.arg(QStringLiteral("syscal_asLeft")), QStringLiteral("fail")},
        {signer + QStringLiteral("/person/name/content"), QStringLiteral("C. Head")},
        {signer + QStringLiteral("/role"), QStringLiteral("head of laboratory")},
        {QStringLiteral("item/identifications/identification[issuer='owner']/value"), QStringLiteral("SN 0042")},
        {QStringLiteral("item/model"), QStringLiteral("DAQ-16")},
        {QStringLiteral("statement[@refType='syscal_decisionRule']/norm"), QStringLiteral("ILAC-G8:09/2019")},
        {QStringLiteral("statement[@refType='syscal_traceability']/traceable"), QStringLiteral("true")},
        {QStringLiteral("measuringEquipment/measuringEquipmentQuantities/"
                        "measuringEquipmentQuantity[@refType='syscal_expandedUncertaintyFixed']/real/value"),
         QStringLiteral("1e-05")}}},
      {"verification nobody approved",
       Verification(),
       FactsOf(false),
       {{metaData.arg(QStringLiteral("syscal_inputMode")), QStringLiteral("single-ended")},
        {QStringLiteral("statement[@refType='syscal_nextCalibration']/date"), QString()},
        {seriesVerdict.arg(QStringLiteral("syscal_check")), QStringLiteral("pass")},
        {signer + QStringLiteral("/person/name/content"), QString()},
        {QStringLiteral("statement[@refType='syscal_approval']/declaration/content"),
         QStringLiteral("This certificate was not approved: no one authorized it.")},
        {QStringLiteral("respPerson[role='operator']/person/name/content"), QStringLiteral("B. Checker")}}},
      {"a record naming no one",
       Bare(),
       FactsOf(false),
       {{QStringLiteral("respPerson[role='operator']/person/name/content"), QString()},
        {QStringLiteral("customer/name/content"), QStringLiteral("No customer is named in the record")},
        {QStringLiteral("item/identifications/identification/value"), QStringLiteral("0x00C1")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = dcc::WriteDcc(c.record, c.facts);
    for (const auto& [path, want] : c.found)
      EXPECT_EQ(xpath(bytes, QStringLiteral("string(%1)").arg(steps(path))).toStdString(), want.toStdString())
          << path.toStdString();
    // No placeholder stands as a person's name.
    EXPECT_EQ(xpath(bytes, QStringLiteral("count(%1[.='%2'])")
                               .arg(steps(QStringLiteral("person/name/content")), QLatin1String(dcc::NotStated))),
              QStringLiteral("0"));
  }
}

TEST(DccReadBack, EachRangeAndModeHoldsItsOwnFigures) {
  for (const char* command : {"calibrate", "verify"}) {
    SCOPED_TRACE(command);
    const record::Record r = ProcedureRecord(command);
    Expected want = EachRangesFigures(r);
    // T in volts of its own range, by hand: 6.405 counts of 10/65536 V on
    // +-5 V (+-10 V's counts are twice as large).
    want.Number(QStringLiteral("//measurementResult[measurementMetaData/metaData[@refType='syscal_range']/declaration/"
                               "content='\u00B15 Volts']/results/result[last()]/data/list/list[1]/"
                               "quantity[@refType='basic_toleranceLimitUpper']/real/value"),
                6.405 * 10 / 65536);
    want.Text(QStringLiteral("//usedMethod[@refType='syscal_procedure']/reference"),
              QStringLiteral("SYSCAL-VR3040-DC, revision 3"));
    want.Check(dcc::WriteDcc(r, FactsOf(true)));
  }
}

// Through the record's JSON: the record read back makes the same document,
// and every range's figures are the read record's.
TEST(DccReadBack, AProcedureRecordThroughItsJson) {
  for (const record::Record& made : {ProcedureRecord("calibrate"), ProcedureRecord("verify"), NoAccuracyDocument()}) {
    SCOPED_TRACE(made.command);
    const std::string json = record::JsonText(record::RecordJson(made));
    const record::Record read = record::ReadRecord(std::string_view(json));
    ASSERT_TRUE(read.procedure);
    ASSERT_EQ(read.ranges.size(), made.ranges.size());
    const QByteArray bytes = dcc::WriteDcc(read, FactsOf(true));
    EXPECT_EQ(bytes.toStdString(), dcc::WriteDcc(made, FactsOf(true)).toStdString());
    EachRangesFigures(read).Check(bytes);
  }
}

// A run that stopped: what it measured, that it stopped, and each range it
// did not reach said so; a hostile procedure's texts arrive shown, never as
// markup.
TEST(DccReadBack, AStoppedProcedureStatesWhatItMeasured) {
  const record::Record r = StoppedProcedure();
  const QByteArray bytes = dcc::WriteDcc(r, FactsOf(false));
  EXPECT_TRUE(Parse(bytes).wellFormed);
  Expected want;
  want.Count(QStringLiteral("//measurementResult"), 2);
  want.Count(QStringLiteral("//measurementResult[1]/results/result"), 1);
  want.Count(QStringLiteral("//measurementResult[1]/results/result[@refType='syscal_asFound']/data/list/list"), 3);
  want.Count(QStringLiteral("//measurementResult[2]/results/result"), 1);
  want.Text(QStringLiteral("//measurementResult[2]/results/result/@refType"), QStringLiteral("syscal_notMeasured"));
  const QString procedure = QStringLiteral("//usedMethod[@refType='syscal_procedure']");
  want.Text(procedure + QStringLiteral("/name/content"), dcc::VisibleText(Hostile));
  want.Text(procedure + QStringLiteral("/usedMethodQuantities/usedMethodQuantity[@refType='syscal_procedureId']/"
                                       "noQuantity/content"),
            QLatin1String(dcc::NotStated));
  want.Count(QStringLiteral("//b"), 0);
  // The run stopped, and the document says so, as one of a single range does.
  const QString unfinished = QStringLiteral("//statement[@refType='syscal_unfinished']/declaration/content");
  want.Text(unfinished, QStringLiteral("UNFINISHED RUN: stopped by the operator"));
  want.Check(bytes);
  record::Record single = Calibration();
  single.asLeft.reset();
  single.unfinished = "the adjustment was refused";
  Expected stopped;
  stopped.Text(unfinished, QStringLiteral("UNFINISHED RUN: the adjustment was refused"));
  stopped.Check(dcc::WriteDcc(single, FactsOf(false)));
  Expected whole;
  whole.Count(unfinished, 0);
  whole.Check(dcc::WriteDcc(Calibration(), FactsOf(false)));
}

// The procedure's texts are the record's: spaces, a byte-order mark and a
// bidi control as written, in free texts exactly; a reference element (no
// repeated or outer white space) collapses only the schema's white space.
// Bidi controls stay raw as every other outside text does in the document.
TEST(DccReadBack, TheProceduresTextsAreTheRecords) {
  record::Record r = ProcedureRecord("verify");
  r.procedure->title = "Two  spaces \xe2\x80\xae-DC\xef\xbb\xbf";
  r.procedure->accuracyReference = " Data  sheet\t1\xef\xbb\xbf ";
  r.customer = "Cust \xe2\x80\xae-omer";
  const QByteArray bytes = dcc::WriteDcc(r, FactsOf(false));
  const QString procedure = QStringLiteral("//usedMethod[@refType='syscal_procedure']");
  Expected want;
  want.Text(procedure + QStringLiteral("/name/content"), r.procedure->title);
  want.Count(
      procedure + QStringLiteral("/description/content[contains(., 'revision 3: Two  spaces \u202E-DC\uFEFF.')]"), 1);
  want.Text(QStringLiteral("//usedMethodQuantity[@refType='syscal_accuracyReference']/noQuantity/content"),
            r.procedure->accuracyReference);
  want.Text(QStringLiteral("(//usedMethod[@refType='syscal_accuracy'])[1]/reference"),
            QStringLiteral("Data sheet 1\uFEFF"));
  want.Text(QStringLiteral("//customer/name/content"), *r.customer);
  want.Check(bytes);
}

// Without an accuracy document nothing stands in for one: no reference, no
// value, and the texts say the figures are the procedure's own.
TEST(DccReadBack, AProcedureNamingNoAccuracyDocumentStatesNone) {
  const record::Record r = NoAccuracyDocument();
  Expected want = EachRangesFigures(r);
  want.Count(QStringLiteral("//usedMethod/reference"), 1);  // the procedure's own
  want.Count(QStringLiteral("//statement/reference"), 0);
  want.Count(QStringLiteral("//usedMethodQuantity[@refType='syscal_accuracyReference']"), 0);
  want.Count(QStringLiteral("//usedMethod//content[contains(., 'not stated')]"), 0);
  want.Count(QStringLiteral("//statement[@refType='syscal_decisionRule']/declaration/"
                            "content[contains(., \"the procedure's accuracy figures (it names no document)\")]"),
             1);
  want.Check(dcc::WriteDcc(r, FactsOf(false)));
}

// Each case's document against dcc.xsd, by the published schema's own rules.
TEST(DccValidate, EveryDocumentIsValid) {
  const char* schema = std::getenv("SYSCAL_DCC_SCHEMA");
  ASSERT_NE(schema, nullptr) << "SYSCAL_DCC_SCHEMA names dcc.xsd";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<Case> cases = Cases();
  for (Case& c : ProcedureCases()) cases.push_back(std::move(c));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(dcc::WriteDcc(c.record, c.facts));
    out.close();
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), QString::fromLocal8Bit(schema), file});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
  }
}

}  // namespace
