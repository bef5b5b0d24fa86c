/*
 * Turns a record's JSON into a Record, or throws a RecordError that names the place and the
 * reason. The text overload checks the nesting, parses, and hands the tree to the other, which
 * reads the schema first, because that decides which keys each object may have and which fields
 * are read at all. Small typed accessors fetch and check single values, and the functions for
 * points, series, ranges and budgets are built from them. A path such as "as_found.points[0]" is
 * passed down with every object so that a refusal can say where it is. A budget is read before the
 * points it applies to, since it decides which keys they carry. Reading stops at the first
 * refusal, so the order of the checks decides which message is shown.
 */
#include "record/Reader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "files/JsonNesting.h"
#include "lab/ProcedureFile.h"
#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "model/IsoCode.h"
#include "record/KeySets.h"
#include "record/Keys.h"

namespace record {
namespace {

using Json = nlohmann::ordered_json;

// Being noreturn is relied on: Member dereferences its pointer right after the check that calls
// this, and Whole64 ends with it instead of a return. It must not be turned into something that
// collects faults and goes on.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw RecordError(path + ": " + why); }

// The record itself has the empty path, so its keys stand without a leading dot: "" and "time"
// give "time", while "budget" and "cmc" give "budget.cmc".
std::string Child(const std::string& path, const char* name) { return path.empty() ? name : path + "." + name; }

// The pointer is into the object and holds only while the tree lives unchanged. A key whose value
// is null is found, so callers that treat null as absent have to test for it themselves.
const Json* Find(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Requires the key, not a value: null passes here and is left to the type check that follows.
// ReadRecord and ReadCheck use this to demand keys that may be null.
const Json& Member(const Json& object, const char* name, const std::string& path) {
  const Json* value = Find(object, name);
  if (value == nullptr) Refuse(Child(path, name), "missing");
  return *value;
}

// Hands back its own argument, so that it can wrap Member in one expression; nothing is copied.
const Json& Object(const Json& value, const std::string& path) {
  if (!value.is_object()) Refuse(path, "not an object");
  return value;
}

// Integers pass too and are converted to double. The finite check matters for a tree built in
// memory, which can hold a NaN: a later test such as number < 0 is false for NaN and would let it
// through.
double Number(const Json& value, const std::string& path) {
  if (!value.is_number()) Refuse(path, "not a number");
  const double number = value.get<double>();
  if (!std::isfinite(number)) Refuse(path, "not a finite number");
  return number;
}

double NumberAt(const Json& object, const char* name, const std::string& path) {
  return Number(Member(object, name, path), Child(path, name));
}

// Absent and null both say "not given" or "not evaluated".
std::optional<double> OptionalNumberAt(const Json& object, const char* name, const std::string& path) {
  // Only absence and null are forgiven; a value of another type, such as "1.5" in quotes, is still
  // refused.
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return Number(*value, Child(path, name));
}

std::string TextAt(const Json& object, const char* name, const std::string& path) {
  const Json& value = Member(object, name, path);
  if (!value.is_string()) Refuse(Child(path, name), "not a text");
  return value.get<std::string>();
}

// An empty text comes back as an empty text, not as nullopt. Where empty is not allowed, the
// caller checks it, as StatementAt does.
std::optional<std::string> OptionalTextAt(const Json& object, const char* name, const std::string& path) {
  const Json* value = Find(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) Refuse(Child(path, name), "not a text");
  return value->get<std::string>();
}

bool BoolAt(const Json& object, const char* name, const std::string& path) {
  const Json& value = Member(object, name, path);
  if (!value.is_boolean()) Refuse(Child(path, name), "not true or false");
  return value.get<bool>();
}

// Takes only JSON integers: 3.0 is stored as a floating-point number and refused. The sign is
// tested before the cast, because -1 cast to unsigned would become the largest 64-bit value. The
// bound lets callers narrow the result without loss, as ReadRecord does with the board's index.
std::uint64_t WholeAt(const Json& object, const char* name, const std::string& path, std::uint64_t max) {
  const Json& value = Member(object, name, path);
  const bool inRange = value.is_number_unsigned()  ? value.get<std::uint64_t>() <= max
                       : value.is_number_integer() ? value.get<std::int64_t>() >= 0 &&
                                                         static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max
                                                   : false;
  if (!inRange) Refuse(Child(path, name), "not a whole number from 0 to " + std::to_string(max));
  return value.get<std::uint64_t>();
}

// The schema is needed beside the text: "inconclusive" is a known verdict but is refused below
// schema 4, so the message tells a misplaced verdict from an unknown one.
model::Verdict VerdictAt(const Json& object, const char* name, const std::string& path, int schema) {
  const std::string text = TextAt(object, name, path);
  const std::optional<model::Verdict> verdict = model::ReadVerdict(text);
  if (!verdict) Refuse(Child(path, name), "not a verdict: \"" + text + "\"");
  // Schema 4 brought the verdict of a point whose U leaves no statement.
  if (*verdict == model::Verdict::Inconclusive && schema < 4)
    Refuse(Child(path, name), "inconclusive is a verdict of schema 4 on");
  return *verdict;
}

// The schema's additionalProperties: false, object by object: the keys the
// kind has in this schema (KeySets.h). One a later schema brought is named
// so from schema 3 on, whose records already tell their keys by schema.
void OnlyKeys(const Json& object, const std::string& path, keys::Kind kind, int schema) {
  // Stops at the first key that does not belong, in the order of the record, since ordered_json
  // keeps it. It says nothing about keys that are lacking; Member does that.
  for (const auto& item : object.items()) {
    const std::string& name = item.key();
    const keys::KeyOf* k = keys::Find(kind, name);
    // With budget, a key from schema 4 on, a schema 3 record falls through to the next check and
    // is told "a key of schema 4 on", while a schema 2 record is told here that it is no key of
    // the record. The record's coverage_factor in schema 3 is refused here as well, since 3 is
    // above its last schema, 2.
    if (k == nullptr || schema > k->until || (schema < k->from && schema < 3))
      Refuse(Child(path, name.c_str()), "not a key of the record");
    if (schema < k->from) Refuse(Child(path, name.c_str()), "a key of schema " + std::to_string(k->from) + " on");
  }
}

// The index counts from 0, as in JSON: "points" and 2 give "points[2]".
std::string At(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// A file's name: path_escaped says whether it is written escaped.
std::string PathAt(const Json& object, const std::string& path) {
  std::string text = TextAt(object, key::Path, path);
  if (text.empty()) Refuse(Child(path, key::Path), "empty");
  const Json* escaped = Find(object, key::PathEscaped);
  // Without path_escaped the text is the name as it stands, and a backslash in it is an ordinary
  // character.
  if (escaped == nullptr) return text;
  // The key is either absent or true; false is refused, so that an unescaped name is written in
  // one way only.
  if (!escaped->is_boolean() || !escaped->get<bool>()) Refuse(Child(path, key::PathEscaped), "not true");
  const std::optional<std::string> bytes = UnescapedPath(text);
  if (!bytes) Refuse(Child(path, key::Path), "a backslash that does not start \\xNN");
  // Escaping is for names that JSON text cannot hold. One that decodes to UTF-8 could have been
  // written plainly, and taking it would give the same name two spellings.
  if (IsUtf8(*bytes)) Refuse(Child(path, key::PathEscaped), "the name is UTF-8 and is not escaped");
  return *bytes;
}

// For sums and counts, which have no bound but the 64 bits. The signed branch serves trees built
// in memory, where a non-negative number may be stored as signed.
std::uint64_t Whole64(const Json& value, const std::string& path) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  Refuse(path, "not a whole number of 0 or more");
}

// The counts behind a point (schema 3): kept, or their sums beyond the bound.
std::optional<Readings> ReadingsAt(const Json& p, const std::string& path, std::uint64_t samples, int schema) {
  const Json* kept = Find(p, key::Readings);
  const Json* sums = Find(p, key::ReadingSums);
  // Two statements of the same readings could contradict each other, so only one is allowed.
  if (kept != nullptr && sums != nullptr) Refuse(Child(path, key::ReadingSums), "beside readings");
  Readings r;
  if (kept != nullptr) {
    const std::string at = Child(path, key::Readings);
    if (!kept->is_array()) Refuse(at, "not a list");
    std::vector<std::uint16_t> counts;
    for (std::size_t i = 0; i < kept->size(); ++i) {
      const std::uint64_t c = Whole64((*kept)[i], At(at, i));
      // The bound makes the cast to 16 bits below lossless; without it 65536 would turn into 0.
      if (c > model::MaxCount) Refuse(At(at, i), "not a count from 0 to 65535");
      counts.push_back(static_cast<std::uint16_t>(c));
    }
    // The samples figure is the point's own, read before this call. With samples 10 and a list of
    // 9 the message reads "9 counts for 10 samples".
    if (counts.size() != samples)
      Refuse(at, std::to_string(counts.size()) + " counts for " + std::to_string(samples) + " samples");
    if (counts.size() > ReadingsKept)
      Refuse(at, "more than " + std::to_string(ReadingsKept) + " counts: their sums are kept");
    r = ReadingsOf(counts);
  } else if (sums != nullptr) {
    const std::string at = Child(path, key::ReadingSums);
    const Json& o = Object(*sums, at);
    OnlyKeys(o, at, keys::Kind::ReadingSums, schema);
    r.count = Whole64(Member(o, key::Count, at), Child(at, key::Count));
    r.sum = Whole64(Member(o, key::Sum, at), Child(at, key::Sum));
    r.sumOfSquares = Whole64(Member(o, key::SumOfSquares, at), Child(at, key::SumOfSquares));
    // The sums get the same two checks as the list, the other way round: the count has to match
    // the samples, and has to be above ReadingsKept. So each number of samples has exactly one
    // allowed form, the list up to the bound and the sums beyond it.
    if (r.count != samples) Refuse(Child(at, key::Count), "not the number of samples");
    if (r.count <= ReadingsKept) Refuse(at, "for " + std::to_string(r.count) + " counts, which are kept themselves");
  } else {
    // Neither form is given. That is no refusal here: the caller gets nullopt and whoever needs
    // the readings has to decide.
    return std::nullopt;
  }
  return r;
}

// nu_eff: a number above 0, "inf" for infinite degrees, null with one sample.
std::optional<double> NuEffAt(const Json& p, const std::string& path) {
  // Three cases must stay apart for the caller: nullopt is not evaluated, infinity is evaluated
  // without scatter, and a number is finite degrees of freedom. Another text than "inf" goes on to
  // Number and is refused there as not a number.
  const Json* value = Find(p, key::NuEff);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string() && value->get<std::string>() == key::NuEffInfinite)
    return std::numeric_limits<double>::infinity();
  const double nu = Number(*value, Child(path, key::NuEff));
  if (!(nu > 0)) Refuse(Child(path, key::NuEff), "not above 0");
  return nu;
}

// A number of 0 or more (a figure of the budget).
double NonNegativeAt(const Json& object, const char* name, const std::string& path) {
  // Zero is allowed, as for a contribution stated only in ppm, whose volts are 0.
  const double number = NumberAt(object, name, path);
  if (number < 0) Refuse(Child(path, name), "below 0");
  return number;
}

// Zero is refused here, in contrast to NonNegativeAt: this is for a sigma, degrees of freedom and
// a coverage factor.
double PositiveAt(const Json& object, const char* name, const std::string& path) {
  const double number = NumberAt(object, name, path);
  if (!(number > 0)) Refuse(Child(path, name), "not above 0");
  return number;
}

// The lab's budget (schema 4), of the record or of a range (schema 5): each
// part it gave.
std::optional<Budget> BudgetAt(const Json& json, int schema, const std::string& parent = {}) {
  // Only an absent budget gives nullopt; null is refused by Object below. The parent path is empty
  // for the record's own budget and, for example, "ranges[0]" for a range's, which gives
  // "ranges[0].budget" in messages.
  const Json* value = Find(json, key::Budget);
  if (value == nullptr) return std::nullopt;
  const std::string path = Child(parent, key::Budget);
  const Json& o = Object(*value, path);
  OnlyKeys(o, path, keys::Kind::Budget, schema);
  Budget b;
  // Each part is optional on its own, and which ones are present decides what the points must
  // state (ReadBudgetOfPoint). A budget object without any part is accepted and asks nothing of
  // them.
  if (const Json* cmc = Find(o, key::Cmc)) {
    const std::string at = Child(path, key::Cmc);
    OnlyKeys(Object(*cmc, at), at, keys::Kind::Cmc, schema);
    b.cmc = model::Cmc{NonNegativeAt(*cmc, key::Volts, at), NonNegativeAt(*cmc, key::Ppm, at)};
  }
  if (const Json* repeatability = Find(o, key::Repeatability)) {
    const std::string at = Child(path, key::Repeatability);
    OnlyKeys(Object(*repeatability, at), at, keys::Kind::Repeatability, schema);
    b.repeatability = model::Repeatability{PositiveAt(*repeatability, key::SigmaCounts, at),
                                           PositiveAt(*repeatability, key::DegreesOfFreedom, at)};
  }
  if (const Json* list = Find(o, key::Contributions)) {
    const std::string at = Child(path, key::Contributions);
    if (!list->is_array()) Refuse(at, "not a list");
    // No contributions is said by leaving the key out. An empty list would be a second way to say
    // it.
    if (list->empty()) Refuse(at, "empty (left out when there is none)");
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string here = At(at, i);
      const Json& t = Object((*list)[i], here);
      OnlyKeys(t, here, keys::Kind::Contribution, schema);
      Contribution c;
      c.name = TextAt(t, key::Name, here);
      if (c.name.empty()) Refuse(Child(here, key::Name), "empty");
      c.value.Volts = NonNegativeAt(t, key::Volts, here);
      c.value.Ppm = NonNegativeAt(t, key::Ppm, here);
      if (Find(t, key::PpmPerKelvin) != nullptr) c.value.PpmPerKelvin = NonNegativeAt(t, key::PpmPerKelvin, here);
      const std::string shape = TextAt(t, key::Distribution, here);
      const std::optional<model::Distribution> distribution = model::ReadDistribution(shape);
      if (!distribution) Refuse(Child(here, key::Distribution), "not normal, rectangular, triangular or u-shaped");
      c.value.Distribution = *distribution;
      const bool normal = *distribution == model::Distribution::Normal;
      // k is required for a normal distribution and refused for the others, so a k that would have
      // no effect cannot stand in the record.
      if (normal) c.value.CoverageFactor = PositiveAt(t, key::K, here);
      if (!normal && Find(t, key::K) != nullptr) Refuse(Child(here, key::K), "only a normal contribution has one");
      if (Find(t, key::DegreesOfFreedom) != nullptr)
        c.value.DegreesOfFreedom = PositiveAt(t, key::DegreesOfFreedom, here);
      // The order of the record is kept, because a point's u_lab_counts is a bare list without
      // names and can be matched to the contributions by position only.
      b.contributions.push_back(std::move(c));
    }
  }
  return b;
}

// A point says what only the parts of the budget it has made of it.
void RefuseBudgetKeysWithout(const Json& p, const std::string& path, const Budget* budget) {
  // A null budget counts as one without parts, so all four keys are refused then. Presence alone
  // is enough for a refusal, even with the value null. raised_to_cmc and cmc_u_counts both hang on
  // the CMC.
  const bool repeatability = budget != nullptr && budget->repeatability;
  const bool contributions = budget != nullptr && !budget->contributions.empty();
  const bool cmc = budget != nullptr && budget->cmc;
  for (const auto& [name, part] : {std::pair{key::UaFrom, repeatability}, std::pair{key::ULabCounts, contributions},
                                   std::pair{key::CmcCounts, cmc}, std::pair{key::RaisedToCmc, cmc}})
    if (!part && Find(p, name) != nullptr) Refuse(Child(path, name), "not a key of a point without that budget part");
}

// What the budget made of a point: the keys of the parts it has
// (RefuseBudgetKeysWithout refused the others).
void ReadBudgetOfPoint(const Json& p, const std::string& path, const Budget* budget, model::CheckPoint& point) {
  // Reads point.UcCounts, so the caller must have filled it before. A combined uncertainty that is
  // there means the point was evaluated.
  const bool evaluated = point.UcCounts.has_value();
  // Present, null exactly where one sample evaluates no U.
  const auto nullExactlyUnevaluated = [&](const char* name) {
    const Json& value = Member(p, name, path);
    // The equality catches both mismatches at once: null while evaluated (true == true), and a
    // value while not evaluated (false == false). The message then tells which of the two it was.
    if (value.is_null() == evaluated) Refuse(Child(path, name), evaluated ? "null beside u_c" : "given without u_c");
    return &value;
  };
  if (budget != nullptr && budget->repeatability) {
    const Json* from = nullExactlyUnevaluated(key::UaFrom);
    if (evaluated) {
      // Compared as JSON values, so a number or a list here is simply unequal to both texts and is
      // refused with the same message.
      if (*from != key::UaFromRepeatability && *from != key::UaFromReadings)
        Refuse(Child(path, key::UaFrom), "neither \"readings\" nor \"repeatability\"");
      point.UaPooled = *from == key::UaFromRepeatability;
    }
  }
  if (budget != nullptr && !budget->contributions.empty()) {
    const Json* terms = nullExactlyUnevaluated(key::ULabCounts);
    if (evaluated) {
      const std::string at = Child(path, key::ULabCounts);
      if (!terms->is_array()) Refuse(at, "not a list");
      // One term per contribution: three contributions and two terms are refused as "2 terms for 3
      // contributions". A shorter list would leave open which contribution a term belongs to.
      if (terms->size() != budget->contributions.size())
        Refuse(at, std::to_string(terms->size()) + " terms for " + std::to_string(budget->contributions.size()) +
                       " contributions");
      for (std::size_t i = 0; i < terms->size(); ++i) {
        const double u = Number((*terms)[i], At(at, i));
        if (u < 0) Refuse(At(at, i), "below 0");
        point.ULabCounts.push_back(u);
      }
    }
  }
  if (budget != nullptr && budget->cmc) {
    // raised_to_cmc does not follow this rule: once the budget has a CMC it must be true or false,
    // also for a point that was not evaluated.
    nullExactlyUnevaluated(key::CmcCounts);
    point.CmcCounts = OptionalNumberAt(p, key::CmcCounts, path);
    point.RaisedToCmc = BoolAt(p, key::RaisedToCmc, path);
  }
}

// Which series a point is of: the record's verification (its points have
// their role), a calibration's as found or as left, or a range's of a
// procedure's run (its points state their tolerance).
enum class PointOf { Verification, Series, Range };

// Reads one check point of any series. What differs between them comes in through two arguments:
// `of` decides on the role and on a tolerance of the point's own, and the budget, null if there is
// none, decides on the budget keys. The caller sets the tolerance of points that do not state one.
CheckResult ReadCheck(const Json& value, const std::string& path, int schema, PointOf of, const Budget* budget) {
  const Json& p = Object(value, path);
  const bool withRole = of == PointOf::Verification;
  // What the point's series allows: its own tolerance, the parts of its
  // budget (what schema 3 had not is named so there too).
  if (of != PointOf::Range && Find(p, key::ToleranceCounts) != nullptr)
    Refuse(Child(path, key::ToleranceCounts), "not a key of a point of the record's own tolerance");
  // Runs before OnlyKeys so that its message wins: a schema 3 point with u_a_from is told that the
  // budget part is lacking, not that the key belongs to schema 4.
  RefuseBudgetKeysWithout(p, path, budget);
  OnlyKeys(p, path, keys::Kind::CheckPoint, schema);
  // The role is checked only where it is present. A verification's points may say "check"; those
  // of as_found, as_left or a range may not have the key at all, since their place already says
  // it.
  if (const Json* role = Find(p, key::Role); role != nullptr && (!withRole || *role != key::RoleCheck))
    Refuse(Child(path, key::Role), withRole ? "not \"check\"" : "not a key of a series' point");
  // These may be null but not absent. The optional accessors used further down treat the two
  // alike, so a missing key has to be caught here.
  if (schema >= 3)
    for (const char* name : {key::NuEff, key::CoverageFactor, key::CoverageProbability}) Member(p, name, path);
  CheckResult check;
  model::CheckPoint& point = check.point;
  // A range's point states its own tolerance; the record's take the record's.
  if (of == PointOf::Range) point.ToleranceCounts = NonNegativeAt(p, key::ToleranceCounts, path);
  point.AppliedVolts = NumberAt(p, key::AppliedVolts, path);
  point.Samples = WholeAt(p, key::Samples, path, UINT32_MAX);
  // A mean needs at least one reading. One sample is allowed, and the figures that need scatter
  // are then null.
  if (point.Samples == 0) Refuse(Child(path, key::Samples), "no sample");
  point.IdealCounts = NumberAt(p, key::IdealCounts, path);
  point.CorrectedCounts = NumberAt(p, key::CorrectedCounts, path);
  point.ErrorCounts = NumberAt(p, key::ErrorCounts, path);
  point.ErrorVolts = NumberAt(p, key::ErrorVolts, path);
  // The optional figures are those that may be null because they were not evaluated. The others,
  // such as the ideal counts and the resolution's share, exist for any number of samples and are
  // required.
  point.SigmaCounts = OptionalNumberAt(p, key::SigmaCounts, path);
  point.UaCounts = OptionalNumberAt(p, key::UaCounts, path);
  point.UresCounts = NumberAt(p, key::UresCounts, path);
  point.UrefCounts = NumberAt(p, key::UrefCounts, path);
  point.UcCounts = OptionalNumberAt(p, key::UcCounts, path);
  point.ExpandedCounts = OptionalNumberAt(p, key::ExpandedCounts, path);
  point.ExpandedVolts = OptionalNumberAt(p, key::ExpandedVolts, path);
  point.Tur = OptionalNumberAt(p, key::Tur, path);
  point.Clipped = BoolAt(p, key::Clipped, path);
  point.Verdict = VerdictAt(p, key::Verdict, path, schema);
  // For schema 2 the raw figures, the degrees of freedom and the readings are left unset, even
  // though that schema also has raw_mean and raw_sigma.
  if (schema >= 3) {
    const std::optional<double> rawMean = OptionalNumberAt(p, key::RawMean, path);
    const std::optional<double> rawSigma = OptionalNumberAt(p, key::RawSigma, path);
    // A null leaves the default in check.raw, which cannot be told from a stated value afterwards.
    if (rawMean) check.raw.Mean = *rawMean;
    if (rawSigma) check.raw.Sigma = *rawSigma;
    check.raw.Count = point.Samples;
    point.NuEff = NuEffAt(p, path);
    point.StudentCoverageFactor = OptionalNumberAt(p, key::CoverageFactor, path);
    point.CoverageProbability = OptionalNumberAt(p, key::CoverageProbability, path);
    check.readings = ReadingsAt(p, path, point.Samples, schema);
  }
  // The budget is of schema 4 only (the reader refuses it before).
  ReadBudgetOfPoint(p, path, budget, point);
  // The plot draws the bars from it: a negative one is no uncertainty.
  if (point.ExpandedCounts && !(*point.ExpandedCounts > 0)) Refuse(Child(path, key::ExpandedCounts), "not above 0");
  return check;
}

Through ReadThrough(const Json& value, const std::string& path, int schema) {
  Through t;
  // The default-built Through stands for the board's own counts, so "raw" needs no field set.
  if (value.is_string() && value.get<std::string>() == key::ThroughRaw) return t;
  if (!value.is_object()) Refuse(path, "neither \"raw\", a table nor a function");
  OnlyKeys(value, path, keys::Kind::Through, schema);
  // The presence of function_text makes it a function. Otherwise it is a table, and then both path
  // and sha256 are required.
  if (Find(value, key::FunctionText) != nullptr) {
    t.kind = Through::Kind::Function;
    t.functionText = TextAt(value, key::FunctionText, path);
  } else {
    t.kind = Through::Kind::Table;
    t.path = PathAt(value, path);
    t.sha256 = TextAt(value, key::Sha256, path);
  }
  return t;
}

// Reads a series' points and verdict. The empty path stands for the record itself, because a
// verify record without a procedure holds its points and verdict at the top level rather than in
// an object of their own.
Series ReadSeries(const Json& object, const std::string& path, int schema, const Budget* budget,
                  PointOf of = PointOf::Series) {
  const Json& points = Member(object, key::Points, path);
  const std::string at = Child(path, key::Points);
  if (!points.is_array()) Refuse(at, "not a list");
  if (points.empty()) Refuse(at, "no check point");
  // Skipped for the record itself: its keys were already checked as those of a record, and against
  // the Series list its first other key would be refused.
  if (!path.empty()) OnlyKeys(object, path, keys::Kind::Series, schema);
  Series series;
  for (std::size_t i = 0; i < points.size(); ++i)
    series.points.push_back(ReadCheck(points[i], At(at, i), schema, path.empty() ? PointOf::Verification : of, budget));
  series.verdict = VerdictAt(object, key::Verdict, path, schema);
  // A verification at the top level has no through to read, and schema 2 has none at all;
  // series.through keeps its default in both cases.
  if (schema >= 3 && !path.empty()) {
    if (const Json* through = Find(object, key::Through))
      series.through = ReadThrough(*through, Child(path, key::Through), schema);
  }
  return series;
}

// Treats null like an absent key. Where the key has to be present, ReadRecord demands it
// separately before calling this.
std::optional<Series> OptionalSeriesAt(const Json& record, const char* name, int schema, const Budget* budget) {
  const Json* value = Find(record, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return ReadSeries(Object(*value, name), name, schema, budget);
}

// A range and input mode: the record's, or one of a procedure's run.
void ReadRange(const Json& value, const std::string& path, int schema, int& index, std::string& text,
               bool& differential) {
  // Fills three separate variables rather than returning a type, because Record and RangeSeries
  // each hold them as fields of their own.
  const Json& range = Object(value, path);
  OnlyKeys(range, path, keys::Kind::Range, schema);
  // The index has to be below model::RangeCount, so it can serve as an index into that many ranges
  // and fits an int.
  index = static_cast<int>(WholeAt(range, key::Index, path, model::RangeCount - 1));
  text = TextAt(range, key::Text, path);
  differential = BoolAt(range, key::Differential, path);
}

// A text of the procedure's: never empty.
std::string GivenTextAt(const Json& object, const char* name, const std::string& path) {
  std::string text = TextAt(object, name, path);
  if (text.empty()) Refuse(Child(path, name), "empty");
  return text;
}

ProcedureUsed ProcedureAt(const Json& value, int schema) {
  const std::string path = key::Procedure;
  const Json& o = Object(value, path);
  OnlyKeys(o, path, keys::Kind::Procedure, schema);
  // Each as the procedure file's reader takes it: a record of another holds
  // what no procedure gives.
  const auto given = [&o, &path](const char* name, lab::ProcedureText kind) {
    // Emptiness is checked first, then the rule for that kind of text, which is the same one the
    // procedure file is held to. sha256 does not go through here and is only required to be a
    // text.
    std::string text = GivenTextAt(o, name, path);
    if (const std::optional<std::string> fault = lab::ProcedureTextFault(text, kind)) Refuse(Child(path, name), *fault);
    return text;
  };
  // A braced list is evaluated from left to right, so a fault in the id is reported before one in
  // the revision. The empty braces hold the place of the accuracy reference, which is filled below
  // if the record has one.
  ProcedureUsed p{given(key::Id, lab::ProcedureText::Id),
                  given(key::Revision, lab::ProcedureText::Revision),
                  given(key::Title, lab::ProcedureText::Line),
                  {},
                  TextAt(o, key::Sha256, path)};
  // Absent when the file names no accuracy document; never empty.
  if (Find(o, key::AccuracyReference) != nullptr)
    p.accuracyReference = given(key::AccuracyReference, lab::ProcedureText::Line);
  return p;
}

// One range and mode of a procedure's run, with the series of its command
// that were measured.
RangeSeries ReadRangeSeries(const Json& value, const std::string& path, int schema, bool calibrate) {
  // Reads one entry of ranges. It states its own accuracy, samples, settling time and budget,
  // since a procedure's record has no tolerance or budget at the top for it to fall back on.
  const Json& o = Object(value, path);
  OnlyKeys(o, path, keys::Kind::RangeSeries, schema);
  RangeSeries s;
  ReadRange(Member(o, key::Range, path), Child(path, key::Range), schema, s.range, s.rangeText, s.differential);
  const std::string at = Child(path, key::Accuracy);
  const Json& accuracy = Object(Member(o, key::Accuracy, path), at);
  OnlyKeys(accuracy, at, keys::Kind::Accuracy, schema);
  s.accuracy = {NonNegativeAt(accuracy, key::PpmOfReading, at), NonNegativeAt(accuracy, key::PpmOfRange, at),
                NonNegativeAt(accuracy, key::Counts, at)};
  s.samples = WholeAt(o, key::Samples, path, UINT32_MAX);
  if (s.samples == 0) Refuse(Child(path, key::Samples), "no sample");
  s.settleSeconds = NonNegativeAt(o, key::SettleSeconds, path);
  s.budget = BudgetAt(o, schema, path);
  // Points into s, which stays in place until the return. The budget has to be read before the
  // series below, whose points are checked against it.
  const Budget* budget = s.budget ? &*s.budget : nullptr;
  // An absent series is accepted, as a stopped run may lack it, but null is not: Object refuses
  // it. That differs from the record's own as_found and as_left, where null is allowed.
  const auto series = [&](const char* name, bool ofCommand) -> std::optional<Series> {
    const Json* v = Find(o, name);
    if (v == nullptr) return std::nullopt;
    if (!ofCommand)
      Refuse(Child(path, name), calibrate ? "not a key of a calibrate record" : "not a key of a verify record");
    const std::string here = Child(path, name);
    return ReadSeries(Object(*v, here), here, schema, budget, PointOf::Range);
  };
  // A calibration may have as_found and as_left, a verification only checks. The flag makes the
  // wrong one a refusal instead of a series that is silently dropped.
  s.asFound = series(key::AsFound, calibrate);
  s.asLeft = series(key::AsLeft, calibrate);
  s.checks = series(key::Checks, !calibrate);
  return s;
}

Reading ReadCalibrationPoint(const Json& value, const std::string& path, int schema) {
  const Json& p = Object(value, path);
  OnlyKeys(p, path, keys::Kind::CalibrationPoint, schema);
  Reading reading;
  // An adjustment point is either the offset's or the gain's. Unlike in a check point, the role is
  // required.
  reading.role = TextAt(p, key::Role, path);
  if (reading.role != key::RoleOffset && reading.role != key::RoleGain)
    Refuse(Child(path, key::Role), "neither offset nor gain");
  reading.appliedVolts = NumberAt(p, key::AppliedVolts, path);
  reading.raw.Count = WholeAt(p, key::Samples, path, UINT32_MAX);
  if (reading.raw.Count == 0) Refuse(Child(path, key::Samples), "no sample");
  // Both raw figures must be numbers here, while a check point may leave them null.
  reading.raw.Mean = NumberAt(p, key::RawMean, path);
  reading.raw.Sigma = NumberAt(p, key::RawSigma, path);
  reading.readingText = TextAt(p, key::ReadingText, path);
  if (schema >= 3) reading.readings = ReadingsAt(p, path, reading.raw.Count, schema);
  // No test for schema 4 is needed: OnlyKeys above has already refused left_counts in an older
  // record, so there it is simply absent.
  reading.leftCounts = OptionalNumberAt(p, key::LeftCounts, path);
  return reading;
}

std::optional<Standard> StandardAt(const Json& json, int schema) {
  // An absent standard is accepted, null is not. In a standard that is given, the id and both
  // uncertainty figures are required, and the rest may be absent or null.
  const Json* value = Find(json, key::Standard);
  if (value == nullptr) return std::nullopt;
  const std::string path = key::Standard;
  const Json& o = Object(*value, path);
  OnlyKeys(o, path, keys::Kind::Standard, schema);
  Standard s;
  s.id = TextAt(o, key::Id, path);
  s.description = OptionalTextAt(o, key::Description, path);
  s.serial = OptionalTextAt(o, key::Serial, path);
  s.certificateNumber = OptionalTextAt(o, key::CertificateNumber, path);
  s.calibratedBy = OptionalTextAt(o, key::CalibratedBy, path);
  s.due = OptionalTextAt(o, key::Due, path);
  s.uncertaintyVolts = NumberAt(o, key::UncertaintyVolts, path);
  s.uncertaintyPpm = NumberAt(o, key::UncertaintyPpm, path);
  if (s.uncertaintyVolts < 0) Refuse(Child(path, key::UncertaintyVolts), "below 0");
  if (s.uncertaintyPpm < 0) Refuse(Child(path, key::UncertaintyPpm), "below 0");
  return s;
}

// An ISO code of the shape model/IsoCode.h checks.
std::optional<std::string> CodeAt(const Json& object, const char* name, const std::string& path,
                                  bool (*fits)(std::string_view), const char* standard) {
  // The check is passed in as a function, so that country and language share this code; `standard`
  // is only the wording for the message. An absent or null code is not checked.
  std::optional<std::string> code = OptionalTextAt(object, name, path);
  if (code && !fits(*code)) Refuse(Child(path, name), "'" + *code + "' is not " + standard);
  return code;
}

// A statement: absent takes the default; an empty one would print nothing.
std::optional<std::string> StatementAt(const Json& object, const char* name, const std::string& path) {
  std::optional<std::string> text = OptionalTextAt(object, name, path);
  if (text && text->empty()) Refuse(Child(path, name), "empty");
  return text;
}

std::optional<Laboratory> LaboratoryAt(const Json& json, int schema) {
  const Json* value = Find(json, key::Laboratory);
  if (value == nullptr) return std::nullopt;
  const std::string path = key::Laboratory;
  const Json& o = Object(*value, path);
  OnlyKeys(o, path, keys::Kind::Laboratory, schema);
  Laboratory lab;
  // Only the name is required of a laboratory. The codes and statements are checked when given,
  // and the rest is taken as written.
  lab.name = TextAt(o, key::Name, path);
  lab.address = OptionalTextAt(o, key::Address, path);
  lab.accreditationBody = OptionalTextAt(o, key::AccreditationBody, path);
  lab.accreditationNumber = OptionalTextAt(o, key::AccreditationNumber, path);
  lab.country = CodeAt(o, key::Country, path, model::IsCountryCode, "ISO 3166-1 alpha-2 (two upper-case letters)");
  lab.language = CodeAt(o, key::Language, path, model::IsLanguageCode, "ISO 639-1 (two lower-case letters)");
  lab.traceability = StatementAt(o, key::Traceability, path);
  lab.itemCalibrated = StatementAt(o, key::ItemCalibrated, path);
  lab.reproduction = StatementAt(o, key::Reproduction, path);
  return lab;
}

std::optional<Library> LibraryAt(const Json& json, int schema) {
  const Json* value = Find(json, key::Library);
  if (value == nullptr) return std::nullopt;
  const std::string path = key::Library;
  const Json& o = Object(*value, path);
  OnlyKeys(o, path, keys::Kind::Library, schema);
  return Library{TextAt(o, key::Name, path), BoolAt(o, key::Simulated, path)};
}

// Schema 3: one text, "prompt" or the command line. Schema 4: an object
// with exactly one of prompt (true) and command.
std::optional<AppliedBy> AppliedByAt(const Json& json, int schema) {
  const Json* value = Find(json, key::AppliedBy);
  if (value == nullptr) return std::nullopt;
  const std::string path = key::AppliedBy;
  const auto commandLine = [](const Json& text, const std::string& at) {
    if (!text.is_string()) Refuse(at, "not a text");
    std::string line = text.get<std::string>();
    if (line.empty()) Refuse(at, "empty");
    return line;
  };
  // The value changed its type between the schemas, so the branch has to come before Object, which
  // would refuse the text of schema 3.
  if (schema < 4) {
    std::string text = commandLine(*value, path);
    return text == key::AppliedByPrompt ? AppliedBy::Prompt() : AppliedBy::Command(std::move(text));
  }
  const Json& o = Object(*value, path);
  OnlyKeys(o, path, keys::Kind::AppliedBy, schema);
  const Json* prompt = Find(o, key::Prompt);
  const Json* command = Find(o, key::Command);
  // True when both are absent (true == true) or both present (false == false), so exactly one
  // passes.
  if ((prompt == nullptr) == (command == nullptr)) Refuse(path, "not exactly one of prompt and command");
  if (prompt != nullptr) {
    if (!prompt->is_boolean() || !prompt->get<bool>()) Refuse(Child(path, key::Prompt), "not true");
    return AppliedBy::Prompt();
  }
  return AppliedBy::Command(commandLine(*command, Child(path, key::Command)));
}

// Reads a figure that is stated twice, as a decimal number and as a hexadecimal text, and returns
// it only if the two agree. For example 1.5 beside 0x1.8p+0 passes. The comparison is exact on
// purpose: a decimal written with enough digits reads back as the same double, so no tolerance is
// needed.
double ExactValue(const Json& correction, const char* numberKey, const char* hexKey) {
  const std::string path = key::Correction;
  const double number = NumberAt(correction, numberKey, path);
  const std::string hex = TextAt(correction, hexKey, path);
  const std::optional<double> exact = model::ReadHexFloat(hex);
  if (!exact) Refuse(Child(path, hexKey), "not a C %a number: \"" + hex + "\"");
  // The decimal is the same double when the record is whole; a difference
  // means an edited record, whose gain the certificate cannot vouch for.
  if (*exact != number) Refuse(Child(path, numberKey), std::string("differs from ") + hexKey);
  return *exact;
}

}  // namespace

Record ReadRecord(const Json& json) {
  if (!json.is_object()) throw RecordError("The record is not a JSON object");
  const Json* schema = Find(json, key::Schema);
  // Each test guards the next: the pointer, then the type, then the range. An unsigned value too
  // large for 64 signed bits becomes negative in the conversion and so fails the lower bound.
  // After this the cast to int is lossless.
  if (schema == nullptr || !schema->is_number_integer() || schema->get<std::int64_t>() < OldestSchema ||
      schema->get<std::int64_t>() > Schema) {
    Refuse(key::Schema,
           "a record of schema " + std::to_string(OldestSchema) + " to " + std::to_string(Schema) + " is needed");
  }
  Record r;
  r.schema = static_cast<int>(schema->get<std::int64_t>());
  const bool three = r.schema >= 3;
  // Comes before any other key is read, so the code below can look up a key of a later schema
  // without testing for it: in an older record it has already been refused here.
  OnlyKeys(json, "", keys::Kind::Record, r.schema);
  // A procedure's run: its tolerances, budgets and series are its ranges'.
  const Json* procedure = Find(json, key::Procedure);
  if (procedure == nullptr && Find(json, key::Ranges) != nullptr) Refuse(key::Ranges, "without a procedure");
  // The ranges state these two themselves. A second statement at the top could contradict them.
  if (procedure != nullptr)
    for (const char* name : {key::ToleranceCounts, key::Budget})
      if (Find(json, name) != nullptr) Refuse(name, "not a key of a procedure's record");
  r.command = TextAt(json, key::Command, "");
  // The command has to be read before this, as it decides from here on which keys are required and
  // which are refused.
  const bool calibrate = r.IsCalibration();
  if (!calibrate && r.command != key::CommandVerify) Refuse(key::Command, "neither calibrate nor verify");

  const Json& program = Object(Member(json, key::Program, ""), key::Program);
  OnlyKeys(program, key::Program, keys::Kind::Program, r.schema);
  r.programName = TextAt(program, key::Name, key::Program);
  r.programVersion = TextAt(program, key::Version, key::Program);
  r.time = TextAt(json, key::Time, "");

  const Json& board = Object(Member(json, key::Board, ""), key::Board);
  OnlyKeys(board, key::Board, keys::Kind::Board, r.schema);
  r.boardIndex = static_cast<std::uint32_t>(WholeAt(board, key::Index, key::Board, UINT32_MAX));
  r.productId = static_cast<std::uint32_t>(WholeAt(board, key::ProductId, key::Board, UINT32_MAX));
  r.boardName = TextAt(board, key::Name, key::Board);
  r.hardwareTable = BoolAt(board, key::HardwareTable, key::Board);

  ReadRange(Member(json, key::Range, ""), key::Range, r.schema, r.range, r.rangeText, r.differential);

  r.fit = OptionalTextAt(json, key::Fit, "");
  // c refers into r.conditions, and the budget pointer below does too, so r.conditions must not be
  // assigned anew before the reading is done.
  Conditions& c = r.conditions.emplace();
  const std::string rule = TextAt(json, key::DecisionRule, "");
  const std::optional<model::DecisionRule> readRule = model::ReadDecisionRule(rule);
  if (!readRule) Refuse(key::DecisionRule, "neither simple nor guarded");
  c.rule = *readRule;
  // A procedure's record leaves the record-wide tolerance unset, and the points of its ranges
  // bring their own.
  if (procedure == nullptr) {
    c.toleranceCounts = NumberAt(json, key::ToleranceCounts, "");
    if (c.toleranceCounts < 0) Refuse(key::ToleranceCounts, "below 0");
  }
  // Schema 2 has one coverage factor for the whole record. From schema 3 on the points carry
  // theirs, and this field is not set.
  if (!three) c.coverageFactor = NumberAt(json, key::CoverageFactor, "");
  c.operatorName = OptionalTextAt(json, key::Operator, "");
  c.reference = OptionalTextAt(json, key::Reference, "");
  c.referenceUncertaintyVolts = OptionalNumberAt(json, key::ReferenceUncertaintyVolts, "");
  c.referencePpm = OptionalNumberAt(json, key::ReferencePpm, "");
  c.temperatureC = OptionalNumberAt(json, key::TemperatureC, "");
  c.due = OptionalTextAt(json, key::Due, "");
  // Also holds keys that came with schema 4, such as received and budget. In a schema 3 record
  // they have been refused by now, so they read as absent.
  if (three) {
    c.humidityPercent = OptionalNumberAt(json, key::HumidityPercent, "");
    c.maxDeviationPercent = OptionalNumberAt(json, key::MaxDeviationPercent, "");
    c.standard = StandardAt(json, r.schema);
    r.startTime = OptionalTextAt(json, key::StartTime, "");
    r.endTime = OptionalTextAt(json, key::EndTime, "");
    r.settleSeconds = OptionalNumberAt(json, key::SettleSeconds, "");
    r.appliedBy = AppliedByAt(json, r.schema);
    r.laboratory = LaboratoryAt(json, r.schema);
    r.location = OptionalTextAt(json, key::Location, "");
    r.customer = OptionalTextAt(json, key::Customer, "");
    r.customerAddress = OptionalTextAt(json, key::CustomerAddress, "");
    r.received = OptionalTextAt(json, key::Received, "");
    // The shape must be settled before the comparison below, which orders days correctly as text
    // only while year, month and day have fixed widths in that order.
    if (r.received && !model::IsDate(*r.received)) Refuse(key::Received, "not a date YYYY-MM-DD");
    // Both local days, YYYY-MM-DD: they compare as text.
    const std::string& began = r.startTime ? *r.startTime : r.time;
    // The first ten characters are the day. An item received on the day of the run passes, one
    // received a day later is refused. A text shorter than ten characters is compared whole;
    // substr does not throw from position 0.
    if (r.received && *r.received > began.substr(0, 10)) Refuse(key::Received, "after the run began");
    r.serial = OptionalTextAt(json, key::Serial, "");
    r.certificateNumber = OptionalTextAt(json, key::CertificateNumber, "");
    r.library = LibraryAt(json, r.schema);
    r.previousRecordSha256 = OptionalTextAt(json, key::PreviousRecordSha256, "");
    r.unfinished = OptionalTextAt(json, key::Unfinished, "");
    c.budget = BudgetAt(json, r.schema);
  }
  // Null when the record has no budget, which the point readers take as having none of its parts.
  // It is also null for a procedure's record, whose ranges use their own.
  const Budget* budget = c.budget ? &*c.budget : nullptr;

  const Json* correction = Find(json, key::Correction);
  // Null and absent mean the same here. A calibration may then go without a correction only if the
  // record is of schema 3 or later and has the key unfinished.
  if (correction != nullptr && !correction->is_null()) {
    const Json& o = Object(*correction, key::Correction);
    OnlyKeys(o, key::Correction, keys::Kind::Correction, r.schema);
    // ExactValue has compared each decimal with its hexadecimal text by the time the texts are
    // stored, so the number and the text kept side by side agree.
    r.correction = Correction{ExactValue(o, key::Gain, key::GainHex), ExactValue(o, key::Offset, key::OffsetHex),
                              TextAt(o, key::GainHex, key::Correction), TextAt(o, key::OffsetHex, key::Correction),
                              TextAt(o, key::FunctionText, key::Correction)};
  } else if (calibrate && !(three && Find(json, key::Unfinished) != nullptr)) {
    // Only a run that stopped before its adjustment has no correction.
    Refuse(key::Correction, "missing");
  }
  const Json* table = Find(json, key::Table);
  // Whether a table has to be there is not decided here; a record without one is read, and r.table
  // stays empty.
  if (table != nullptr && !table->is_null()) {
    const Json& t = Object(*table, key::Table);
    OnlyKeys(t, key::Table, keys::Kind::Table, r.schema);
    r.table = Table{PathAt(t, key::Table), TextAt(t, key::Sha256, key::Table)};
  }

  // What the other command writes.
  static constexpr const char* CalibrateOnly[] = {key::Fit, key::AsFound, key::AsLeft};
  // A calibration's verdicts belong to its series, so one at the top would have no series to refer
  // to. points is not in these lists because both commands use the key, for adjustment points in
  // one and check points in the other.
  if (calibrate && Find(json, key::Verdict) != nullptr) Refuse(key::Verdict, "not a key of a calibrate record");
  for (const char* name : CalibrateOnly)
    if (!calibrate && Find(json, name) != nullptr) Refuse(name, "not a key of a verify record");
  // procedure is non-null only for a record whose schema has the key, since OnlyKeys has run. The
  // ranges are then required, and their number is limited by MaxRanges before any is read.
  if (procedure != nullptr) {
    r.procedure = ProcedureAt(*procedure, r.schema);
    const Json& ranges = Member(json, key::Ranges, "");
    if (!ranges.is_array()) Refuse(key::Ranges, "not a list");
    if (ranges.empty()) Refuse(key::Ranges, "no range");
    if (ranges.size() > MaxRanges) Refuse(key::Ranges, "more than " + std::to_string(MaxRanges) + " ranges and modes");
    for (std::size_t i = 0; i < ranges.size(); ++i)
      r.ranges.push_back(ReadRangeSeries(ranges[i], At(key::Ranges, i), r.schema, calibrate));
    // In a procedure's run every series belongs to a range. OnlyKeys cannot refuse these at the
    // top, as they are keys of a record in general.
    for (const char* name : {key::AsFound, key::AsLeft})
      if (Find(json, name) != nullptr) Refuse(name, "not a key of a procedure's record");
    // A procedure's calibration keeps points at the top, for its adjustment points; its
    // verification has nothing to put there.
    if (!calibrate)
      for (const char* name : {key::Points, key::Verdict})
        if (Find(json, name) != nullptr) Refuse(name, "not a key of a procedure's verify record");
  }
  if (calibrate) {
    // A calibration without a procedure has to state both series, with null for one that was not
    // measured. That way a key cut out of the record is told apart from a check that was not made.
    if (procedure == nullptr) {
      // Present, null without --check-at.
      Member(json, key::AsFound, "");
      Member(json, key::AsLeft, "");
    }
    // For a procedure's record both come out empty, as their keys were refused above.
    r.asFound = OptionalSeriesAt(json, key::AsFound, r.schema, budget);
    r.asLeft = OptionalSeriesAt(json, key::AsLeft, r.schema, budget);
    // The adjustment points: the audit recomputes the correction from them.
    const Json& points = Member(json, key::Points, "");
    // An empty list is accepted, in contrast to a series, which needs at least one check point.
    if (!points.is_array()) Refuse(key::Points, "not a list");
    for (std::size_t i = 0; i < points.size(); ++i)
      r.points.push_back(ReadCalibrationPoint(points[i], At(key::Points, i), r.schema));
  } else if (procedure == nullptr) {
    // The empty path makes ReadSeries take the record as the series, and its points as a
    // verification's.
    r.checks = ReadSeries(json, "", r.schema, budget);
  }
  // The record's own points are judged by its one tolerance.
  for (std::optional<Series>* series : {&r.asFound, &r.asLeft, &r.checks})
    if (*series)
      for (CheckResult& check : (*series)->points) check.point.ToleranceCounts = c.toleranceCounts;
  return r;
}

Record ReadRecord(std::string_view text) {
  // Looks at the raw text, before the parser builds a tree from it, and passes the reason on in
  // the message.
  if (const std::optional<std::string> tooDeep = files::JsonNestingError(text))
    throw RecordError("The record is not JSON we read: " + *tooDeep);
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw RecordError(std::string("The record is not JSON: ") + e.what());
  }
  // Stands outside the try block, so the refusals of the tree's reader reach the caller as they
  // are, with their path and without the wording for a syntax error.
  return ReadRecord(json);
}

}  // namespace record
