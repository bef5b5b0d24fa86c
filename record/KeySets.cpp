/*
 * Holds one table of keys per kind of record object, each key with the first and last schema it
 * belongs to, and answers lookups in them. The tables are compile-time constants, and KeysOf maps
 * a kind to its table. Find searches that table by name, and Has narrows the result to one schema,
 * so both rest on KeysOf. Nothing here is mutable, so the calls need no order. The tables say
 * which keys may occur in an object; that a key must occur, or what its value may be, is for the
 * code that uses them.
 */
#include "record/KeySets.h"

#include <algorithm>
#include <array>

#include "record/Keys.h"
#include "record/Record.h"

namespace record::keys {
namespace {

// A key of every schema from `from` on.
constexpr KeyOf From(int from, std::string_view name) { return {name, from, Schema}; }
// A key with no lower bound of its own: it starts at the oldest schema still read. Raising
// OldestSchema moves the start of all these keys with it, while those built by From keep the
// number given.
constexpr KeyOf Any(std::string_view name) { return From(OldestSchema, name); }

// Keys of the outermost object. Most run on to the current schema, so a new schema inherits them
// without an edit here. A key that is dropped needs its last schema written out, as
// coverage_factor has with 2 and 2: schema 2 has it, schema 3 does not.
constexpr std::array RecordKeys{
    Any(key::Schema),
    Any(key::Program),
    Any(key::Time),
    Any(key::Board),
    Any(key::Range),
    Any(key::Command),
    Any(key::Fit),
    Any(key::DecisionRule),
    Any(key::ToleranceCounts),
    KeyOf{key::CoverageFactor, 2, 2},  // schema 3 states it per point
    Any(key::Operator),
    Any(key::Reference),
    Any(key::ReferenceUncertaintyVolts),
    Any(key::ReferencePpm),
    Any(key::TemperatureC),
    Any(key::Due),
    Any(key::Points),
    Any(key::Verdict),
    Any(key::AsFound),
    Any(key::AsLeft),
    Any(key::Correction),
    Any(key::Table),
    From(3, key::StartTime),
    From(3, key::EndTime),
    From(3, key::HumidityPercent),
    From(3, key::MaxDeviationPercent),
    From(3, key::SettleSeconds),
    From(3, key::AppliedBy),
    From(3, key::Standard),
    From(3, key::Laboratory),
    From(3, key::Location),
    From(3, key::Customer),
    From(3, key::Serial),
    From(3, key::CertificateNumber),
    From(3, key::Library),
    From(3, key::PreviousRecordSha256),
    From(3, key::Unfinished),
    From(4, key::Budget),
    From(4, key::CustomerAddress),
    From(4, key::Received),
    From(5, key::Procedure),
    From(5, key::Ranges),
};
constexpr std::array ProgramKeys{Any(key::Name), Any(key::Version)};
constexpr std::array BoardKeys{Any(key::Index), Any(key::ProductId), Any(key::Name), Any(key::HardwareTable)};
constexpr std::array RangeKeys{Any(key::Index), Any(key::Text), Any(key::Differential)};
constexpr std::array StandardKeys{From(3, key::Id),
                                  From(3, key::Description),
                                  From(3, key::Serial),
                                  From(3, key::CertificateNumber),
                                  From(3, key::CalibratedBy),
                                  From(3, key::Due),
                                  From(3, key::UncertaintyVolts),
                                  From(3, key::UncertaintyPpm)};
constexpr std::array LaboratoryKeys{From(3, key::Name),
                                    From(3, key::Address),
                                    From(3, key::AccreditationBody),
                                    From(3, key::AccreditationNumber),
                                    From(3, key::Country),
                                    From(3, key::Language),
                                    From(3, key::Traceability),
                                    From(3, key::ItemCalibrated),
                                    From(3, key::Reproduction)};
constexpr std::array LibraryKeys{From(3, key::Name), From(3, key::Simulated)};
// These start at 4 although the record's applied_by starts at 3: in schema 3 its value is a plain
// text, so there is no object whose keys could be listed.
constexpr std::array AppliedByKeys{From(4, key::Prompt), From(4, key::Command)};
constexpr std::array BudgetKeys{From(4, key::Cmc), From(4, key::Repeatability), From(4, key::Contributions)};
constexpr std::array CmcKeys{From(4, key::Volts), From(4, key::Ppm)};
constexpr std::array RepeatabilityKeys{From(4, key::SigmaCounts), From(4, key::DegreesOfFreedom)};
// A list cannot say that keys depend on each other. For instance k is listed for a contribution
// whatever its distribution, and the reader itself refuses it beside one that is not normal.
constexpr std::array ContributionKeys{From(4, key::Name),
                                      From(4, key::Volts),
                                      From(4, key::Ppm),
                                      From(4, key::PpmPerKelvin),
                                      From(4, key::Distribution),
                                      From(4, key::K),
                                      From(4, key::DegreesOfFreedom)};
constexpr std::array CalibrationPointKeys{Any(key::Role),         Any(key::AppliedVolts),    Any(key::Samples),
                                          Any(key::RawMean),      Any(key::RawSigma),        Any(key::ReadingText),
                                          From(3, key::Readings), From(3, key::ReadingSums), From(4, key::LeftCounts)};
// readings and reading_sums carry no schema bound here, unlike in the two other kinds of point,
// because these points are in no schema's record.
constexpr std::array ReadingPointKeys{Any(key::Role),     Any(key::Samples),    Any(key::RawMean),
                                      Any(key::RawSigma), Any(key::Clipped),    Any(key::ReadingText),
                                      Any(key::Readings), Any(key::ReadingSums)};
// The bounds belong to the pair of kind and key, not to the name alone. coverage_factor ends with
// schema 2 in the record and begins with schema 3 here; tolerance_counts is in the record from the
// oldest schema but in a point only from schema 5. A change to one table therefore leaves the
// other untouched.
constexpr std::array CheckPointKeys{
    Any(key::Role),
    Any(key::AppliedVolts),
    Any(key::Samples),
    Any(key::RawMean),
    Any(key::RawSigma),
    Any(key::IdealCounts),
    Any(key::CorrectedCounts),
    Any(key::ErrorCounts),
    Any(key::ErrorVolts),
    Any(key::SigmaCounts),
    Any(key::UaCounts),
    Any(key::UresCounts),
    Any(key::UrefCounts),
    From(4, key::UaFrom),
    From(4, key::ULabCounts),
    From(4, key::CmcCounts),
    From(4, key::RaisedToCmc),
    Any(key::UcCounts),
    From(3, key::NuEff),
    From(3, key::CoverageFactor),
    From(3, key::CoverageProbability),
    Any(key::ExpandedCounts),
    Any(key::ExpandedVolts),
    From(5, key::ToleranceCounts),
    Any(key::Tur),
    Any(key::Clipped),
    Any(key::Verdict),
    From(3, key::Readings),
    From(3, key::ReadingSums),
};
constexpr std::array SeriesKeys{From(3, key::Through), Any(key::Points), Any(key::Verdict)};
constexpr std::array ThroughKeys{From(3, key::Path), From(3, key::PathEscaped), From(3, key::Sha256),
                                 From(3, key::FunctionText)};
constexpr std::array ReadingSumsKeys{From(3, key::Count), From(3, key::Sum), From(3, key::SumOfSquares)};
constexpr std::array CorrectionKeys{Any(key::Gain), Any(key::Offset), Any(key::GainHex), Any(key::OffsetHex),
                                    Any(key::FunctionText)};
constexpr std::array TableKeys{Any(key::Path), From(3, key::PathEscaped), Any(key::Sha256)};
constexpr std::array ProcedureKeys{From(5, key::Id), From(5, key::Revision), From(5, key::Title),
                                   From(5, key::AccuracyReference), From(5, key::Sha256)};
constexpr std::array RangeSeriesKeys{From(5, key::Range),         From(5, key::Accuracy), From(5, key::Samples),
                                     From(5, key::SettleSeconds), From(5, key::Budget),   From(5, key::AsFound),
                                     From(5, key::AsLeft),        From(5, key::Checks)};
constexpr std::array AccuracyKeys{From(5, key::PpmOfReading), From(5, key::PpmOfRange), From(5, key::Counts)};

}  // namespace

// The span views a constant of static storage, so callers may keep it, and pointers into it, for
// the life of the program. The switch has no default on purpose of use: a compiler that warns
// about unhandled enumerators then points here when a Kind is added without its table.
std::span<const KeyOf> KeysOf(Kind kind) {
  switch (kind) {
    case Kind::Record:
      return RecordKeys;
    case Kind::Program:
      return ProgramKeys;
    case Kind::Board:
      return BoardKeys;
    case Kind::Range:
      return RangeKeys;
    case Kind::Standard:
      return StandardKeys;
    case Kind::Laboratory:
      return LaboratoryKeys;
    case Kind::Library:
      return LibraryKeys;
    case Kind::AppliedBy:
      return AppliedByKeys;
    case Kind::Budget:
      return BudgetKeys;
    case Kind::Cmc:
      return CmcKeys;
    case Kind::Repeatability:
      return RepeatabilityKeys;
    case Kind::Contribution:
      return ContributionKeys;
    case Kind::CalibrationPoint:
      return CalibrationPointKeys;
    case Kind::ReadingPoint:
      return ReadingPointKeys;
    case Kind::CheckPoint:
      return CheckPointKeys;
    case Kind::Series:
      return SeriesKeys;
    case Kind::Through:
      return ThroughKeys;
    case Kind::ReadingSums:
      return ReadingSumsKeys;
    case Kind::Correction:
      return CorrectionKeys;
    case Kind::Table:
      return TableKeys;
    case Kind::Procedure:
      return ProcedureKeys;
    case Kind::RangeSeries:
      return RangeSeriesKeys;
    case Kind::Accuracy:
      return AccuracyKeys;
  }
  // Reached only by a value that is no enumerator. The empty span makes Find return nullptr and
  // Has return false for it.
  return {};
}

// A linear search that returns the first entry of the name. Names must therefore stay unique
// within a table: a second entry, say for a key that was dropped and came back, would never be
// found. The pointer is to a static constant and is not to be freed.
const KeyOf* Find(Kind kind, std::string_view name) {
  const std::span<const KeyOf> keys = KeysOf(kind);
  const auto it = std::find_if(keys.begin(), keys.end(), [name](const KeyOf& k) { return k.name == name; });
  return it == keys.end() ? nullptr : &*it;
}

// Both bounds are inclusive. For the record's coverage_factor, with bounds 2 and 2, schema 2 gives
// true and schema 3 gives false; for a check point's, which starts at 3, it is the other way
// round. An unknown name is false in every schema.
bool Has(Kind kind, int schema, std::string_view name) {
  const KeyOf* k = Find(kind, name);
  return k != nullptr && schema >= k->from && schema <= k->until;
}

// A kind found under one fixed key is named by that key. One that sits in a list or under several
// keys, such as a series (as_found, as_left, checks), gets a phrase instead, since no single key
// would name it.
std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Record:
      return "the record";
    case Kind::Program:
      return key::Program;
    case Kind::Board:
      return key::Board;
    case Kind::Range:
      return key::Range;
    case Kind::Standard:
      return key::Standard;
    case Kind::Laboratory:
      return key::Laboratory;
    case Kind::Library:
      return key::Library;
    case Kind::AppliedBy:
      return key::AppliedBy;
    case Kind::Budget:
      return key::Budget;
    case Kind::Cmc:
      return key::Cmc;
    case Kind::Repeatability:
      return key::Repeatability;
    case Kind::Contribution:
      return "a contribution";
    case Kind::CalibrationPoint:
      return "an adjustment point";
    case Kind::ReadingPoint:
      return "a reading";
    case Kind::CheckPoint:
      return "a check point";
    case Kind::Series:
      return "a series";
    case Kind::Through:
      return key::Through;
    case Kind::ReadingSums:
      return key::ReadingSums;
    case Kind::Correction:
      return key::Correction;
    case Kind::Table:
      return key::Table;
    case Kind::Procedure:
      return key::Procedure;
    case Kind::RangeSeries:
      return "a range's series";
    case Kind::Accuracy:
      return key::Accuracy;
  }
  // As in KeysOf, only a value outside the enumerators gets here, and it has an empty name.
  return {};
}

}  // namespace record::keys
