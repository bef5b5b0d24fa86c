/*
 * Turns a Record into JSON and that into text. RecordJson walks the record from top to bottom, and
 * the helpers above it build the nested objects; since ordered_json keeps insertion order, the
 * order of the assignments is the order of the keys in the text. Each finished object passes
 * through Held, which checks its keys against its kind and the record's schema, so the schema
 * number is handed down to nearly every helper. A value that is missing is either null (Nullable)
 * or has no key at all (PutGiven), and the choice is part of the format. JsonText comes last and
 * fixes the layout.
 */
#include "record/Writer.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "record/KeySets.h"
#include "record/Keys.h"

namespace record {

namespace {

using nlohmann::ordered_json;

constexpr int JsonIndent = 2;

using keys::Kind;

// The object as built, held to its kind's keys in the schema (KeySets.h),
// which the reader takes: a key beyond them is the writer's fault.
ordered_json Held(ordered_json object, Kind kind, int schema) {
  // Checks the names at this level alone: nested objects went through their own Held when they
  // were built. A key whose value is null counts as well, and a key that is missing is not noticed
  // here.
  for (const auto& item : object.items())
    if (!keys::Has(kind, schema, item.key()))
      throw std::logic_error("the record's writer: " + item.key() + " is not a key of " +
                             std::string(keys::KindName(kind)) + " in schema " + std::to_string(schema));
  return object;
}

// Not given, or not evaluated (one sample), is null.
ordered_json Nullable(const std::optional<double>& value) {
  // Both branches are wrapped because a double and a null pointer have no common type for the
  // conditional.
  return value ? ordered_json(*value) : ordered_json(nullptr);
}
ordered_json Nullable(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A file's name: its bytes when they are UTF-8, else escaped and said so.
void PutPath(ordered_json& object, const std::string& path) {
  // The flag is written just for escaped names. Without it the path stands for itself, so a UTF-8
  // name with backslashes keeps them as they are instead of having each turned into \x5C.
  if (IsUtf8(path)) {
    object[key::Path] = path;
  } else {
    object[key::Path] = EscapedPath(path);
    object[key::PathEscaped] = true;
  }
}

// The counts themselves, or beyond ReadingsKept their exact sums.
void PutReadings(ordered_json& point, const std::optional<Readings>& readings, int schema) {
  // Three outcomes: no key when the record has no readings, an array for up to ReadingsKept counts
  // (10000 still fit), and an object of three sums from 10001 on. A reader can tell the last two
  // apart by the JSON type.
  if (!readings) return;
  if (readings->Kept()) {
    point[key::Readings] = readings->counts;
    return;
  }
  ordered_json sums;
  sums[key::Count] = readings->count;
  sums[key::Sum] = readings->sum;
  sums[key::SumOfSquares] = readings->sumOfSquares;
  point[key::ReadingSums] = Held(std::move(sums), Kind::ReadingSums, schema);
}

// Finite degrees as a number; infinite ones (no scatter) as "inf".
ordered_json NuEffJson(const std::optional<double>& nu) {
  // Null means not evaluated. Infinity needs its own text, because nlohmann writes a double that
  // is not finite as null and the two cases would become one.
  if (!nu) return nullptr;
  if (std::isinf(*nu)) return key::NuEffInfinite;
  return *nu;
}

// Raw counts become a plain text, a table or a function an object. Both objects are held to the
// same kind, and what tells them apart is the keys they carry.
ordered_json ThroughJson(const Through& t, int schema) {
  switch (t.kind) {
    case Through::Kind::Raw:
      break;
    case Through::Kind::Table: {
      ordered_json table;
      PutPath(table, t.path);
      table[key::Sha256] = t.sha256;
      return Held(std::move(table), Kind::Through, schema);
    }
    case Through::Kind::Function: {
      ordered_json function;
      function[key::FunctionText] = t.functionText;
      return Held(std::move(function), Kind::Through, schema);
    }
  }
  return key::ThroughRaw;
}

// What the lab's budget made of a point (schema 4), each key written when
// the budget has its part; null where one sample evaluates no U.
void PutBudgetOfPoint(ordered_json& point, const model::CheckPoint& p, const Budget* budget) {
  // A null budget adds no keys, so points judged without a lab budget look the same as before
  // budgets existed. Otherwise the keys depend on which parts the budget has and not on the point,
  // so all points judged with one budget carry the same set.
  if (budget == nullptr) return;
  const bool evaluated = p.UcCounts.has_value();
  if (budget->repeatability)
    point[key::UaFrom] =
        evaluated ? ordered_json(p.UaPooled ? key::UaFromRepeatability : key::UaFromReadings) : ordered_json(nullptr);
  if (!budget->contributions.empty())
    point[key::ULabCounts] = evaluated ? ordered_json(p.ULabCounts) : ordered_json(nullptr);
  if (budget->cmc) {
    point[key::CmcCounts] = Nullable(p.CmcCounts);
    point[key::RaisedToCmc] = p.RaisedToCmc;
  }
}

// A point of the record's own series (withRole: a verification's) or of a
// range's series, which states the tolerance it was judged by.
struct PointKind {
  // Both stay false for the as-found and as-left series at the top of a calibration, whose
  // tolerance is stated once for the whole record.
  bool withRole = false;
  bool withTolerance = false;
};

// Mean and sigma under the raw keys come from c.raw, what the board returned; the other figures
// come from c.point, the counts under test. With a correction function in between the two differ,
// so they must not be swapped.
ordered_json CheckJson(const CheckResult& c, PointKind kind, int schema, const Budget* budget) {
  const model::CheckPoint& p = c.point;
  ordered_json point;
  if (kind.withRole) point[key::Role] = key::RoleCheck;
  point[key::AppliedVolts] = p.AppliedVolts;
  point[key::Samples] = p.Samples;
  point[key::RawMean] = c.raw.Mean;
  point[key::RawSigma] = c.raw.Sigma;
  point[key::IdealCounts] = p.IdealCounts;
  point[key::CorrectedCounts] = p.CorrectedCounts;
  point[key::ErrorCounts] = p.ErrorCounts;
  point[key::ErrorVolts] = p.ErrorVolts;
  point[key::SigmaCounts] = Nullable(p.SigmaCounts);
  point[key::UaCounts] = Nullable(p.UaCounts);
  point[key::UresCounts] = p.UresCounts;
  point[key::UrefCounts] = p.UrefCounts;
  PutBudgetOfPoint(point, p, budget);
  point[key::UcCounts] = Nullable(p.UcCounts);
  // A schema 2 record states one coverage factor at its top instead (see RecordJson), and these
  // keys are left out of its points.
  if (schema >= 3) {
    point[key::NuEff] = NuEffJson(p.NuEff);
    point[key::CoverageFactor] = Nullable(p.StudentCoverageFactor);
    point[key::CoverageProbability] = Nullable(p.CoverageProbability);
  }
  point[key::ExpandedCounts] = Nullable(p.ExpandedCounts);
  point[key::ExpandedVolts] = Nullable(p.ExpandedVolts);
  if (kind.withTolerance) point[key::ToleranceCounts] = p.ToleranceCounts;
  point[key::Tur] = Nullable(p.Tur);
  point[key::Clipped] = p.Clipped;
  point[key::Verdict] = model::VerdictText(p.Verdict);
  PutReadings(point, c.readings, schema);
  return Held(std::move(point), Kind::CheckPoint, schema);
}

ordered_json CheckPointsJson(const Series& series, PointKind kind, int schema, const Budget* budget) {
  ordered_json points = ordered_json::array();
  for (const CheckResult& c : series.points) points.push_back(CheckJson(c, kind, schema, budget));
  return points;
}

ordered_json SeriesJson(const Series& series, PointKind kind, int schema, const Budget* budget) {
  ordered_json json;
  if (series.through) json[key::Through] = ThroughJson(*series.through, schema);
  json[key::Points] = CheckPointsJson(series, kind, schema, budget);
  json[key::Verdict] = model::VerdictText(series.verdict);
  return Held(std::move(json), Kind::Series, schema);
}

// For the top of a calibration, where a series that was not measured is an explicit null. The
// empty PointKind selects the overload above, with neither role nor tolerance.
ordered_json SeriesJson(const std::optional<Series>& series, int schema, const Budget* budget) {
  if (!series) return nullptr;
  return SeriesJson(*series, {}, schema, budget);
}

// Leaves the key out when there is no value, unlike Nullable. This matters for keys that a later
// schema added: even a null would be a key for Held to check against an older one.
template <typename Value>
void PutGiven(ordered_json& object, const char* name, const std::optional<Value>& value) {
  if (value) object[name] = *value;
}

// A reading's point, or an adjustment's with what the fit leaves at it.
ordered_json ReadingJson(const Reading& p, int schema, const std::optional<double>& left) {
  // The role decides which keys are allowed: a "read" point is held to the reading's set, any
  // other role to the calibration point's. The applied voltage and the clipped flag appear just
  // when the point has them.
  ordered_json point;
  point[key::Role] = p.role;
  if (p.appliedVolts) point[key::AppliedVolts] = *p.appliedVolts;
  point[key::Samples] = p.raw.Count;
  point[key::RawMean] = p.raw.Mean;
  point[key::RawSigma] = p.raw.Sigma;
  if (p.clipped) point[key::Clipped] = *p.clipped;
  point[key::ReadingText] = p.readingText;
  PutReadings(point, p.readings, schema);
  // Set by the caller, which passes nothing unless the record's schema and fit call for this key.
  if (left) point[key::LeftCounts] = *left;
  return Held(std::move(point), p.role == key::RoleRead ? Kind::ReadingPoint : Kind::CalibrationPoint, schema);
}

// Parts the lab did not give are left out rather than written as null, down to the single terms of
// a contribution.
ordered_json BudgetJson(const Budget& b, int schema) {
  ordered_json budget;
  if (b.cmc) {
    ordered_json cmc;
    cmc[key::Volts] = b.cmc->Volts;
    cmc[key::Ppm] = b.cmc->Ppm;
    budget[key::Cmc] = Held(std::move(cmc), Kind::Cmc, schema);
  }
  if (b.repeatability) {
    ordered_json repeatability;
    repeatability[key::SigmaCounts] = b.repeatability->SigmaCounts;
    repeatability[key::DegreesOfFreedom] = b.repeatability->DegreesOfFreedom;
    budget[key::Repeatability] = Held(std::move(repeatability), Kind::Repeatability, schema);
  }
  if (!b.contributions.empty()) {
    ordered_json list = ordered_json::array();
    for (const Contribution& c : b.contributions) {
      ordered_json term;
      term[key::Name] = c.name;
      term[key::Volts] = c.value.Volts;
      term[key::Ppm] = c.value.Ppm;
      // A contribution that does not depend on temperature has 0 here and gets no key.
      if (c.value.PpmPerKelvin > 0) term[key::PpmPerKelvin] = c.value.PpmPerKelvin;
      term[key::Distribution] = model::DistributionText(c.value.Distribution);
      // The factor is written for a normal distribution alone; for the other distributions the key
      // is left out.
      if (c.value.Distribution == model::Distribution::Normal) term[key::K] = c.value.CoverageFactor;
      // Infinite degrees, type B, are the default: JSON has no infinity.
      if (std::isfinite(c.value.DegreesOfFreedom)) term[key::DegreesOfFreedom] = c.value.DegreesOfFreedom;
      list.push_back(Held(std::move(term), Kind::Contribution, schema));
    }
    budget[key::Contributions] = std::move(list);
  }
  return Held(std::move(budget), Kind::Budget, schema);
}

// A range and input mode as the record names it, at the top and per range.
ordered_json RangeJson(int index, const std::string& text, bool differential, int schema) {
  ordered_json range;
  range[key::Index] = index;
  range[key::Text] = text;
  range[key::Differential] = differential;
  return Held(std::move(range), Kind::Range, schema);
}

ordered_json ProcedureJson(const ProcedureUsed& p, int schema) {
  ordered_json procedure;
  procedure[key::Id] = p.id;
  procedure[key::Revision] = p.revision;
  procedure[key::Title] = p.title;
  // A procedure file may name no accuracy document.
  if (!p.accuracyReference.empty()) procedure[key::AccuracyReference] = p.accuracyReference;
  procedure[key::Sha256] = p.sha256;
  return Held(std::move(procedure), Kind::Procedure, schema);
}

// One range and mode of a procedure's run: what its points are judged by,
// then its series (those measured: a stopped run may lack some).
ordered_json RangeSeriesJson(const RangeSeries& s, int schema) {
  ordered_json range;
  range[key::Range] = RangeJson(s.range, s.rangeText, s.differential, schema);
  ordered_json accuracy;
  accuracy[key::PpmOfReading] = s.accuracy.PpmOfReading;
  accuracy[key::PpmOfRange] = s.accuracy.PpmOfRange;
  accuracy[key::Counts] = s.accuracy.Counts;
  range[key::Accuracy] = Held(std::move(accuracy), Kind::Accuracy, schema);
  range[key::Samples] = s.samples;
  range[key::SettleSeconds] = s.settleSeconds;
  // Points into s, and null stands for no budget; the same pointer goes to each series below, so
  // their points carry the keys that match the budget written here.
  const Budget* budget = s.budget ? &*s.budget : nullptr;
  if (budget != nullptr) range[key::Budget] = BudgetJson(*budget, schema);
  // A procedure's run has no single tolerance: it follows from the accuracy and the voltage
  // applied, so each point states the one it was judged by.
  const PointKind kind{.withRole = false, .withTolerance = true};
  // The pairs hold pointers, so no series is copied. One that was not measured gets no key,
  // whereas the top of a calibration without a procedure writes null for it.
  for (const auto& [name, series] :
       {std::pair{key::AsFound, &s.asFound}, std::pair{key::AsLeft, &s.asLeft}, std::pair{key::Checks, &s.checks}})
    if (*series) range[name] = SeriesJson(**series, kind, schema, budget);
  return Held(std::move(range), Kind::RangeSeries, schema);
}

// A whole number, as the schema states it.
ordered_json CoverageFactorJson(double k) {
  // 2.0 is written as 2, while 2.5 stays 2.5. The bound comes before the cast because converting a
  // double outside int's range is undefined; it also stops infinity, which equals its own trunc.
  if (k == std::trunc(k) && std::fabs(k) < 1e9) return static_cast<int>(k);
  return k;
}

// Schema 4 tells the prompt from a command line; schema 3 wrote one text.
ordered_json AppliedByJson(const AppliedBy& a, int schema) {
  // In the older form a command line equal to the prompt's text could not be told from the prompt.
  // From schema 4 on the object holds exactly one of the two keys, so the key itself says which it
  // was.
  if (schema < 4) return a.prompt ? ordered_json(key::AppliedByPrompt) : ordered_json(a.command);
  ordered_json by;
  if (a.prompt)
    by[key::Prompt] = true;
  else
    by[key::Command] = a.command;
  return Held(std::move(by), Kind::AppliedBy, schema);
}

}  // namespace

// The conditions decide the shape: without them the record is a plain reading and has no schema
// key, no judging facts and no null placeholders. With a procedure, tolerance, budget and series
// move into the ranges. Throws std::logic_error, through Held, when an object gets a key its
// schema does not have.
nlohmann::ordered_json RecordJson(const Record& r) {
  ordered_json record;
  // Null for a procedure's run even if the conditions hold a budget, since each range brings its
  // own. The pointer leads into r and is used during this call only.
  const Budget* budget = r.conditions && r.conditions->budget && !r.procedure ? &*r.conditions->budget : nullptr;
  if (r.conditions) record[key::Schema] = r.schema;
  ordered_json program;
  program[key::Name] = r.programName;
  program[key::Version] = r.programVersion;
  record[key::Program] = Held(std::move(program), Kind::Program, r.schema);
  record[key::Time] = r.time;
  PutGiven(record, key::StartTime, r.startTime);
  PutGiven(record, key::EndTime, r.endTime);
  ordered_json board;
  board[key::Index] = r.boardIndex;
  board[key::ProductId] = r.productId;
  board[key::Name] = r.boardName;
  board[key::HardwareTable] = r.hardwareTable;
  record[key::Board] = Held(std::move(board), Kind::Board, r.schema);
  record[key::Range] = RangeJson(r.range, r.rangeText, r.differential, r.schema);
  record[key::Command] = r.command;
  if (r.fit) record[key::Fit] = *r.fit;
  // A procedure's run: each range states its own tolerance, budget and series.
  const bool procedure = r.procedure.has_value();
  if (procedure) record[key::Procedure] = ProcedureJson(*r.procedure, r.schema);
  if (const auto& c = r.conditions) {
    record[key::DecisionRule] = model::DecisionRuleText(c->rule);
    if (!procedure) record[key::ToleranceCounts] = c->toleranceCounts;
    // From schema 3 on each check point carries its own factor, so a single one here would
    // contradict them.
    if (r.schema < 3) record[key::CoverageFactor] = CoverageFactorJson(c->coverageFactor);
    // These six keys are present whenever there are conditions, null when not given. Humidity and
    // the largest deviation, which schema 3 added, are left out instead.
    record[key::Operator] = Nullable(c->operatorName);
    record[key::Reference] = Nullable(c->reference);
    record[key::ReferenceUncertaintyVolts] = Nullable(c->referenceUncertaintyVolts);
    record[key::ReferencePpm] = Nullable(c->referencePpm);
    record[key::TemperatureC] = Nullable(c->temperatureC);
    record[key::Due] = Nullable(c->due);
    PutGiven(record, key::HumidityPercent, c->humidityPercent);
    PutGiven(record, key::MaxDeviationPercent, c->maxDeviationPercent);
    if (const auto& s = c->standard) {
      ordered_json standard;
      standard[key::Id] = s->id;
      PutGiven(standard, key::Description, s->description);
      PutGiven(standard, key::Serial, s->serial);
      PutGiven(standard, key::CertificateNumber, s->certificateNumber);
      PutGiven(standard, key::CalibratedBy, s->calibratedBy);
      PutGiven(standard, key::Due, s->due);
      standard[key::UncertaintyVolts] = s->uncertaintyVolts;
      standard[key::UncertaintyPpm] = s->uncertaintyPpm;
      record[key::Standard] = Held(std::move(standard), Kind::Standard, r.schema);
    }
    if (const auto& b = c->budget; b && !procedure) record[key::Budget] = BudgetJson(*b, r.schema);
  }
  PutGiven(record, key::SettleSeconds, r.settleSeconds);
  if (const auto& a = r.appliedBy) record[key::AppliedBy] = AppliedByJson(*a, r.schema);
  if (const auto& lab = r.laboratory) {
    ordered_json laboratory;
    laboratory[key::Name] = lab->name;
    PutGiven(laboratory, key::Address, lab->address);
    PutGiven(laboratory, key::AccreditationBody, lab->accreditationBody);
    PutGiven(laboratory, key::AccreditationNumber, lab->accreditationNumber);
    PutGiven(laboratory, key::Country, lab->country);
    PutGiven(laboratory, key::Language, lab->language);
    PutGiven(laboratory, key::Traceability, lab->traceability);
    PutGiven(laboratory, key::ItemCalibrated, lab->itemCalibrated);
    PutGiven(laboratory, key::Reproduction, lab->reproduction);
    record[key::Laboratory] = Held(std::move(laboratory), Kind::Laboratory, r.schema);
  }
  PutGiven(record, key::Location, r.location);
  PutGiven(record, key::Customer, r.customer);
  PutGiven(record, key::CustomerAddress, r.customerAddress);
  PutGiven(record, key::Received, r.received);
  PutGiven(record, key::Serial, r.serial);
  PutGiven(record, key::CertificateNumber, r.certificateNumber);
  if (const auto& lib = r.library) {
    ordered_json library;
    library[key::Name] = lib->name;
    library[key::Simulated] = lib->simulated;
    record[key::Library] = Held(std::move(library), Kind::Library, r.schema);
  }
  PutGiven(record, key::PreviousRecordSha256, r.previousRecordSha256);
  PutGiven(record, key::Unfinished, r.unfinished);
  // Points has two meanings. For a verification it holds the check points, each with its role, and
  // the verdict follows at the top. Otherwise it holds the readings or the adjustment points, also
  // for a calibration by procedure. A verification by procedure writes neither key, since its
  // points and verdicts stand under its ranges.
  if (r.checks && !procedure) {
    record[key::Points] = CheckPointsJson(*r.checks, {.withRole = true}, r.schema, budget);
    record[key::Verdict] = model::VerdictText(r.checks->verdict);
  } else if (!procedure || r.IsCalibration()) {
    // Made an array at once, so that a record without points gives [] and not null.
    ordered_json points = ordered_json::array();
    // What the wizard's method leaves where the board was adjusted.
    const bool left = r.schema >= 4 && r.IsCalibration() && r.fit == std::string(key::FitOffsetFirst);
    for (const Reading& p : r.points)
      points.push_back(ReadingJson(p, r.schema, left ? LeftCounts(r, p) : std::nullopt));
    record[key::Points] = std::move(points);
  }
  // Both keys are written for a calibration without a procedure: as_found is null when no check
  // was made before the adjustment, as_left when the run has none after it.
  if (r.conditions && r.IsCalibration() && !procedure) {
    record[key::AsFound] = SeriesJson(r.asFound, r.schema, budget);
    record[key::AsLeft] = SeriesJson(r.asLeft, r.schema, budget);
  }
  // The ranges keep the order of r.ranges, the order in which they were measured.
  if (procedure) {
    ordered_json ranges = ordered_json::array();
    for (const RangeSeries& s : r.ranges) ranges.push_back(RangeSeriesJson(s, r.schema));
    record[key::Ranges] = std::move(ranges);
  }
  if (const auto& c = r.correction) {
    ordered_json correction;
    correction[key::Gain] = c->gain;
    correction[key::Offset] = c->offset;
    correction[key::GainHex] = c->gainHex;
    correction[key::OffsetHex] = c->offsetHex;
    correction[key::FunctionText] = c->functionText;
    record[key::Correction] = Held(std::move(correction), Kind::Correction, r.schema);
  } else if (r.conditions) {
    record[key::Correction] = nullptr;
  }
  if (const auto& t = r.table) {
    ordered_json table;
    PutPath(table, t->path);
    table[key::Sha256] = t->sha256;
    record[key::Table] = Held(std::move(table), Kind::Table, r.schema);
  } else if (r.conditions) {
    record[key::Table] = nullptr;
  }
  return Held(std::move(record), Kind::Record, r.schema);
}

std::string JsonText(const nlohmann::ordered_json& json) {
  // nlohmann writes doubles locale-free in the shortest form that reads back
  // exactly. A text that is not UTF-8 is replaced rather than thrown on.
  return json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace record
