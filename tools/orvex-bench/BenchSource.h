// The non-window part of the bench source: the knob's limits, the text of the
// simulated board's source file, and the guide voltages of the eight ranges.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvexbench {

// The knob turns over -10.5..+10.5 V in millivolt steps.
inline constexpr double MinVolts = -10.5;
inline constexpr double MaxVolts = 10.5;
inline constexpr int VoltDecimals = 3;
inline constexpr int MillivoltsPerVolt = 1000;
inline constexpr int MinMillivolts = -10500;
inline constexpr int MaxMillivolts = 10500;

// Whether the knob can set a typed voltage, and if not, why.
enum class KnobFit {
  Fits,
  AboveMost,      // more than MaxVolts
  BelowLeast,     // less than MinVolts
  FinerThanStep,  // not a whole number of millivolts
  NotFinite,
};
KnobFit FitOnKnob(double volts);

// Nearest whole millivolt (half away from zero).
int ToMillivolts(double volts);
double FromMillivolts(int millivolts);

// The file's text for a voltage: rounded to the millivolt, C-locale whatever
// the process locale, no "-0", one line.
std::string SourceText(double volts);

// What the source file holds, as the bench shows it.
struct SourceState {
  enum class Kind {
    Missing,     // no file: the board sees 0 V
    Volts,       // a voltage within the knob's range
    OutOfRange,  // a voltage the knob cannot show
    Invalid,     // not one finite C-locale number: the board's scans fail
    Unreadable,  // not a readable regular file
  };
  Kind kind = Kind::Missing;
  double volts = 0;    // for Volts and OutOfRange
  std::string detail;  // for Unreadable: what went wrong

  bool operator==(const SourceState&) const = default;
};

// Interprets the bytes of the source file.
SourceState InterpretSourceText(std::string_view text);
// Reads the source file at path without blocking on anything but a regular
// file and without reading more than the board would.
SourceState ReadSourceFile(const std::filesystem::path& path);

// Replaces the source file with the text of volts in one rename, so the
// board never reads half a number; a link gets its target replaced, and
// anything but a regular (or missing) file is refused. Returns what went
// wrong, if anything.
std::optional<std::string> WriteSourceFile(const std::filesystem::path& path, double volts);

// What to watch so that every change of the source file is seen: the file
// (when it exists), the folder it is in or will be in (the nearest one that
// exists: a replace renames into it, a new file appears in it) and, for a
// link, the folder of the file it ends at.
std::vector<std::filesystem::path> PathsToWatch(const std::filesystem::path& path);

// One guide button: the offset or the gain guide of a range.
struct Guide {
  int rangeIndex = 0;
  bool gain = false;
  double volts = 0;
};

// The sixteen guides, range 0 to 7, each range's offset guide before its gain
// guide, computed by the calibration model.
std::vector<Guide> Guides();

// "±10 Volts: -9.500 V", with the user's decimal separator.
std::string GuideLabel(const Guide& guide, char decimalSeparator);

}  // namespace orvexbench
