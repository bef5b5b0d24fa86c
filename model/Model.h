#pragma once

// The whole calibration model: number text, the calibration state and its
// calculations, and the table file.

#include "CalFile.h"      // IWYU pragma: export
#include "Calibration.h"  // IWYU pragma: export
#include "Error.h"        // IWYU pragma: export
#include "NumberText.h"   // IWYU pragma: export
