#include "record/Audit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "files/JsonNesting.h"
#include "files/SmallFiles.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/HexFloat.h"
#include "model/Metrology.h"
#include "model/NumberText.h"
#include "model/Sampling.h"
#include "model/ShownText.h"
#include "model/TableAudit.h"
#include "model/TwoPoint.h"
#include "record/Keys.h"
#include "record/Reader.h"
#include "record/Schema.h"
#include "sign/Digest.h"

namespace record {

namespace {

std::string Number(double value) { return model::ShortestText(value); }

std::string Number(const std::optional<double>& value) { return value ? Number(*value) : std::string("null"); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Word(std::string_view text) { return std::string(text); }

// A table entry as 0xABCD.
std::string EntryHex(std::uint16_t count) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) hex += Digits[(count >> shift) & 0xF];
  return hex;
}

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int Whole(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// YYYY-MM-DD, a day of the proleptic Gregorian calendar (year 1 to 9999).
bool IsDate(std::string_view text) {
  if (text.size() != 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2))
    return false;
  const int year = Whole(text, 0, 4), month = Whole(text, 5, 2), day = Whole(text, 8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= Days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// YYYY-MM-DDThh:mm:ss+hh:mm (or -hh:mm), a valid date and time of day.
bool IsLocalTime(std::string_view text) {
  if (text.size() != 25 || !IsDate(text.substr(0, 10)) || text[10] != 'T' || !Digits(text, 11, 2) || text[13] != ':' ||
      !Digits(text, 14, 2) || text[16] != ':' || !Digits(text, 17, 2) || (text[19] != '+' && text[19] != '-') ||
      !Digits(text, 20, 2) || text[22] != ':' || !Digits(text, 23, 2))
    return false;
  // No place on Earth is more than 14 hours from UTC.
  const int offsetMinutes = Whole(text, 20, 2) * 60 + Whole(text, 23, 2);
  return Whole(text, 11, 2) < 24 && Whole(text, 14, 2) < 60 && Whole(text, 17, 2) < 60 && Whole(text, 23, 2) < 60 &&
         offsetMinutes <= 14 * 60;
}

// Where a series' points stand in the record.
std::string SeriesPath(SeriesKind kind) {
  switch (kind) {
    case SeriesKind::AsFound:
      return std::string(key::AsFound) + ".";
    case SeriesKind::AsLeft:
      return std::string(key::AsLeft) + ".";
    case SeriesKind::Verification:
      break;
  }
  return {};
}

// The figures of the counts a point was judged from, where the record kept them.
struct Recomputed {
  model::SampleStats raw;
  model::CheckCounts corrected;
};

// The raw mean and s from the readings. Kept readings are summarized as the
// program did; beyond ReadingsKept the mean and s follow from the exact sums
// (n x sum of squares - sum^2 is exact in 128 bits), to the last bit or so:
// there the audit allows a relative 1e-12.
model::SampleStats RawStats(const Readings& readings) {
  if (readings.Kept()) return model::Summarize(std::vector<double>(readings.counts.begin(), readings.counts.end()));
  model::SampleStats stats;
  const auto n = static_cast<long double>(readings.count);
  stats.Count = readings.count;
  stats.Mean = static_cast<double>(static_cast<long double>(readings.sum) / n);
  const unsigned __int128 spread = static_cast<unsigned __int128>(readings.count) * readings.sumOfSquares -
                                   static_cast<unsigned __int128>(readings.sum) * readings.sum;
  const long double sigma = std::sqrt(static_cast<long double>(spread) / (n * (n - 1)));
  stats.Sigma = static_cast<double>(sigma);
  stats.StandardError = static_cast<double>(sigma / std::sqrt(n));
  return stats;
}

bool Same(double recorded, double computed, bool exact) {
  if (exact || recorded == computed) return recorded == computed;  // also infinite degrees
  return std::fabs(recorded - computed) <= 1e-12 * std::fabs(computed);
}

bool Same(const std::optional<double>& recorded, const std::optional<double>& computed, bool exact) {
  if (recorded.has_value() != computed.has_value()) return false;
  return !recorded || Same(*recorded, *computed, exact);
}

std::string Differs(const std::string& path, const char* name, const std::optional<double>& recorded,
                    const std::optional<double>& computed, const std::string& from) {
  return path + "." + name + ": " + Number(recorded) + ", but " + from + " give " + Number(computed);
}

// The path of a series' counts to the figures: what it was read through,
// as the audit recomputes its counts.
struct CountsPath {
  enum class Kind { Board, Function } kind = Kind::Board;
  std::vector<std::uint16_t> rails{model::ClippedLowCount, model::ClippedHighCount};
  bool railsKnown = true;  // false: a loaded table that is not at hand
  double gain = 1;
  double offset = 0;
};

// What a series' points are judged by, and where they stand: the record's
// own series, or one of a range of a procedure's run (whose points state
// their tolerance and have the range's samples).
struct SeriesJudged {
  int range = 0;
  model::CheckConditions judged;
  const Budget* budget = nullptr;
  std::string prefix;  // the series' place and a dot, or nothing
  std::optional<std::size_t> samples;
  bool ownTolerance = false;
};

SeriesJudged RecordsOwn(const Record& r, SeriesKind kind) {
  SeriesJudged j;
  j.range = r.range;
  j.judged = JudgedBy(r.schema, *r.conditions);
  j.budget = r.conditions->budget ? &*r.conditions->budget : nullptr;
  j.prefix = SeriesPath(kind);
  return j;
}

// A check point's figures as the model computes them: from its readings when
// the record kept them (schema 3), else from its own recorded mean and s.
std::optional<std::string> PointDifference(const Record& r, const model::CalState& range, const CheckResult& c,
                                           const CountsPath& through, const std::string& path, const SeriesJudged& of) {
  const Conditions& conditions = *r.conditions;
  const model::CheckPoint& p = c.point;
  const bool three = r.schema >= 3;
  const model::CheckConditions& judged = of.judged;
  // A range's points are its own: on it, and of its samples.
  if (of.samples && p.Samples != *of.samples)
    return path + "." + key::Samples + ": " + std::to_string(p.Samples) + ", but the range's points have " +
           std::to_string(*of.samples);
  if (of.ownTolerance) {
    try {
      if (!model::CheckVoltsUsable(range, p.AppliedVolts))
        return path + "." + key::AppliedVolts + ": " + Number(p.AppliedVolts) + " V does not lie on " +
               model::RangeTexts[of.range];
    } catch (const model::Error& e) {
      return path + ": cannot be judged: " + e.what();
    }
  }

  model::CheckPoint computed;
  bool exact = true;
  try {
    if (c.readings) {
      const Readings& readings = *c.readings;
      exact = readings.Kept();
      const model::SampleStats raw = RawStats(readings);
      model::ExactCounts exactCounts{readings.sum, readings.count};
      if (through.kind == CountsPath::Kind::Function) {
        exactCounts.Gain = through.gain;
        exactCounts.Offset = through.offset;
      }
      if (!Same(c.raw.Mean, raw.Mean, exact)) return Differs(path, key::RawMean, c.raw.Mean, raw.Mean, "the readings");
      if (!Same(c.raw.Sigma, raw.Sigma, exact))
        return Differs(path, key::RawSigma, c.raw.Sigma, raw.Sigma, "the readings");
      if (!readings.Kept()) {
        // Only the sums: the corrected counts are raw x gain + offset, a clip
        // cannot be told from sums and is taken as stated.
        model::SampleStats stats = raw;
        if (through.kind == CountsPath::Kind::Function) {
          stats.Mean = raw.Mean * through.gain + through.offset;
          stats.Sigma = raw.Sigma * std::fabs(through.gain);
          stats.StandardError = raw.StandardError * std::fabs(through.gain);
        }
        computed = model::EvaluateCheckPointFrom(range, p.AppliedVolts, stats, p.Clipped, judged, exactCounts);
      } else {
        model::CheckCounts counts = through.kind == CountsPath::Kind::Function
                                        ? model::FunctionCheckCounts(readings.counts, through.gain, through.offset)
                                        : model::BoardCheckCounts(readings.counts, through.rails);
        // What a table not at hand makes of a clipped count is unknown: a
        // clip the record states is taken as stated, an unflagged one is not.
        if (!through.railsKnown && p.Clipped) counts.Clipped = true;
        if (counts.Clipped != p.Clipped)
          return path + "." + key::Clipped + ": " + (p.Clipped ? "true" : "false") + ", but the readings are " +
                 (counts.Clipped ? "" : "not ") + "clipped";
        computed = model::EvaluateCheckPoint(range, p.AppliedVolts, counts.Counts, counts.Clipped, judged, exactCounts);
      }
    } else {
      // Without readings the point's own mean and s stand: u_A is s / sqrt(N)
      // computed from s at extended precision, to the last bit or so.
      model::SampleStats stats{p.Samples, p.CorrectedCounts, p.SigmaCounts.value_or(0), p.UaCounts.value_or(0)};
      if (p.SigmaCounts && p.UaCounts && !judged.Repeatability) {
        const long double ua =
            static_cast<long double>(*p.SigmaCounts) / std::sqrt(static_cast<long double>(p.Samples));
        if (!Same(*p.UaCounts, static_cast<double>(ua), false))
          return Differs(path, key::UaCounts, p.UaCounts, static_cast<double>(ua), "s and the samples");
      }
      computed = model::EvaluateCheckPointFrom(range, p.AppliedVolts, stats, p.Clipped, judged);
      // Records of releases before the exact ideal count hold it through the
      // rounded counts per volt; both are figures the program wrote.
      if (!three && p.IdealCounts == model::RoundedRateIdealCounts(range, p.AppliedVolts)) {
        computed.IdealCounts = p.IdealCounts;
        computed.ErrorCounts = static_cast<double>(static_cast<long double>(p.CorrectedCounts) - p.IdealCounts);
        computed.ErrorVolts = static_cast<double>(static_cast<long double>(computed.ErrorCounts) * range.VoltsPerCount);
      }
    }
  } catch (const model::Error& e) {
    return path + ": cannot be judged: " + e.what();
  }
  if (p.Samples != computed.Samples)
    return path + "." + key::Samples + ": " + std::to_string(p.Samples) + ", but the readings are " +
           std::to_string(computed.Samples);
  if (p.IdealCounts != computed.IdealCounts)
    return path + "." + key::IdealCounts + ": " + Number(p.IdealCounts) + ", but " + Number(p.AppliedVolts) +
           " V reads " + Number(computed.IdealCounts) + " on an ideal board";
  const std::string from = c.readings ? "the readings" : "its figures";
  const struct {
    const char* name;
    std::optional<double> recorded;
    std::optional<double> computed;
    bool inSchema2;
  } figures[] = {
      {key::CorrectedCounts, p.CorrectedCounts, computed.CorrectedCounts, true},
      {key::ErrorCounts, p.ErrorCounts, computed.ErrorCounts, true},
      {key::ErrorVolts, p.ErrorVolts, computed.ErrorVolts, true},
      {key::SigmaCounts, p.SigmaCounts, computed.SigmaCounts, true},
      {key::UaCounts, p.UaCounts, computed.UaCounts, true},
      {key::UresCounts, p.UresCounts, computed.UresCounts, true},
      {key::UrefCounts, p.UrefCounts, computed.UrefCounts, true},
      {key::UcCounts, p.UcCounts, computed.UcCounts, true},
      {key::NuEff, p.NuEff, computed.NuEff, false},
      {key::CoverageFactor, p.StudentCoverageFactor, computed.StudentCoverageFactor, false},
      {key::CoverageProbability, p.CoverageProbability, computed.CoverageProbability, false},
      {key::ExpandedCounts, p.ExpandedCounts, computed.ExpandedCounts, true},
      {key::ExpandedVolts, p.ExpandedVolts, computed.ExpandedVolts, true},
      {key::Tur, p.Tur, computed.Tur, true},
  };
  // The tolerance a range's point states is its accuracy's at its voltage.
  if (of.ownTolerance && p.ToleranceCounts != computed.ToleranceCounts)
    return Differs(path, key::ToleranceCounts, p.ToleranceCounts, computed.ToleranceCounts,
                   "the range's accuracy and " + Number(p.AppliedVolts) + " V");
  // The lab's budget first: U follows from it.
  if (p.UaPooled != computed.UaPooled)
    return path + "." + key::UaFrom + ": " + (p.UaPooled ? "the repeatability" : "the readings") + ", but the " +
           (computed.UaPooled ? "lab's repeatability stands in for them" : "readings give it");
  if (p.ULabCounts.size() != computed.ULabCounts.size())
    return path + "." + key::ULabCounts + ": " + std::to_string(p.ULabCounts.size()) + " terms, but the budget has " +
           std::to_string(computed.ULabCounts.size());
  for (std::size_t i = 0; i < p.ULabCounts.size(); ++i)
    if (!Same(p.ULabCounts[i], computed.ULabCounts[i], true))
      return Differs(path, (std::string(key::ULabCounts) + "[" + std::to_string(i) + "]").c_str(), p.ULabCounts[i],
                     computed.ULabCounts[i],
                     "the figures of " + Quoted(model::ShownExcerpt(of.budget->contributions[i].name)));
  if (!Same(p.CmcCounts, computed.CmcCounts, true))
    return Differs(path, key::CmcCounts, p.CmcCounts, computed.CmcCounts, "the CMC's figures");
  for (const auto& f : figures) {
    if (!three && !f.inSchema2) continue;
    if (!Same(f.recorded, f.computed, exact))
      return Differs(path, f.name, f.recorded, f.computed,
                     f.name == std::string_view(key::Tur) ? std::string("the tolerance and U") : from);
  }
  if (p.RaisedToCmc != computed.RaisedToCmc)
    return path + "." + key::RaisedToCmc + ": " + (p.RaisedToCmc ? "true" : "false") + ", but k u_c is " +
           (computed.RaisedToCmc ? "below" : "not below") + " the CMC";
  // Every figure is now the recomputed one: the verdict is the rule's.
  if (computed.Verdict != p.Verdict)
    return path + "." + key::Verdict + ": " + Word(model::VerdictText(p.Verdict)) + ", but the " +
           Word(model::DecisionRuleText(conditions.rule)) + " rule gives " + Word(model::VerdictText(computed.Verdict));
  return std::nullopt;
}

std::optional<std::string> SeriesDifference(const Record& r, const Series& series, const CountsPath& through,
                                            const SeriesJudged& of) {
  model::CalState range;
  model::SetRangeScale(range, of.range);
  const std::string& prefix = of.prefix;
  std::vector<model::Verdict> verdicts;
  for (std::size_t i = 0; i < series.points.size(); ++i) {
    const std::string path = prefix + key::Points + "[" + std::to_string(i) + "]";
    if (auto difference = PointDifference(r, range, series.points[i], through, path, of)) return difference;
    verdicts.push_back(series.points[i].point.Verdict);
  }
  const model::Verdict run = model::RunVerdict(verdicts);
  if (run != series.verdict)
    return prefix + key::Verdict + ": " + Word(model::VerdictText(series.verdict)) + ", but the worst point is " +
           Word(model::VerdictText(run));
  return std::nullopt;
}

std::optional<std::string> CorrectionDifference(const Record& r) {
  if (!r.correction) return std::nullopt;
  const Correction& c = *r.correction;
  const std::string where = std::string(key::Correction) + "." + key::FunctionText + ": ";
  if (r.IsCalibration()) {
    // The text the calibration printed for exactly this correction.
    model::CalState state;
    state.CalGain = c.gain;
    state.CalOffset = c.offset;
    try {
      const std::string text = model::FunctionText(state, '.');
      if (text != c.functionText) return where + Quoted(c.functionText) + ", but the correction's is " + Quoted(text);
    } catch (const model::Error& e) {
      return std::string(key::Correction) + ": has no function text: " + e.what();
    }
  } else {
    // The text that was checked, and the gain and offset read from it.
    const auto read = model::ReadFunctionText(c.functionText, '.');
    if (!read || read->Gain != c.gain || read->Offset != c.offset)
      return where + Quoted(c.functionText) + " is not the correction of gain " + c.gainHex + " and offset " +
             c.offsetHex;
  }
  return std::nullopt;
}

// The table file's bytes, when the file can be read and holds a table.
struct TableFile {
  std::optional<std::string> difference;  // why not
  std::vector<std::uint8_t> bytes;
};

TableFile ReadTable(const std::string& path) {
  const std::string where = std::string(key::Table) + " " + path;
  const files::FileContents file = files::ReadSmallFile(path, model::CalFileSize);
  switch (file.outcome) {
    case files::FileContents::Outcome::Read:
      break;
    case files::FileContents::Outcome::Missing:
      return {where + ": no such file", {}};
    case files::FileContents::Outcome::TooLarge:
      return {where + ": holds more than " + std::to_string(model::CalFileSize) + " bytes", {}};
    case files::FileContents::Outcome::Failed:
      return {where + ": " + file.error, {}};
  }
  return {std::nullopt, std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end())};
}

std::string Sha256Of(std::span<const std::uint8_t> bytes) { return sign::Sha256Hex(bytes); }

std::optional<std::string> TableDifference(const Record& r) {
  // An unfinished run stopped before its table was written.
  if (r.IsCalibration() && !r.unfinished && r.hardwareTable != r.table.has_value())
    return std::string(key::Table) + (r.hardwareTable
                                          ? ": the board has a hardware table, but the record names no table file"
                                          : ": the board has no hardware table, but the record names a table file");
  if (!r.table) return std::nullopt;
  const std::string where = std::string(key::Table) + " " + r.table->path;
  const TableFile file = ReadTable(r.table->path);
  if (file.difference) return file.difference;
  const std::span<const std::uint8_t> bytes(file.bytes);
  if (r.correction) {
    try {
      const model::TableAudit audit = model::AuditCalTable({r.correction->gain, r.correction->offset}, bytes);
      if (const auto& at = audit.FirstDifference)
        return where + ": raw count " + std::to_string(at->RawCount) + ": the table holds " + EntryHex(at->Found) +
               ", the correction gives " + EntryHex(at->Expected);
      if (!audit.Matches())
        return where + ": holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(model::CalFileSize);
    } catch (const model::Error& e) {
      return std::string(key::Correction) + ": gives no table: " + e.what();
    }
  }
  const std::string sha256 = sign::Sha256Hex(bytes);
  if (sha256 != r.table->sha256) return where + ": its SHA-256 is " + sha256 + ", the record says " + r.table->sha256;
  return std::nullopt;
}

// The rails of a board read through a table: 0, 65535 and what the table
// makes of them; unknown when the table is not the one named.
CountsPath BoardThrough(const std::string& path, const std::string& sha256) {
  CountsPath reader;
  const TableFile file = ReadTable(path);
  if (file.difference || file.bytes.size() != model::CalFileSize || Sha256Of(file.bytes) != sha256) {
    reader.railsKnown = false;
    return reader;
  }
  reader.rails.push_back(model::CalTableEntry(file.bytes, 0));
  reader.rails.push_back(model::CalTableEntry(file.bytes, model::MaxCount));
  return reader;
}

CountsPath FunctionThrough(double gain, double offset) {
  CountsPath reader;
  reader.kind = CountsPath::Kind::Function;
  reader.gain = gain;
  reader.offset = offset;
  return reader;
}

// What each series was read through: as found as the record says (raw when
// it does not say); as left and a verification through the record's
// correction, in software or as the table loaded into the board.
std::optional<CountsPath> ThroughOf(const Record& r, SeriesKind kind, const Series& series) {
  if (kind == SeriesKind::AsFound) {
    if (!series.through) return CountsPath{};
    const Through& t = *series.through;
    switch (t.kind) {
      case Through::Kind::Raw:
        return CountsPath{};
      case Through::Kind::Table:
        return BoardThrough(t.path, t.sha256);
      case Through::Kind::Function: {
        const auto function = model::ReadFunctionText(t.functionText, '.');
        if (!function) return std::nullopt;
        return FunctionThrough(function->Gain, function->Offset);
      }
    }
  }
  if (r.table) return BoardThrough(r.table->path, r.table->sha256);
  if (r.correction) return FunctionThrough(r.correction->gain, r.correction->offset);
  return CountsPath{};
}

// The correction as the calibration computed it from its adjustment points:
// their raw means and s from their readings, their reading texts, and the
// gain and offset from those (offset-first: from the texts, as the wizard
// does; two-point: from the raw counts). Schema 2 kept no readings: its
// offset-first correction is recomputed from the texts alone.
// Schema 4 says what the wizard's method leaves at each adjustment point, from
// the correction (checked before) and the point's mean; no other fit does.
std::optional<std::string> LeftDifference(const Record& r) {
  const bool left = r.schema >= 4 && r.IsCalibration() && r.fit == std::string(key::FitOffsetFirst);
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    const Reading& point = r.points[i];
    const std::optional<double> computed = left ? LeftCounts(r, point) : std::nullopt;
    if (!Same(point.leftCounts, computed, false))
      return Differs(std::string(key::Points) + "[" + std::to_string(i) + "]", key::LeftCounts, point.leftCounts,
                     computed, "the correction and the point's mean");
  }
  return std::nullopt;
}

std::optional<std::string> AdjustmentDifference(const Record& r) {
  if (!r.IsCalibration() || !r.correction) return std::nullopt;
  const Reading* offset = nullptr;
  const Reading* gain = nullptr;
  for (const Reading& p : r.points) (p.role == key::RoleOffset ? offset : gain) = &p;
  if (r.schema >= 3 && (offset == nullptr || gain == nullptr || r.points.size() != 2))
    return std::string(key::Points) + ": not one offset and one gain point";
  if (offset == nullptr || gain == nullptr) return std::nullopt;
  const bool twoPoint = r.fit == std::string(key::FitTwoPoint);
  if (!twoPoint && r.fit != std::string(key::FitOffsetFirst))
    return std::string(key::Fit) + ": neither offset-first nor two-point";
  const std::string offsetPath = std::string(key::Points) + "[" + std::to_string(offset - r.points.data()) + "]";
  const std::string gainPath = std::string(key::Points) + "[" + std::to_string(gain - r.points.data()) + "]";
  const bool counts = offset->readings && gain->readings && offset->readings->Kept() && gain->readings->Kept();
  model::CalState state;
  model::SelectRange(state, r.range);
  const std::string offsetText = model::ShortestText(*offset->appliedVolts);
  const std::string gainText = model::ShortestText(*gain->appliedVolts);
  try {
    for (const auto& [point, path] : {std::pair{offset, offsetPath}, std::pair{gain, gainPath}}) {
      if (!point->readings) continue;
      const model::SampleStats raw = RawStats(*point->readings);
      const bool exact = point->readings->Kept();
      if (!Same(point->raw.Mean, raw.Mean, exact))
        return Differs(path, key::RawMean, point->raw.Mean, raw.Mean, "the readings");
      if (!Same(point->raw.Sigma, raw.Sigma, exact))
        return Differs(path, key::RawSigma, point->raw.Sigma, raw.Sigma, "the readings");
    }
    const auto textDifference = [&](const Reading& point, const std::string& path,
                                    model::ReadingTarget target) -> std::optional<std::string> {
      if (!point.readings || !point.readings->Kept()) return std::nullopt;
      const std::string text = model::MeanReadingText(state, point.readings->counts, target, '.');
      if (text == point.readingText) return std::nullopt;
      return path + "." + key::ReadingText + ": " + Quoted(point.readingText) + ", but the readings show " +
             Quoted(text);
    };
    if (auto d = textDifference(*offset, offsetPath, model::ReadingTarget::Offset)) return d;
    if (twoPoint) {
      if (auto d = textDifference(*gain, gainPath, model::ReadingTarget::Offset)) return d;
      if (!counts) return std::nullopt;
      model::ComputeTwoPointFromCounts(state, offsetText, offset->readings->counts, gainText, gain->readings->counts,
                                       '.');
    } else {
      model::ComputeOffset(state, offsetText, offset->readingText, '.');
      state.CalGain = model::CalUnset;
      if (auto d = textDifference(*gain, gainPath, model::ReadingTarget::Gain)) return d;
      model::ComputeGain(state, gainText, gain->readingText, '.');
    }
  } catch (const model::Error& e) {
    return std::string(key::Points) + ": give no correction: " + e.what();
  }
  const Correction& c = *r.correction;
  const std::string from = twoPoint ? "the adjustment points' readings" : "the adjustment points' texts";
  if (model::IsUnset(state.CalOffset) || model::IsUnset(state.CalGain))
    return std::string(key::Correction) + ": " + from + " give no correction";
  if (state.CalGain != c.gain)
    return std::string(key::Correction) + "." + key::Gain + ": " + c.gainHex + ", but " + from + " give " +
           model::HexFloatText(state.CalGain);
  if (state.CalOffset != c.offset)
    return std::string(key::Correction) + "." + key::Offset + ": " + c.offsetHex + ", but " + from + " give " +
           model::HexFloatText(state.CalOffset);
  return std::nullopt;
}

// Days from 0001-01-01 of a date YYYY-MM-DD (or a local time's date).
long long Days(std::string_view t) {
  int y = Whole(t, 0, 4);
  const int m = Whole(t, 5, 2), d = Whole(t, 8, 2);
  // Days from civil (H. Hinnant), the year starting in March.
  y -= m <= 2 ? 1 : 0;
  const long long era = y / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

// Seconds from 0001-01-01 of a local time's UTC instant (IsLocalTime holds).
long long UtcSeconds(std::string_view t) {
  const long long days = Days(t);
  const long long offset = (Whole(t, 20, 2) * 60LL + Whole(t, 23, 2)) * 60 * (t[19] == '-' ? -1 : 1);
  return days * 86400 + Whole(t, 11, 2) * 3600LL + Whole(t, 14, 2) * 60LL + Whole(t, 17, 2) - offset;
}

std::optional<std::string> TimesDifference(const Record& r) {
  const auto notTime = [](const char* name, const std::string& text) {
    return std::string(name) + ": " + Quoted(text) + " is not a local time with its offset from UTC";
  };
  if (!IsLocalTime(r.time)) return notTime(key::Time, r.time);
  if (r.startTime && !IsLocalTime(*r.startTime)) return notTime(key::StartTime, *r.startTime);
  if (r.endTime && !IsLocalTime(*r.endTime)) return notTime(key::EndTime, *r.endTime);
  // The run's times in their order: start, the adjustment's, end.
  if (r.startTime && UtcSeconds(*r.startTime) > UtcSeconds(r.time))
    return std::string(key::StartTime) + ": " + Quoted(*r.startTime) + " is after " + key::Time + " " + Quoted(r.time);
  if (r.endTime && UtcSeconds(r.time) > UtcSeconds(*r.endTime))
    return std::string(key::EndTime) + ": " + Quoted(*r.endTime) + " is before " + key::Time + " " + Quoted(r.time);
  // The dates the run sets or relies on, against the day it ran (a date
  // check of SchemaDifference holds by now).
  const Conditions& c = *r.conditions;
  const std::string& began = r.startTime ? *r.startTime : r.time;
  if (c.due && IsDate(*c.due)) {
    const long long days = Days(*c.due) - Days(r.time);
    if (days < 0) return std::string(key::Due) + ": " + Quoted(*c.due) + " is before the calibration";
    if (days > MaxIntervalDays)
      return std::string(key::Due) + ": " + Quoted(*c.due) + " is more than " + std::to_string(MaxIntervalDays) +
             " days after the calibration";
  }
  if (c.standard && c.standard->due && IsDate(*c.standard->due) && Days(*c.standard->due) < Days(began))
    return std::string(key::Standard) + "." + key::Due + ": " + Quoted(*c.standard->due) +
           ", so the standard was overdue when the run began " + Quoted(began);
  return std::nullopt;
}

bool IsSha256(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// MAJOR.MINOR.PATCH at the start, each digits.
bool IsVersion(std::string_view text) {
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.')) return false;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits) return false;
  }
  return true;
}

// A reading's text as the board's reading is written: -?DIGITS.DDDDD.
bool IsReadingText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return point != std::string_view::npos && digits(text.substr(0, point)) && text.size() - point - 1 == 5 &&
         digits(text.substr(point + 1));
}

// What the JSON Schema states beyond the reader's key-by-key checks.
std::optional<std::string> SchemaDifference(const Record& r) {
  if (r.programName != "syscal-cli") return std::string(key::Program) + "." + key::Name + ": not syscal-cli";
  if (!IsVersion(r.programVersion))
    return std::string(key::Program) + "." + key::Version + ": " + Quoted(r.programVersion) +
           " does not start with a version MAJOR.MINOR.PATCH";
  if (r.rangeText != model::RangeTexts[r.range])
    return std::string(key::Range) + "." + key::Text + ": " + Quoted(r.rangeText) + ", but range " +
           std::to_string(r.range) + " is " + Quoted(model::RangeTexts[r.range]);
  const Conditions& c = *r.conditions;
  if (r.schema < 3 && c.coverageFactor != model::CoverageFactor)
    return std::string(key::CoverageFactor) + ": " + Number(c.coverageFactor) + ", not " +
           Number(model::CoverageFactor);
  if (c.due && !IsDate(*c.due)) return std::string(key::Due) + ": " + Quoted(*c.due) + " is not a date (YYYY-MM-DD)";
  if (r.table && !IsSha256(r.table->sha256))
    return std::string(key::Table) + "." + key::Sha256 + ": not 64 lower-case hex digits";
  if (r.asFound && r.asFound->through && r.asFound->through->kind == Through::Kind::Table &&
      !IsSha256(r.asFound->through->sha256))
    return std::string(key::AsFound) + "." + key::Through + "." + key::Sha256 + ": not 64 lower-case hex digits";
  if (r.procedure && !IsSha256(r.procedure->sha256))
    return std::string(key::Procedure) + "." + key::Sha256 + ": not 64 lower-case hex digits";
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const std::optional<Series>& found = r.ranges[i].asFound;
    if (found && found->through && found->through->kind == Through::Kind::Table && !IsSha256(found->through->sha256))
      return std::string(key::Ranges) + "[" + std::to_string(i) + "]." + key::AsFound + "." + key::Through + "." +
             key::Sha256 + ": not 64 lower-case hex digits";
  }
  for (const Reading& p : r.points)
    if (!IsReadingText(p.readingText))
      return std::string(key::Points) + ": the reading text " + Quoted(p.readingText) +
             " is not volts with five decimals";
  if (r.previousRecordSha256 && !IsSha256(*r.previousRecordSha256))
    return std::string(key::PreviousRecordSha256) + ": not 64 lower-case hex digits";
  for (const auto& [name, value] : {std::pair{key::Operator, c.operatorName}, std::pair{key::Reference, c.reference}})
    if (value && value->empty()) return std::string(name) + ": empty";
  if (const auto& s = c.standard) {
    if (s->due && !IsDate(*s->due))
      return std::string(key::Standard) + "." + key::Due + ": " + Quoted(*s->due) + " is not a date (YYYY-MM-DD)";
    // The standard's figures are the ones u_ref was computed from.
    if (c.referenceUncertaintyVolts != s->uncertaintyVolts || c.referencePpm != s->uncertaintyPpm)
      return std::string(key::Standard) + ": its uncertainty is not " + key::ReferenceUncertaintyVolts + " and " +
             key::ReferencePpm;
  }
  return std::nullopt;
}

