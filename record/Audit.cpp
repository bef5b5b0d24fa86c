#include "record/Audit.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <vector>

#include "files/SmallFiles.h"
#include "model/CalFile.h"
#include "model/Calibration.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/Metrology.h"
#include "model/NumberText.h"
#include "model/TableAudit.h"
#include "record/Keys.h"
#include "record/Reader.h"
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
  return Whole(text, 11, 2) < 24 && Whole(text, 14, 2) < 60 && Whole(text, 17, 2) < 60;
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

// A check point's figures as the model computes them from its own numbers.
std::optional<std::string> PointDifference(const Conditions& c, const model::CalState& range,
                                           const model::CheckPoint& p, const std::string& path) {
  const double ideal = model::IdealCounts(range, p.AppliedVolts);
  // Records of releases before the exact ideal count hold it through the
  // rounded counts per volt; both are figures the program wrote.
  if (p.IdealCounts != ideal && p.IdealCounts != model::RoundedRateIdealCounts(range, p.AppliedVolts))
    return path + "." + key::IdealCounts + ": " + Number(p.IdealCounts) + ", but " + Number(p.AppliedVolts) +
           " V reads " + Number(ideal) + " on an ideal board";
  // One sample gives no scatter: what rests on it is null, and only then.
  const bool evaluated = p.Samples > 1;
  const std::pair<const char*, const std::optional<double>*> spread[] = {
      {key::SigmaCounts, &p.SigmaCounts},       {key::UaCounts, &p.UaCounts},           {key::UcCounts, &p.UcCounts},
      {key::ExpandedCounts, &p.ExpandedCounts}, {key::ExpandedVolts, &p.ExpandedVolts}, {key::Tur, &p.Tur}};
  for (const auto& [name, value] : spread)
    if (value->has_value() != evaluated)
      return path + "." + name + ": " + Number(*value) + " with " + std::to_string(p.Samples) + " sample" +
             (p.Samples == 1 ? "" : "s");
  try {
    const std::optional<double> tur = model::TestUncertaintyRatio(c.toleranceCounts, p.ExpandedCounts);
    if (tur != p.Tur)
      return path + "." + key::Tur + ": " + Number(p.Tur) + ", but the tolerance and U give " + Number(tur);
    const model::Verdict verdict = model::Decide(c.rule, p.ErrorCounts, c.toleranceCounts, p.ExpandedCounts, p.Clipped);
    if (verdict != p.Verdict)
      return path + "." + key::Verdict + ": " + Word(model::VerdictText(p.Verdict)) + ", but the " +
             Word(model::DecisionRuleText(c.rule)) + " rule gives " + Word(model::VerdictText(verdict));
  } catch (const model::Error& e) {
    return path + ": cannot be judged: " + e.what();
  }
  return std::nullopt;
}

std::optional<std::string> SeriesDifference(const Record& r, SeriesKind kind, const Series& series) {
  model::CalState range;
  model::SetRangeScale(range, r.range);
  const std::string prefix = SeriesPath(kind);
  std::vector<model::Verdict> verdicts;
  for (std::size_t i = 0; i < series.points.size(); ++i) {
    const std::string path = prefix + key::Points + "[" + std::to_string(i) + "]";
    if (auto difference = PointDifference(*r.conditions, range, series.points[i].point, path)) return difference;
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

std::optional<std::string> TableDifference(const Record& r) {
  if (r.IsCalibration() && r.hardwareTable != r.table.has_value())
    return std::string(key::Table) + (r.hardwareTable
                                          ? ": the board has a hardware table, but the record names no table file"
                                          : ": the board has no hardware table, but the record names a table file");
  if (!r.table) return std::nullopt;
  const std::string where = std::string(key::Table) + " " + r.table->path;
  const files::FileContents file = files::ReadSmallFile(r.table->path, model::CalFileSize);
  switch (file.outcome) {
    case files::FileContents::Outcome::Read:
      break;
    case files::FileContents::Outcome::Missing:
      return where + ": no such file";
    case files::FileContents::Outcome::TooLarge:
      return where + ": holds more than " + std::to_string(model::CalFileSize) + " bytes";
    case files::FileContents::Outcome::Failed:
      return where + ": " + file.error;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                                            file.bytes.size());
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

}  // namespace

std::optional<std::string> FirstDifference(std::string_view recordText) {
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(recordText);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    return std::string("not JSON: ") + e.what();
  }
  Record r;
  try {
    r = ReadRecord(json);
  } catch (const RecordError& e) {
    return std::string(e.what());
  }
  const Conditions& c = *r.conditions;
  if (c.coverageFactor != model::CoverageFactor)
    return std::string(key::CoverageFactor) + ": " + Number(c.coverageFactor) + ", not " +
           Number(model::CoverageFactor);
  if (!IsLocalTime(r.time))
    return std::string(key::Time) + ": " + Quoted(r.time) + " is not a local time with its offset from UTC";
  if (c.due && !IsDate(*c.due)) return std::string(key::Due) + ": " + Quoted(*c.due) + " is not a date (YYYY-MM-DD)";
  for (const auto& [kind, series] : SeriesOf(r))
    if (auto difference = SeriesDifference(r, kind, *series)) return difference;
  if (auto difference = TableDifference(r)) return difference;
  return CorrectionDifference(r);
}

}  // namespace record
