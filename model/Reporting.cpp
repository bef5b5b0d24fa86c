#include "model/Reporting.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <system_error>

#include "model/Error.h"
#include "model/NumberText.h"

namespace model {
namespace {

// A double's exact decimal digits need at most 767 significant places.
constexpr int ExactSignificantDigits = 800;

// |value| = Digits[0].Digits[1..] x 10^Exponent, every digit exact; value
// must be finite and not zero.
struct Scientific {
  std::string Digits;
  int Exponent = 0;
};

Scientific Exact(double value) {
  std::string text(ExactSignificantDigits + 16, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                                    std::chars_format::scientific, ExactSignificantDigits);
  if (result.ec != std::errc()) throw Error(InvalidOperationText);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  const std::size_t e = text.find('e');
  Scientific out;
  out.Digits = text.substr(0, 1) + text.substr(2, e - 2);
  out.Exponent = std::stoi(text.substr(e + 1));
  return out;
}

// The whole number round(|value| / 10^q), half away from zero, as digits
// without leading zeros ("0" for none).
std::string WholeUnits(double value, int q) {
  if (value == 0) return "0";
  const Scientific exact = Exact(value);
  // Digits[0 .. kept) are the units of 10^q and above; Digits[kept] decides.
  const long long kept = static_cast<long long>(exact.Exponent) - q + 1;
  if (kept < 0) return "0";
  std::string units = exact.Digits.substr(0, static_cast<std::size_t>(kept));
  // Places beyond the exact digits are zeros.
  units.append(static_cast<std::size_t>(kept) - units.size(), '0');
  const bool up = static_cast<std::size_t>(kept) < exact.Digits.size() && exact.Digits[kept] >= '5';
  if (units.empty()) units = "0";
  if (up) {
    std::size_t i = units.size();
    while (i > 0 && units[i - 1] == '9') units[--i] = '0';
    if (i == 0) {
      units.insert(units.begin(), '1');
    } else {
      ++units[i - 1];
    }
  }
  const std::size_t first = units.find_first_not_of('0');
  return first == std::string::npos ? "0" : units.substr(first);
}

// units x 10^q as fixed text and as the nearest double.
RoundedFigure Figure(bool negative, const std::string& units, int q, char decimalSeparator) {
  RoundedFigure figure;
  figure.LastDigitExponent = q;
  const bool zero = units == "0";
  std::string text = negative && !zero ? "-" : "";
  if (q >= 0) {
    text += units;
    if (!zero) text.append(static_cast<std::size_t>(q), '0');
  } else {
    const auto decimals = static_cast<std::size_t>(-static_cast<long long>(q));
    std::string padded = units;
    if (padded.size() <= decimals) padded.insert(0, decimals + 1 - padded.size(), '0');
    text.append(padded, 0, padded.size() - decimals);
    text += decimalSeparator;
    text.append(padded, padded.size() - decimals);
  }
  figure.Text = std::move(text);
  const std::string scientific = (negative ? "-" : "") + units + "e" + std::to_string(q);
  double value = 0;
  const auto result = std::from_chars(scientific.data(), scientific.data() + scientific.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the double range, or a subnormal some libraries refuse: the
    // extended range holds both, and says which.
    const std::optional<long double> wide = ReadNumber(scientific, '.');
    if (!wide || std::fabs(*wide) > std::numeric_limits<double>::max()) throw Error(OverflowText);
    value = static_cast<double>(*wide);
  } else if (result.ec != std::errc()) {
    throw Error(InvalidOperationText);
  }
  figure.Value = value;
  return figure;
}

}  // namespace

RoundedFigure RoundExpandedUncertainty(double expanded, char decimalSeparator, int significantDigits) {
  if (!std::isfinite(expanded) || !(expanded > 0))
    throw Error("An expanded uncertainty to report must be a finite number above 0");
  if (significantDigits != 1 && significantDigits != 2)
    throw Error("An expanded uncertainty is reported with 1 or 2 significant digits");
  int q = Exact(expanded).Exponent - (significantDigits - 1);
  std::string units = WholeUnits(expanded, q);
  // 9.96 to two digits is 10: one digit more, so the last one moves up a decade.
  if (static_cast<int>(units.size()) > significantDigits) {
    ++q;
    units = WholeUnits(expanded, q);
  }
  RoundedFigure rounded = Figure(false, units, q, decimalSeparator);
  // More than 5 % lower: one unit of the last digit up. The rounded value is
  // the double nearest the decimal, so only a U within about 1e-16 of it of
  // the bound could be misjudged.
  const long double lowered = static_cast<long double>(expanded) - static_cast<long double>(rounded.Value);
  if (lowered <= static_cast<long double>(UncertaintyMaxLowering) * expanded) return rounded;
  std::string up = units;
  std::size_t i = up.size();
  while (i > 0 && up[i - 1] == '9') up[--i] = '0';
  if (i == 0) {
    // 9 up is 10 (99 up 100): as many digits, the last a decade higher.
    return Figure(false, "1" + std::string(up.size() - 1, '0'), q + 1, decimalSeparator);
  }
  ++up[i - 1];
  return Figure(false, up, q, decimalSeparator);
}

RoundedFigure RoundToLastDigit(double value, int lastDigitExponent, char decimalSeparator) {
  if (!std::isfinite(value)) throw Error(InvalidOperationText);
  return Figure(std::signbit(value), WholeUnits(value, lastDigitExponent), lastDigitExponent, decimalSeparator);
}

}  // namespace model