// The JSON text as nlohmann reads it, refusing a key given twice in one
// object (which a reader would silently take the last of).
std::optional<std::string> ParseOnce(std::string_view text, nlohmann::ordered_json& json) {
  // A set per open object: an object of many keys stays linear.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> duplicate;
  const auto callback = [&](int /*depth*/, nlohmann::ordered_json::parse_event_t event,
                            nlohmann::ordered_json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    if (event == Event::object_start) open.emplace_back();
    if (event == Event::object_end && !open.empty()) open.pop_back();
    if (event == Event::key && !open.empty()) {
      std::string name = parsed.get<std::string>();
      if (!open.back().insert(name).second && !duplicate) duplicate = std::move(name);
    }
    return true;
  };
  if (const std::optional<std::string> tooDeep = files::JsonNestingError(text)) return "not JSON we read: " + *tooDeep;
  try {
    json = nlohmann::ordered_json::parse(text, callback);
  } catch (const nlohmann::ordered_json::exception& e) {
    // A number beyond the double range is one of these, as a syntax error is.
    return std::string("not JSON: ") + e.what();
  }
  if (duplicate) return "the key " + Quoted(*duplicate) + " stands twice in one object";
  return std::nullopt;
}

std::string VoltsList(const Series& series) {
  std::string list;
  for (const CheckResult& c : series.points) list += (list.empty() ? "" : ", ") + Number(c.point.AppliedVolts);
  return list + " V";
}

