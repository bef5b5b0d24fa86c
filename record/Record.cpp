/*
 * Derives what follows from a record: the voltages of its range, what a correction leaves at a
 * point, the series to show and the conditions its points were judged by. It also builds parts
 * that a record stores, such as the sums of its counts, and turns file names into escaped text and
 * back. The record's volt methods ask RangeState, which sets up the model's state afresh on each
 * call, so a changed range takes effect at once and a bad one throws.
 */
#include "record/Record.h"

#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "model/ShownText.h"
#include "record/Keys.h"

namespace record {
namespace {

std::string HexByte(unsigned char byte) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return std::string("\\x") + Digits[byte >> 4] + Digits[byte & 0xF];
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

model::CalState RangeState(int range) {
  model::CalState state;
  if (!model::SetRangeScale(state, range))
    throw RecordError(std::string(key::Range) + "." + key::Index + ": not 0 to 7");
  return state;
}

}  // namespace

Readings ReadingsOf(const std::vector<std::uint16_t>& counts) {
  Readings r;
  r.count = counts.size();
  for (const std::uint16_t c : counts) {
    r.sum += c;
    // Widened before multiplying: 16-bit operands promote to int, and 65535 x 65535 = 4294836225
    // does not fit a 32-bit one.
    r.sumOfSquares += static_cast<std::uint64_t>(c) * c;
  }
  // Beyond the limit counts stays empty while count does not, which is how Kept() tells the two
  // forms apart.
  if (counts.size() <= ReadingsKept) r.counts = counts;
  return r;
}

bool IsUtf8(std::string_view bytes) { return model::IsUtf8(bytes); }

std::string EscapedPath(std::string_view bytes) {
  std::string escaped;
  for (std::size_t i = 0; i < bytes.size();) {
    // A backslash is escaped although it is valid UTF-8, so that each one in the result starts an
    // escape: a\b becomes a\x5Cb.
    const std::size_t n = bytes[i] == '\\' ? 0 : model::Utf8SequenceLength(bytes, i);
    if (n == 0) {
      escaped += HexByte(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      escaped.append(bytes.substr(i, n));
      i += n;
    }
  }
  return escaped;
}

std::optional<std::string> UnescapedPath(std::string_view escaped) {
  std::string bytes;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      bytes += escaped[i];
      continue;
    }
    // Three characters must follow the backslash before they are read: in \x5, of size 3, 0 + 3 >=
    // 3 refuses it.
    if (i + 3 >= escaped.size()) return std::nullopt;
    const int high = HexDigitValue(escaped[i + 2]);
    const int low = HexDigitValue(escaped[i + 3]);
    if (escaped[i + 1] != 'x' || high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    // Skips x and the first digit; the loop's own step then passes the second.
    i += 3;
  }
  return bytes;
}

Correction CorrectionOf(double gain, double offset, std::string functionText) {
  return {gain, offset, model::HexFloatText(gain), model::HexFloatText(offset), std::move(functionText)};
}

bool Record::IsCalibration() const { return command == key::CommandCalibrate; }

double Record::VoltsPerCount() const { return RangeState(range).VoltsPerCount; }

double Record::LowVolts() const { return RangeState(range).Bipolar ? -model::RangeSpanVolts(range) / 2.0 : 0.0; }

double Record::HighVolts() const {
  const double span = model::RangeSpanVolts(range);
  return RangeState(range).Bipolar ? span / 2 : span;
}

std::optional<double> LeftCounts(const Record& record, const Reading& point) {
  if (!record.correction || !point.appliedVolts || point.raw.Count == 0) return std::nullopt;
  model::CalState state;
  model::SetRangeScale(state, record.range);
  return record.correction->gain * point.raw.Mean + record.correction->offset -
         model::IdealCounts(state, *point.appliedVolts);
}

// The pointers lead into record, which must outlive the list.
std::vector<KindSeries> SeriesOf(const Record& record) {
  std::vector<KindSeries> shown;
  if (record.asFound) shown.push_back({SeriesKind::AsFound, &*record.asFound});
  if (record.asLeft) shown.push_back({SeriesKind::AsLeft, &*record.asLeft});
  if (record.checks) shown.push_back({SeriesKind::Verification, &*record.checks});
  return shown;
}

model::CheckConditions JudgedBy(int schema, const Conditions& conditions) {
  model::CheckConditions judged;
  judged.Rule = conditions.rule;
  judged.ToleranceCounts = conditions.toleranceCounts;
  judged.Reference = {conditions.referenceUncertaintyVolts.value_or(0), conditions.referencePpm.value_or(0)};
  judged.Coverage = schema >= 3 ? model::Coverage::Student : model::Coverage::FixedTwo;
  // Schema 4 decides its limits exactly and knows no pass that U cannot
  // support; earlier records were judged in floating point.
  judged.Judging = schema >= 4 ? model::Judging::Exact : model::Judging::Floating;
  if (const auto& budget = conditions.budget) {
    judged.Cmc = budget->cmc;
    judged.Repeatability = budget->repeatability;
    for (const Contribution& c : budget->contributions) judged.Contributions.push_back(c.value);
    judged.TemperatureC = conditions.temperatureC;
  }
  return judged;
}

model::CheckConditions JudgedBy(int schema, const Conditions& conditions, const RangeSeries& range) {
  // The range's budget replaces the record's even when absent, so a range without one is not
  // judged by another's.
  Conditions ofRange = conditions;
  ofRange.budget = range.budget;
  model::CheckConditions judged = JudgedBy(schema, ofRange);
  judged.Accuracy = range.accuracy;
  return judged;
}

}  // namespace record
