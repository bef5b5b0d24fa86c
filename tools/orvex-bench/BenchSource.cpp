/*
 * Converts voltages to and from the text of the source file, reads and replaces that file, and
 * works out the paths to watch and the guide voltages. SourceText and InterpretSourceText are the
 * two directions of one text form, and WriteSourceFile and ReadSourceFile put file access around
 * them. Nothing is kept between calls: what lasts is the file itself.
 */
#include "tools/orvex-bench/BenchSource.h"

#include <algorithm>
#include <cmath>

#include "device/sim/SourceFile.h"
#include "files/Links.h"
#include "files/SafeFile.h"
#include "files/SmallFiles.h"
#include "model/Calibration.h"
#include "model/Model.h"

namespace orvexbench {

KnobFit FitOnKnob(double volts) {
  // Must come first: NaN fails both range comparisons and would end up as FinerThanStep, and an
  // infinity as AboveMost or BelowLeast.
  if (!std::isfinite(volts)) return KnobFit::NotFinite;
  if (volts > MaxVolts) return KnobFit::AboveMost;
  if (volts < MinVolts) return KnobFit::BelowLeast;
  // Both sides are the double nearest to the same decimal when volts is a
  // whole number of millivolts, however it was written.
  if (FromMillivolts(ToMillivolts(volts)) != volts) return KnobFit::FinerThanStep;
  return KnobFit::Fits;
}

int ToMillivolts(double volts) {
  if (std::isnan(volts)) return 0;
  // Clamping before rounding keeps the result within -10500..10500, so the cast to int cannot
  // overflow: 12.0 gives 10500.
  const double clamped = std::clamp(volts, MinVolts, MaxVolts);
  return static_cast<int>(std::lround(clamped * MillivoltsPerVolt));
}

double FromMillivolts(int millivolts) { return static_cast<double>(millivolts) / MillivoltsPerVolt; }

std::string SourceText(double volts) {
  double rounded = std::round(volts * MillivoltsPerVolt) / MillivoltsPerVolt;
  // -0.0004 V scales to -0.4 and rounds to negative zero, which compares equal to 0 and is
  // replaced by positive zero.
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
  // As the board reads it: never more than it would, never a FIFO or device.
  const files::FileContents file = files::ReadSmallFile(path.string(), orvexsim::MaxSourceBytes);
  switch (file.outcome) {
    case files::FileContents::Outcome::Missing:
      return state;
    case files::FileContents::Outcome::Read:
      return InterpretSourceText(file.bytes);
    case files::FileContents::Outcome::TooLarge:
      // Oversized content counts as bad text, not as a failed read, and is never parsed.
      state.kind = SourceState::Kind::Invalid;
      return state;
    case files::FileContents::Outcome::Failed:
      break;
  }
  state.kind = SourceState::Kind::Unreadable;
  state.detail = file.error;
  return state;
}

std::optional<std::string> WriteSourceFile(const std::filesystem::path& path, double volts) {
  try {
    files::Replace(path.string(), files::Bytes(SourceText(volts)));
  } catch (const files::Error& e) {
    // Only files::Error becomes a returned message; other exceptions pass through to the caller.
    return std::string(e.what()) + ": " + e.detail();
  }
  return std::nullopt;
}

namespace {

// Without "." or "..", and without a trailing separator: one folder, one
// spelling.
std::filesystem::path Normal(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // "a/b/" has an empty file name, so its parent is "a/b". A bare root has no relative part and
  // stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Climbs until a folder exists: with only /a present, /a/b/c gives /a. The climb also ends when no
// relative part is left.
std::filesystem::path NearestFolder(std::filesystem::path folder) {
  std::error_code error;
  folder = Normal(folder);
  while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

}  // namespace

std::vector<std::filesystem::path> PathsToWatch(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path file = Normal(std::filesystem::absolute(path, error));
  if (error) file = path;
  std::vector<std::filesystem::path> paths;
  // exists() follows links, so a dangling link is not listed itself, but its folder still is.
  if (std::filesystem::exists(file, error)) paths.push_back(file);
  paths.push_back(NearestFolder(file.parent_path()));
  const files::ResolvedPath target = files::FollowLinks(file.string());
  if (!target.error && target.path != file.string()) {
    const std::filesystem::path folder = NearestFolder(std::filesystem::path(target.path).parent_path());
    // A link to a file in its own folder would otherwise list that folder twice.
    if (std::find(paths.begin(), paths.end(), folder) == paths.end()) paths.push_back(folder);
  }
  return paths;
}

std::vector<Guide> Guides() {
  std::vector<Guide> guides;
  guides.reserve(std::size_t{2} * model::RangeCount);
  for (int index = 0; index < model::RangeCount; ++index) {
    model::CalState state;
    const std::optional<model::RangeGuides> range = model::SelectRange(state, index);
    // A skipped range leaves no gap, so use rangeIndex, not the position in the list, to identify
    // a guide.
    if (!range) continue;
    guides.push_back(Guide{index, false, range->OffsetVolts});
    guides.push_back(Guide{index, true, range->GainVolts});
  }
  return guides;
}

std::string GuideLabel(const Guide& guide, char decimalSeparator) {
  // An index outside the table gives an empty name instead of a read past its end.
  const char* range = guide.rangeIndex >= 0 && guide.rangeIndex < model::RangeCount
                          ? model::RangeTexts[static_cast<std::size_t>(guide.rangeIndex)]
                          : "";
  return std::string(range) + ": " + model::FormatFixed(guide.volts, VoltDecimals, decimalSeparator) + " V";
}

}  // namespace orvexbench