// A calibration checks the same voltages before and after the adjustment;
// only a run that stopped after its as-found check has no as-left one, or
// the first of them only.
std::optional<std::string> SeriesPairDifference(const Record& r) {
  if (!r.IsCalibration()) return std::nullopt;
  if (!r.asFound && r.asLeft) return std::string(key::AsFound) + ": null, but " + key::AsLeft + " holds a check";
  if (r.asFound && !r.asLeft && !r.unfinished)
    return std::string(key::AsLeft) + ": null, but " + key::AsFound + " holds a check";
  if (!r.asFound || !r.asLeft) return std::nullopt;
  const auto volts = [](const Series& s) {
    std::vector<double> v;
    for (const CheckResult& c : s.points) v.push_back(c.point.AppliedVolts);
    return v;
  };
  // A run stopped partway through its as-left check read the first of them.
  const std::vector<double> found = volts(*r.asFound);
  std::vector<double> left = volts(*r.asLeft);
  const bool stoppedPartway =
      r.unfinished && left.size() < found.size() && std::equal(left.begin(), left.end(), found.begin());
  if (left != found && !stoppedPartway)
    return std::string(key::AsLeft) + "." + key::Points + ": checked at " + VoltsList(*r.asLeft) +
           ", but as found at " + VoltsList(*r.asFound);
  return std::nullopt;
}

