#include "tools/orvex-bench/BenchSource.h"

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "device/sim/SourceFile.h"
#include "model/Model.h"

namespace orvexbench {

int ToMillivolts(double volts) {
  if (std::isnan(volts)) return 0;
  const double clamped = std::clamp(volts, MinVolts, MaxVolts);
  return static_cast<int>(std::lround(clamped * MillivoltsPerVolt));
}

double FromMillivolts(int millivolts) { return static_cast<double>(millivolts) / MillivoltsPerVolt; }

std::string SourceText(double volts) {
  double rounded = std::round(volts * MillivoltsPerVolt) / MillivoltsPerVolt;
  if (rounded == 0) rounded = 0;  // no "-0"
  return orvexsim::FormatVolts(rounded) + "\n";
}

SourceState InterpretSourceText(std::string_view text) {
  SourceState state;
  const std::optional<double> volts = orvexsim::ParseVolts(text);
  if (!volts) {
    state.kind = SourceState::Kind::Invalid;
    return state;
  }
  state.volts = *volts;
  state.kind = *volts >= MinVolts && *volts <= MaxVolts ? SourceState::Kind::Volts : SourceState::Kind::OutOfRange;
  return state;
}

SourceState ReadSourceFile(const std::filesystem::path& path) {
  SourceState state;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return state;
  if (error) {
    state.kind = SourceState::Kind::Unreadable;
    state.detail = error.message();
    return state;
  }
  // A FIFO or a device would block the window or never end.
  if (status.type() != std::filesystem::file_type::regular) {
    state.kind = SourceState::Kind::Unreadable;
    state.detail = "not a regular file";
    return state;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    state.kind = SourceState::Kind::Unreadable;
    state.detail = "cannot open it";
    return state;
  }
  // One byte more than the board accepts tells a too-long file apart.
  std::string bytes(orvexsim::MaxSourceBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad()) {
    state.kind = SourceState::Kind::Unreadable;
    state.detail = "cannot read it";
    return state;
  }
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > orvexsim::MaxSourceBytes) {
    state.kind = SourceState::Kind::Invalid;
    return state;
  }
  return InterpretSourceText(bytes);
}

std::optional<std::string> WriteSourceFile(const std::filesystem::path& path, double volts) {
  // QSaveFile writes a temporary file beside the target and renames it over
  // the target on commit; it never falls back to writing in place.
  QSaveFile file(QString::fromStdString(path.string()));
  const std::string text = SourceText(volts);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit()) {
    return file.errorString().toStdString();
  }
  return std::nullopt;
}

std::vector<Guide> Guides() {
  std::vector<Guide> guides;
  guides.reserve(std::size_t{2} * RangeCount);
  for (int index = 0; index < RangeCount; ++index) {
    model::CalState state;
    const std::optional<model::RangeGuides> range = model::SelectRange(state, index);
    if (!range) continue;
    guides.push_back(Guide{index, false, range->OffsetVolts});
    guides.push_back(Guide{index, true, range->GainVolts});
  }
  return guides;
}

std::string GuideLabel(const Guide& guide, char decimalSeparator) {
  const char* range = guide.rangeIndex >= 0 && guide.rangeIndex < RangeCount ? RangeTexts[guide.rangeIndex] : "";
  return std::string(range) + ": " + model::FormatFixed(guide.volts, VoltDecimals, decimalSeparator) + " V";
}

}  // namespace orvexbench
