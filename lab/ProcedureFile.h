#pragma once

// The procedure file: a laboratory's documented procedure for a board model
// (share/procedure.schema.json): which range and input mode it adjusts on,
// and for every range and mode it checks, the test points, the samples, the
// settling time and the tolerance from the maker's stated accuracy.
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

// The bounds of an accuracy's parts. A 16-bit board's figures are tens to a
// few hundred ppm and a few counts; 10,000 ppm (1 %) or 1,000 counts (1.5 %
// of the scale) is a hundred times that, where a typo (a percent written as
// ppm) is far likelier, and a tolerance so wide passes what no data sheet
// would.
inline constexpr double MaxAccuracyPpm = 10000;
inline constexpr double MaxAccuracyCounts = 1000;

// The fits an adjustment takes, the names --fit takes.
inline constexpr char FitTwoPoint[] = "two-point";
inline constexpr char FitOffsetFirst[] = "offset-first";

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
  std::string fit;  // FitTwoPoint or FitOffsetFirst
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
  // Names the accuracy document the tolerances are taken from, as the
  // certificate's conformity statement names it; empty when the file names
  // none.
  std::string accuracyReference;
  // The lab's remarks, for people: what JSON has no comments for (e.g. that
  // the figures are examples to replace); may hold line breaks; may be empty.
  std::string note;
  std::vector<std::uint32_t> productIds;
  Adjustment adjust;
  std::vector<RangeCheck> checks;  // each range and mode at most once
  model::DecisionRule decision = model::DecisionRule::Simple;
  std::string sha256;  // of the file's bytes, lower-case hex

  // Whether the procedure is for a board of this product id.
  bool Covers(std::uint32_t productId) const;
};

// The procedure's texts a record repeats, each by the rule the reader reads
// it by.
enum class ProcedureText { Id, Revision, Line };

// Why the reader refuses text as the procedure's id, revision or a line (its
// title, its accuracy_reference): blank, a line break or another control
// character, in an id a space or a tab, in an id or a revision a character
// model::ShownText shows by its number; one line, e.g. "holds a space";
// nullopt when the reader takes it. Lengths are the reader's own.
std::optional<std::string> ProcedureTextFault(std::string_view text, ProcedureText kind);

// The phases of a run that measure the checks.
enum class CheckPhase { AsFound, AsLeft, Verification };

// The checks (their indices in checks) in the order a run measures them in
// the phase, grouped by input mode so that the source is rewired only when
// the mode changes: as found the other mode first and the adjustment's mode
// last, which the adjustment then continues; as left and in a verification
// the adjustment's mode first. Within a mode the file's order. A record's
// ranges follow the order of its run's first phase.
std::vector<std::size_t> MeasuredOrder(const ProcedureFile& procedure, CheckPhase phase);

// A procedure file's bytes; name is the file as its errors show it. Throws
// ProcedureError for anything but a procedure of ProcedureSchema with every
// key sound: not JSON or not UTF-8, nested beyond files::MaxJsonNesting, a
// key given twice, an unknown or missing key, a value of the wrong kind or
// beyond its bound; an empty text, one with a control character (a line
// break only in the note), an id with a space, an id or a revision with
// anything model::ShownText shows by its number (a no-break space, U+200B,
// U+202E, a lookalike of "-"), an id or a revision of more
// than 64 characters, another text of more than 2000; a product id that is not a whole number of 32
// bits nor "0x" and 1 to 8 hex digits, or one given twice; a range not
// 0..7; an adjustment whose points are off its range or not in order with
// half its span between them (model::OrderOfPoints), a fit other than
// FitTwoPoint and FitOffsetFirst; a check of a range and mode an earlier
// one checks, with both points_percent and points_volts or neither, with a
// percent outside -100..100 on a +- range or 0..100 on a 0-X range, or a
// point whose ideal count is not usable (model::UsableCheckVolts: -100 % of
// +-10 V clips), samples not 1..model::MaxSamples (2 or more under the
// guarded rule, which needs each point's U), settle_seconds beyond
// model::MaxSettleMs, an accuracy part beyond its bound or all of them 0; a
// decision other than "simple" and "guarded". Whole numbers may be written
// with a fraction of 0 (32.0), as the schema's integers. A value or key an
// error repeats is shown by model::ShownExcerpt.
ProcedureFile ReadProcedure(std::string_view bytes, const std::string& name);

// The procedure file at path: a regular file of at most MaxProcedureBytes, a
// symbolic link read as the file it points to (the SHA-256 is of its bytes).
// Throws ProcedureError as ReadProcedure does, and when it cannot be read.
ProcedureFile ReadProcedureFile(const std::string& path, const std::string& name);

}  // namespace lab