std::string RangePlace(std::size_t i) { return std::string(key::Ranges) + "[" + std::to_string(i) + "]"; }

std::string ModeText(bool differential) { return differential ? "differential" : "single-ended"; }

// The ranges of a procedure's run: each range and mode once, the first
// check's the record's range (verify), as found and as left at the same
// voltages, every point recomputed by its range's accuracy and budget.
std::optional<std::string> RangesDifference(const Record& r) {
  if (!r.procedure) return std::nullopt;
  std::size_t measured = 0;
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const RangeSeries& s = r.ranges[i];
    const std::string place = RangePlace(i);
    for (std::size_t j = 0; j < i; ++j)
      if (r.ranges[j].range == s.range && r.ranges[j].differential == s.differential)
        return place + "." + key::Range + ": " + s.rangeText + ", " + ModeText(s.differential) + ", given twice (" +
               RangePlace(j) + ")";
    if (s.rangeText != model::RangeTexts[s.range])
      return place + "." + key::Range + "." + key::Text + ": " + Quoted(s.rangeText) + ", but range " +
             std::to_string(s.range) + " is " + Quoted(model::RangeTexts[s.range]);
    // What a finished run measured on every range and mode.
    if (!r.unfinished) {
      if (r.IsCalibration() && (!s.asFound || !s.asLeft))
        return place + ": " + (s.asFound ? key::AsLeft : key::AsFound) + " missing from a finished run";
      if (!r.IsCalibration() && !s.checks) return place + "." + key::Checks + ": missing from a finished run";
    }
    if (!s.asFound && s.asLeft) return place + "." + key::AsLeft + ": checked, but " + key::AsFound + " is missing";
    if (s.asFound && s.asLeft) {
      const auto volts = [](const Series& series) {
        std::vector<double> v;
        for (const CheckResult& c : series.points) v.push_back(c.point.AppliedVolts);
        return v;
      };
      const std::vector<double> found = volts(*s.asFound);
      const std::vector<double> left = volts(*s.asLeft);
      // A run stopped partway through its as-left check read the first of them.
      const bool stoppedPartway =
          r.unfinished && left.size() < found.size() && std::equal(left.begin(), left.end(), found.begin());
      if (left != found && !stoppedPartway)
        return place + "." + key::AsLeft + "." + key::Points + ": checked at " + VoltsList(*s.asLeft) +
               ", but as found at " + VoltsList(*s.asFound);
    }
    SeriesJudged of;
    of.range = s.range;
    of.judged = JudgedBy(r.schema, *r.conditions, s);
    of.budget = s.budget ? &*s.budget : nullptr;
    of.samples = s.samples;
    of.ownTolerance = true;
    for (const auto& [kind, name, series] : {std::tuple{SeriesKind::AsFound, key::AsFound, &s.asFound},
                                             std::tuple{SeriesKind::AsLeft, key::AsLeft, &s.asLeft},
                                             std::tuple{SeriesKind::Verification, key::Checks, &s.checks}}) {
      if (!*series) continue;
      measured += (*series)->points.size();
      of.prefix = place + "." + name + ".";
      const std::optional<CountsPath> through = ThroughOf(r, kind, **series);
      if (!through)
        return place + "." + key::AsFound + "." + key::Through + ": " + Quoted((*series)->through->functionText) +
               " is not a correction's text";
      if (auto difference = SeriesDifference(r, **series, *through, of)) return difference;
    }
  }
  // The record's range is the adjustment's, or the first check's.
  if (!r.IsCalibration() && !r.ranges.empty() &&
      (r.ranges.front().range != r.range || r.ranges.front().differential != r.differential))
    return std::string(key::Range) + ": " + r.rangeText + ", " + ModeText(r.differential) +
           ", but the first check is on " + r.ranges.front().rangeText + ", " + ModeText(r.ranges.front().differential);
  if (measured == 0) return std::string(key::Ranges) + ": no point measured";
  return std::nullopt;
}

