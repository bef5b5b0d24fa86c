#pragma once

// The model's number texts as Qt strings, for the Qt front ends and
// libraries (the companion, the certificate): one definition each, so that
// every page and terminal line rounds and spells a number the same way.

#include <QString>
#include <string_view>

#include "model/NumberText.h"

namespace model::qt {

// Fixed decimals, rounded half away from zero, C-locale (model::FormatFixed).
inline QString Fixed(double value, int decimals) {
  return QString::fromStdString(model::FormatFixed(value, decimals, '.'));
}

// The shortest text that reads back to the same double (model::ShortestText).
inline QString Shortest(double value) { return QString::fromStdString(model::ShortestText(value)); }

// One of the model's fixed words (model::VerdictText, DecisionRuleText: all
// ASCII).
inline QString Word(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace model::qt
