#pragma once

// The procedure file: a laboratory's documented procedure for a board model
// (share/procedure.schema.json): which range and input mode it adjusts on,
// and for every range and mode it checks, the test points, the samples, the
// settling time and the tolerance from the maker's accuracy specification.
// One struct, its reader (every key checked) and its checks. Standard C++20;
// texts are UTF-8.
//
//   {"schema": 1, "id": "SYSCAL-VR3040-DC", "revision": "1",
//    "title": "DC voltage input, all ranges, both input modes",
//    "accuracy_reference": "VR-3040 data sheet, DC accuracy, 1 year",
//    "product_ids": ["0x8040"],
//    "adjust": {"range": 1, "differential": false, "offset_point": -9.5,
//               "gain_point": 9.5, "fit": "two-point", "samples": 32},
//    "checks": [{"range": 1, "differential": false,
//                "points_percent": [-95, -50, 0, 50, 95], "samples": 32,
//                "settle_seconds": 0.5,
//                "accuracy": {"ppm_of_reading": 300, "ppm_of_range": 150,
//                             "counts": 2}}],
//    "decision": "guarded"}

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Metrology.h"

namespace lab {

// The procedure file's own schema number.
inline constexpr int ProcedureSchema = 1;

// The largest procedure file read, and the bounds of its lists: every range
// and mode once (8 x 2), points per check, product ids.
inline constexpr std::size_t MaxProcedureBytes = 1u << 20;
inline constexpr std::size_t MaxChecks = 16;
inline constexpr std::size_t MaxPointsPerCheck = 100;
inline constexpr std::size_t MaxProductIds = 16;

// A file that cannot be used: what() is one line naming the file and the
// key, e.g. "procedure file p.json: checks[2].points_percent[0]: -100 % of
// +-10 Volts is -10 V, which no check can read (it clips)".
class ProcedureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The adjustment: once, on one range and mode.
struct Adjustment {
  int range = 0;
  bool differential = false;
  double offsetPoint = 0;  // volts
  double gainPoint = 0;
  std::string fit;  // "two-point" or "offset-first", the names --fit takes
  std::size_t samples = 0;
};

// The check of one range and mode, as found and as left.
struct RangeCheck {
  int range = 0;
  bool differential = false;
  // The test points in volts, in the file's order: points_volts as given,
  // or points_percent of the range's full scale (model::FullScaleVolts).
  std::vector<double> volts;
  // points_percent as given; empty when the file gave points_volts.
  std::vector<double> percent;
  std::size_t samples = 0;
  double settleSeconds = 0;
  model::Accuracy accuracy;
};

struct ProcedureFile {
  std::string id;  // e.g. "SYSCAL-VR3040-DC"
  std::string revision;
  std::string title;
  // Names the accuracy specification the tolerances are taken from, as the
  // certificate's conformity statement names it.
  std::string accuracyReference;
  std::vector<std::uint32_t> productIds;
  Adjustment adjust;
  std::vector<RangeCheck> checks;  // each range and mode at most once
  model::DecisionRule decision = model::DecisionRule::Simple;
  std::string sha256;  // of the file's bytes, lower-case hex

  // Whether the procedure is for a board of this product id.
  bool Covers(std::uint32_t productId) const;
};

// A procedure file's bytes; name is the file as its errors show it. Throws
// ProcedureError for anything but a procedure of ProcedureSchema with every
// key sound.
ProcedureFile ReadProcedure(std::string_view bytes, const std::string& name);

// The procedure file at path (a regular file of at most MaxProcedureBytes);
// throws ProcedureError as ReadProcedure does, and when it cannot be read.
ProcedureFile ReadProcedureFile(const std::string& path, const std::string& name);

}  // namespace lab