std::optional<std::string> Audit(std::string_view recordText) {
  nlohmann::ordered_json json;
  if (auto difference = ParseOnce(recordText, json)) return difference;
  Record r;
  try {
    r = ReadRecord(json);
  } catch (const RecordError& e) {
    return std::string(e.what());
  }
  if (auto difference = SchemaDifference(r)) return difference;
  if (auto difference = TimesDifference(r)) return difference;
  if (auto difference = SeriesPairDifference(r)) return difference;
  for (const auto& [kind, series] : SeriesOf(r)) {
    const std::optional<CountsPath> through = ThroughOf(r, kind, *series);
    if (!through)
      return std::string(key::AsFound) + "." + key::Through + ": " + Quoted(series->through->functionText) +
             " is not a correction's text";
    if (auto difference = SeriesDifference(r, *series, *through, RecordsOwn(r, kind))) return difference;
  }
  if (auto difference = RangesDifference(r)) return difference;
  if (auto difference = AdjustmentDifference(r)) return difference;
  if (auto difference = TableDifference(r)) return difference;
  if (auto difference = CorrectionDifference(r)) return difference;
  if (auto difference = LeftDifference(r)) return difference;
  // The checks above name what is wrong in our words; the published schema,
  // checked whole, refuses whatever else it refuses.
  return SchemaViolation(json);
}

}  // namespace

