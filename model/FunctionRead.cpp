/*
 * Takes a correction text apart from the outside in: outer blanks go first, then the fixed prefix,
 * then the text is split at the middle literal and ReadNumber gets the two pieces. The figures are
 * narrowed to double before the usability tests, so the limits apply to the values a caller
 * receives.
 */
#include "model/FunctionRead.h"

#include "model/Calibration.h"
#include "model/NumberText.h"
#include "model/detail/Extended.h"

namespace model {

namespace {

constexpr std::string_view Prefix = "CalCounts = ";
constexpr std::string_view Middle = " * RawCounts - ";

std::string_view Trim(std::string_view text) {
  constexpr std::string_view Blank = " \r\n";
  const auto first = text.find_first_not_of(Blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blank) - first + 1);
}

}  // namespace

std::optional<Correction> ReadFunctionText(std::string_view text, char decimalSeparator) {
  text = Trim(text);
  if (!text.starts_with(Prefix)) return std::nullopt;
  text.remove_prefix(Prefix.size());
  // The split is at the first match, so a repeated middle literal stays in the offset piece for
  // ReadNumber to judge.
  const auto middle = text.find(Middle);
  if (middle == std::string_view::npos) return std::nullopt;
  const std::string_view gainText = text.substr(0, middle);
  const std::string_view offsetText = text.substr(middle + Middle.size());
  // The number reader takes spaces around a number; the text has none there.
  if (Trim(gainText) != gainText || Trim(offsetText) != offsetText) return std::nullopt;
  const auto gain = ReadNumber(gainText, decimalSeparator);
  const auto negatedOffset = ReadNumber(offsetText, decimalSeparator);
  if (!gain || !negatedOffset) return std::nullopt;
  try {
    // The text carries the offset negated: "CalCounts = 1.5 * RawCounts - 20" gives Gain 1.5 and
    // Offset -20.
    const Correction correction{ToDouble(*gain), ToDouble(-*negatedOffset)};
    if (!GainUsable(correction.Gain) || !OffsetUsable(correction.Offset)) return std::nullopt;
    return correction;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace model
