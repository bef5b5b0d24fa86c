// The rows of the Confirm page's table: which rows a paint covers and what
// each one reads.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <utility>

#include "model/Model.h"

namespace ui {

// One table row's height in pixels: the table is 65,536 of them.
inline constexpr int RowHeight = 16;

// First and last table row inside a paint rectangle (empty when last < first).
std::pair<int, int> CalPaintRows(const QRect& clip, const QRect& client);

// One row of the table: raw count and calibrated count, four hex digits each.
QString CalRowText(const model::CalState& cal, std::uint16_t raw);

}  // namespace ui