std::optional<std::string> FirstDifference(std::string_view recordText) {
  const std::optional<std::string> difference = Audit(recordText);
  // Record texts are in the line: nothing of them reaches a terminal raw.
  if (difference) return model::ShownText(*difference);
  return std::nullopt;
}

namespace {

// The parts of a line, in one allocation.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string line;
  for (const std::string_view part : parts) line += part;
  return line;
}

// 0x8040, as a procedure file names a board.
std::string ProductIdText(std::uint32_t id) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), Digits[id & 0xF]);
    id >>= 4;
  } while (id != 0);
  return "0x" + hex;
}

std::string AccuracyText(const model::Accuracy& a) {
  return Number(a.PpmOfReading) + " ppm of reading + " + Number(a.PpmOfRange) + " ppm of range + " + Number(a.Counts) +
         " counts";
}

std::string VoltsText(const std::vector<double>& volts) {
  std::string list;
  for (const double v : volts) list += (list.empty() ? "" : ", ") + Number(v);
  return list + " V";
}

std::string RangeModeText(int range, bool differential) {
  return std::string(model::RangeTexts[range]) + ", " + ModeText(differential);
}

// Whether the record's ranges and series are in the order the run measures
// them (lab::MeasuredOrder): the ranges in its first phase's order, and the
// series measured the first of the run's, all but the last whole. A stopped
// run lacks only what comes after where it stopped.
std::optional<std::string> OrderMismatch(const Record& r, const lab::ProcedureFile& p, const std::string& name) {
  using Phase = lab::CheckPhase;
  const std::vector<std::pair<Phase, const char*>> phases =
      r.IsCalibration()
          ? std::vector<std::pair<Phase, const char*>>{{Phase::AsFound, key::AsFound}, {Phase::AsLeft, key::AsLeft}}
          : std::vector<std::pair<Phase, const char*>>{{Phase::Verification, key::Checks}};
  const std::vector<std::size_t> first = lab::MeasuredOrder(p, phases.front().first);
  const auto at = [&r](const lab::RangeCheck& c) {
    return static_cast<std::size_t>(
        std::find_if(r.ranges.begin(), r.ranges.end(),
                     [&c](const RangeSeries& s) { return s.range == c.range && s.differential == c.differential; }) -
        r.ranges.begin());
  };
  for (std::size_t i = 0; i < r.ranges.size() && i < first.size(); ++i) {
    const lab::RangeCheck& c = p.checks[first[i]];
    if (at(c) != i)
      return Joined({RangePlace(i), ": ", RangeModeText(r.ranges[i].range, r.ranges[i].differential), ", where ", name,
                     "'s run measures ", RangeModeText(c.range, c.differential)});
  }
  // The first series the run did not finish, as a line names it.
  std::string stopped;
  for (const auto& [phase, field] : phases)
    for (const std::size_t index : lab::MeasuredOrder(p, phase)) {
      const lab::RangeCheck& c = p.checks[index];
      const std::size_t i = at(c);
      const std::optional<Series>* series = nullptr;
      if (i < r.ranges.size())
        for (const auto& [kind, named] :
             {std::pair{&r.ranges[i].asFound, key::AsFound}, std::pair{&r.ranges[i].asLeft, key::AsLeft},
              std::pair{&r.ranges[i].checks, key::Checks}})
          if (std::string_view(named) == field) series = kind;
      const std::size_t points = series != nullptr && *series ? (**series).points.size() : 0;
      if (points > 0 && !stopped.empty())
        return Joined({RangePlace(i), ".", field, ": measured after ", stopped, ", which the run did not finish"});
      if (points < c.volts.size() && stopped.empty())
        stopped = Joined({"the ", field, " series of ", RangeModeText(c.range, c.differential)});
    }
  if (!r.unfinished && !stopped.empty())
    return Joined({key::Ranges, ": the record lacks points of ", stopped, ", but the run ended"});
  return std::nullopt;
}

