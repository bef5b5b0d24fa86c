#include "record/Record.h"

#include "model/Calibration.h"
#include "model/HexFloat.h"
#include "record/Keys.h"

namespace record {
namespace {

model::CalState RangeState(int range) {
  model::CalState state;
  if (!model::SetRangeScale(state, range))
    throw RecordError(std::string(key::Range) + "." + key::Index + ": not 0 to 7");
  return state;
}

}  // namespace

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

std::vector<KindSeries> SeriesOf(const Record& record) {
  std::vector<KindSeries> shown;
  if (record.asFound) shown.push_back({SeriesKind::AsFound, &*record.asFound});
  if (record.asLeft) shown.push_back({SeriesKind::AsLeft, &*record.asLeft});
  if (record.checks) shown.push_back({SeriesKind::Verification, &*record.checks});
  return shown;
}

}  // namespace record
