#pragma once

// What a certificate shows, read from a record (schema 2) of syscal-cli.

#include <QString>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/Metrology.h"

namespace report {

// A record that cannot make a certificate: not JSON, another schema, a key
// missing or of the wrong kind. what() names the key, e.g.
// "as_left.points[2].error_counts: not a number".
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A certificate or plot that cannot be produced: the output refuses the
// bytes or the painter cannot start on it.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record's schema this reader takes.
inline constexpr int RecordSchema = 2;

// Check points read in one go and their run's verdict (the worst point's).
struct CheckSeries {
  enum class Kind { AsFound, AsLeft, Verification };
  Kind kind = Kind::Verification;
  std::vector<model::CheckPoint> points;
  model::Verdict verdict = model::Verdict::Fail;
};

struct CertificateCorrection {
  double gain = 0;    // exactly the record's gain_hex
  double offset = 0;  // counts, exactly the record's offset_hex
  QString gainHex;
  QString offsetHex;
  QString functionText;
};

struct CertificateTable {
  QString path;
  QString sha256;  // lower-case hex
};

// How a record's check points were judged and the facts kept with them: what
// syscal-cli writes and what a certificate shows. Those not given are null
// in the record.
struct RecordConditions {
  model::DecisionRule rule = model::DecisionRule::Simple;
  double toleranceCounts = 0;
  std::optional<QString> operatorName;
  std::optional<QString> reference;
  std::optional<double> referenceUncertaintyVolts;  // expanded (k = 2), its fixed part
  std::optional<double> referencePpm;
  std::optional<double> temperatureC;
  std::optional<QString> due;  // YYYY-MM-DD
};

struct CertificateData {
  QString command;  // "calibrate" or "verify"
  QString programName;
  QString programVersion;
  QString time;  // as recorded: local time with its offset from UTC
  std::uint32_t boardIndex = 0;
  std::uint32_t productId = 0;
  QString boardName;
  bool hardwareTable = false;
  int rangeIndex = 0;
  QString rangeText;
  bool differential = false;
  std::optional<QString> fit;  // calibrate
  RecordConditions conditions;
  double coverageFactor = model::CoverageFactor;
  std::optional<CertificateCorrection> correction;
  std::optional<CertificateTable> table;
  // calibrate: as found then as left, those the record holds; verify: the check.
  std::vector<CheckSeries> series;

  // Volts per count of the range (model::SelectRange).
  double VoltsPerCount() const;
  // The span of the range on the plot's voltage axis: [0, span] or [-span/2, span/2].
  double LowVolts() const;
  double HighVolts() const;
};

// From the record's JSON. Throws RecordError.
CertificateData ReadCertificateData(const nlohmann::ordered_json& record);
// From the record's text (UTF-8). Throws RecordError, also for text that is not JSON.
CertificateData ReadCertificateData(std::string_view recordText);

}  // namespace report