std::optional<std::string> ProcedureMismatch(const Record& r, const lab::ProcedureFile& p, const std::string& name) {
  if (!r.procedure) return std::string(key::Procedure) + ": missing: the record is of no procedure's run";
  const ProcedureUsed& used = *r.procedure;
  if (used.sha256 != p.sha256)
    return std::string(key::Procedure) + "." + key::Sha256 + ": " + used.sha256 + ", but the SHA-256 of " + name +
           " is " + p.sha256;
  for (const auto& [field, recorded, given] :
       {std::tuple{key::Id, &used.id, &p.id}, std::tuple{key::Revision, &used.revision, &p.revision},
        std::tuple{key::Title, &used.title, &p.title},
        std::tuple{key::AccuracyReference, &used.accuracyReference, &p.accuracyReference}})
    if (*recorded != *given)
      return std::string(key::Procedure) + "." + field + ": " + Quoted(*recorded) + ", but " + name + "'s is " +
             Quoted(*given);
  if (std::find(p.productIds.begin(), p.productIds.end(), r.productId) == p.productIds.end())
    return std::string(key::Board) + "." + key::ProductId + ": " + ProductIdText(r.productId) + ", a board " + name +
           " is not for";
  if (r.conditions->rule != p.decision)
    return std::string(key::DecisionRule) + ": " + Word(model::DecisionRuleText(r.conditions->rule)) + ", but " + name +
           " decides by the " + Word(model::DecisionRuleText(p.decision)) + " rule";
  if (r.IsCalibration()) {
    const lab::Adjustment& a = p.adjust;
    if (r.range != a.range || r.differential != a.differential)
      return std::string(key::Range) + ": " + RangeModeText(r.range, r.differential) + ", but " + name +
             " adjusts on " + RangeModeText(a.range, a.differential);
    if (r.fit != a.fit)
      return std::string(key::Fit) + ": " + Quoted(r.fit.value_or("")) + ", but " + name + "'s is " + Quoted(a.fit);
    for (std::size_t i = 0; i < r.points.size(); ++i) {
      const Reading& point = r.points[i];
      const std::string at = std::string(key::Points) + "[" + std::to_string(i) + "]";
      const double volts = point.role == key::RoleOffset ? a.offsetPoint : a.gainPoint;
      if (point.appliedVolts != volts)
        return Joined({at, ".", key::AppliedVolts, ": ", Number(point.appliedVolts.value_or(0)), " V, but ", name,
                       "'s ", point.role, " point is ", Number(volts), " V"});
      if (point.raw.Count != a.samples)
        return Joined({at, ".", key::Samples, ": ", std::to_string(point.raw.Count), ", but ", name, " takes ",
                       std::to_string(a.samples)});
    }
  }
  std::vector<bool> held(p.checks.size(), false);
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const RangeSeries& s = r.ranges[i];
    const std::string place = RangePlace(i);
    const auto check = std::find_if(p.checks.begin(), p.checks.end(), [&s](const lab::RangeCheck& c) {
      return c.range == s.range && c.differential == s.differential;
    });
    if (check == p.checks.end())
      return Joined(
          {place, ".", key::Range, ": ", RangeModeText(s.range, s.differential), ", which ", name, " does not check"});
    held[static_cast<std::size_t>(check - p.checks.begin())] = true;
    if (!(s.accuracy == check->accuracy))
      return Joined({place, ".", key::Accuracy, ": ", AccuracyText(s.accuracy), ", but ", name, "'s is ",
                     AccuracyText(check->accuracy)});
    if (s.samples != check->samples)
      return Joined({place, ".", key::Samples, ": ", std::to_string(s.samples), ", but ", name, " takes ",
                     std::to_string(check->samples)});
    if (s.settleSeconds != check->settleSeconds)
      return Joined({place, ".", key::SettleSeconds, ": ", Number(s.settleSeconds), ", but ", name, " waits ",
                     Number(check->settleSeconds)});
    for (const auto& [series, field] :
         {std::pair{&s.asFound, key::AsFound}, std::pair{&s.asLeft, key::AsLeft}, std::pair{&s.checks, key::Checks}}) {
      if (!*series) continue;
      std::vector<double> volts;
      for (const CheckResult& c : (*series)->points) volts.push_back(c.point.AppliedVolts);
      // A stopped run read the first of them.
      const bool first = r.unfinished && volts.size() < check->volts.size() &&
                         std::equal(volts.begin(), volts.end(), check->volts.begin());
      if (volts != check->volts && !first)
        return Joined({place, ".", field, ".", key::Points, ": checked at ", VoltsText(volts), ", but ", name,
                       " checks at ", VoltsText(check->volts)});
    }
  }
  if (!r.unfinished)
    for (std::size_t i = 0; i < p.checks.size(); ++i)
      if (!held[i])
        return Joined({key::Ranges, ": ", name, " checks ", RangeModeText(p.checks[i].range, p.checks[i].differential),
                       ", which the record does not hold"});
  return OrderMismatch(r, p, name);
}

