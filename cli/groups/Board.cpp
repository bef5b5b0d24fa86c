/*
 * Turns the texts of the board options into checked values and tests voltages against the chosen
 * range. Each reader writes its field only after its test has passed and otherwise throws a
 * Failure, so a refused text leaves the field as it was. The range index from ReadRange is what
 * RangeName, CheckInRange and CheckUsable expect, and RangeName does not test it. The two voltage
 * checks calculate from the range's scale alone and need no board.
 */
#include "cli/groups/Board.h"

#include <charconv>

#include "model/Calibration.h"
#include "model/Metrology.h"

namespace cli {

// The reader keeps a reference to device, so the variable must outlive the returned option.
options::Option DeviceOption(std::optional<std::uint32_t>& device) {
  return {
      .name = "device",
      .value = "N",
      .help = QStringLiteral("Board index 0-%1 (default: the board that answers without an index).").arg(MaxBoardIndex),
      .read = [&device](const options::Given& given) {
        const QByteArray bytes = given.value().toLatin1();
        std::uint32_t index = 0;
        const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), index);
        // std::from_chars takes no leading space or sign for an unsigned number and may stop
        // early, hence the test of end: "5" gives 5, while "5x", "+5", "32" and a number too large
        // for 32 bits are refused.
        if (bytes.isEmpty() || error != std::errc() || end != bytes.data() + bytes.size() || index > MaxBoardIndex)
          throw Failure(Problem::BadDevice, {given.value()});
        device = index;
      }};
}

namespace {

// What the completion offers for --range: the indices, as a name holds spaces.
QStringList RangeIndices() {
  QStringList indices;
  for (int i = 0; i < model::RangeCount; ++i) indices << QString::number(i);
  return indices;
}

}  // namespace

options::Options BoardRows(BoardOptions& board) {
  return {
      {.name = "range",
       .value = "R",
       .help = QStringLiteral("Input range: 0-7 or its name, e.g. \"+-10 Volts\"."),
       .required = true,
       .choices = RangeIndices(),
       .read =
           [&board](const options::Given& given) {
             const auto range = ReadRange(given.value());
             if (!range) throw Failure(Problem::BadRange, {given.value()});
             board.range = *range;
           }},
      {.name = "differential",
       .help = QStringLiteral("Measures channel 0 differentially (default single-ended)."),
       .read = options::Switch(board.differential)},
      {.name = "samples",
       .value = "N",
       .help = QStringLiteral("Scans averaged for each reading, 1-%1 (default 1).").arg(MaxSamples),
       .read = options::Count(board.samples, 1, MaxSamples)},
  };
}

QString RangeName(int range) { return QString::fromUtf8(model::RangeTexts[static_cast<std::size_t>(range)]); }

// A text that reads as a number is settled as an index and never compared with the names: "7"
// gives 7, "8" and "-1" give nullopt. One too large for an int does not count as a number, matches
// no name and ends as nullopt too.
std::optional<int> ReadRange(const QString& text) {
  const QString wanted = text.simplified();
  bool isNumber = false;
  const int index = wanted.toInt(&isNumber, 10);
  if (isNumber) {
    if (index >= 0 && index < model::RangeCount) return index;
    return std::nullopt;
  }
  for (int i = 0; i < model::RangeCount; ++i) {
    const QString name = RangeName(i);
    QString ascii = name;
    // U+00B1 is the plus-minus sign; the replacement lets a name be typed on a plain keyboard.
    ascii.replace(QChar(0x00B1), QStringLiteral("+-"));
    if (wanted.compare(name, Qt::CaseInsensitive) == 0 || wanted.compare(ascii, Qt::CaseInsensitive) == 0) return i;
  }
  return std::nullopt;
}

// The limits are the voltages of count 0 and of MaxCount on a fresh CalState holding the range's
// scale. Both ends are accepted here; CheckUsable is the test that concerns the ends.
void CheckInRange(const Volts& point, int range) {
  model::CalState state;
  model::SetRangeScale(state, range);
  const double low = model::CountsToVolts(state, 0);
  const double high = model::CountsToVolts(state, model::MaxCount);
  if (point.value < low || point.value > high)
    throw Failure(Problem::PointOutsideRange,
                  {point.option, point.text, RangeName(range), VoltsText(low), VoltsText(high)});
}

void CheckUsable(const Volts& point, int range) {
  model::CalState state;
  model::SetRangeScale(state, range);
  if (model::CheckVoltsUsable(state, point.value)) return;
  // The interval is worked out only for the message; CheckVoltsUsable has already decided.
  const model::VoltageInterval usable = model::UsableCheckVolts(state);
  throw Failure(Problem::CheckPointAtScaleEnd,
                {point.option, point.text, RangeName(range), VoltsText(usable.Low), VoltsText(usable.High)});
}

}  // namespace cli
