#pragma once

// The whole calibration model: number text, the calibration state and its
// calculations, and the table file.

#include "model/CalFile.h"       // IWYU pragma: export
#include "model/Calibration.h"   // IWYU pragma: export
#include "model/Error.h"         // IWYU pragma: export
#include "model/FunctionRead.h"  // IWYU pragma: export
#include "model/HexFloat.h"      // IWYU pragma: export
#include "model/Metrology.h"     // IWYU pragma: export
#include "model/NumberText.h"    // IWYU pragma: export
#include "model/PointCheck.h"    // IWYU pragma: export
#include "model/Reporting.h"     // IWYU pragma: export
#include "model/Sampling.h"      // IWYU pragma: export
#include "model/TableAudit.h"    // IWYU pragma: export
#include "model/TwoPoint.h"      // IWYU pragma: export