// Whether the record at place (from 2) names the one before it.
std::optional<std::string> LinkDifference(const std::string& before, const std::string& record, std::size_t place) {
  const std::string at = "record " + std::to_string(place);
  const std::string previousName = "record " + std::to_string(place - 1);
  Record r;
  try {
    r = ReadRecord(std::string_view(record));
  } catch (const RecordError& e) {
    return model::ShownText(at + ": " + e.what());
  }
  // A chain is of one unit: where both records name it, the same.
  try {
    const Record previous = ReadRecord(std::string_view(before));
    if (r.serial && previous.serial && *r.serial != *previous.serial)
      return model::ShownText(at + ": of unit " + Quoted(*r.serial) + ", but " + previousName + " of unit " +
                              Quoted(*previous.serial));
  } catch (const RecordError&) {
    // Its bytes are what the next one names; its own audit finds the rest.
  }
  const std::string sha256 = Sha256Of({reinterpret_cast<const std::uint8_t*>(before.data()), before.size()});
  if (!r.previousRecordSha256) return at + ": names no previous record, but follows " + previousName;
  if (*r.previousRecordSha256 != sha256) {
    std::string line = at + ": names the previous record ";
    line += *r.previousRecordSha256;
    line += ", but " + previousName + "'s SHA-256 is " + sha256;
    return model::ShownText(line);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ProcedureDifference(const Record& record, const lab::ProcedureFile& procedure,
                                               const std::string& name) {
  const std::optional<std::string> difference = ProcedureMismatch(record, procedure, name);
  if (difference) return model::ShownText(*difference);
  return std::nullopt;
}

std::optional<std::string> CheckChain(std::span<const std::string> records) {
  for (std::size_t i = 1; i < records.size(); ++i)
    if (auto difference = LinkDifference(records[i - 1], records[i], i + 1)) return difference;
  return std::nullopt;
}

}  // namespace record
