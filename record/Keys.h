#pragma once

// Every key of the record (share/record.schema.json), spelled here and
// nowhere else: the writer, the reader and the audit take them from here.

namespace record::key {

inline constexpr char Schema[] = "schema";
inline constexpr char Program[] = "program";
inline constexpr char Name[] = "name";  // program.name, board.name
inline constexpr char Version[] = "version";
inline constexpr char Time[] = "time";
inline constexpr char Board[] = "board";
inline constexpr char Index[] = "index";  // board.index, range.index
inline constexpr char ProductId[] = "product_id";
inline constexpr char HardwareTable[] = "hardware_table";
inline constexpr char Range[] = "range";
inline constexpr char Text[] = "text";
inline constexpr char Differential[] = "differential";
inline constexpr char Command[] = "command";
inline constexpr char Fit[] = "fit";
inline constexpr char DecisionRule[] = "decision_rule";
inline constexpr char ToleranceCounts[] = "tolerance_counts";
inline constexpr char CoverageFactor[] = "coverage_factor";
inline constexpr char Operator[] = "operator";
inline constexpr char Reference[] = "reference";
inline constexpr char ReferenceUncertaintyVolts[] = "reference_uncertainty_volts";
inline constexpr char ReferencePpm[] = "reference_ppm";
inline constexpr char TemperatureC[] = "temperature_c";
inline constexpr char Due[] = "due";
inline constexpr char Points[] = "points";
inline constexpr char Verdict[] = "verdict";
inline constexpr char AsFound[] = "as_found";
inline constexpr char AsLeft[] = "as_left";
inline constexpr char Correction[] = "correction";
inline constexpr char Gain[] = "gain";
inline constexpr char Offset[] = "offset";
inline constexpr char GainHex[] = "gain_hex";
inline constexpr char OffsetHex[] = "offset_hex";
inline constexpr char FunctionText[] = "function_text";
inline constexpr char Table[] = "table";
inline constexpr char Path[] = "path";
inline constexpr char Sha256[] = "sha256";

// Added by schema 3.
inline constexpr char StartTime[] = "start_time";
inline constexpr char EndTime[] = "end_time";
inline constexpr char Laboratory[] = "laboratory";
inline constexpr char Address[] = "address";  // laboratory.address
inline constexpr char AccreditationBody[] = "accreditation_body";
inline constexpr char AccreditationNumber[] = "accreditation_number";
inline constexpr char Country[] = "country";    // laboratory.country
inline constexpr char Language[] = "language";  // laboratory.language
inline constexpr char Traceability[] = "traceability";
inline constexpr char ItemCalibrated[] = "item_calibrated";
inline constexpr char Reproduction[] = "reproduction";
inline constexpr char Location[] = "location";
inline constexpr char Customer[] = "customer";
inline constexpr char CustomerAddress[] = "customer_address";      // schema 4
inline constexpr char LeftCounts[] = "left_counts";                // schema 4, an adjustment point
inline constexpr char Received[] = "received";                     // schema 4
inline constexpr char Serial[] = "serial";                         // the unit's, standard.serial
inline constexpr char CertificateNumber[] = "certificate_number";  // the record's, standard's
inline constexpr char SettleSeconds[] = "settle_seconds";
inline constexpr char AppliedBy[] = "applied_by";
// applied_by from schema 4: {"prompt": true} or {"command": the source's
// command line} (Command above, the key the record's command has).
inline constexpr char Prompt[] = "prompt";
inline constexpr char MaxDeviationPercent[] = "max_deviation_percent";
inline constexpr char HumidityPercent[] = "humidity_percent";
inline constexpr char Library[] = "library";
inline constexpr char Simulated[] = "simulated";
inline constexpr char Standard[] = "standard";
inline constexpr char Id[] = "id";
inline constexpr char Description[] = "description";
inline constexpr char CalibratedBy[] = "calibrated_by";
inline constexpr char UncertaintyVolts[] = "uncertainty_volts";  // standard's, k = 2
inline constexpr char UncertaintyPpm[] = "uncertainty_ppm";
inline constexpr char PreviousRecordSha256[] = "previous_record_sha256";
inline constexpr char Unfinished[] = "unfinished";
inline constexpr char Through[] = "through";  // a series'
inline constexpr char PathEscaped[] = "path_escaped";

// Added by schema 4: the laboratory's budget and what it made of a point.
inline constexpr char Budget[] = "budget";
inline constexpr char Cmc[] = "cmc";
inline constexpr char Volts[] = "volts";
inline constexpr char Ppm[] = "ppm";
inline constexpr char PpmPerKelvin[] = "ppm_per_kelvin";
inline constexpr char Repeatability[] = "repeatability";
inline constexpr char DegreesOfFreedom[] = "degrees_of_freedom";
inline constexpr char Contributions[] = "contributions";
inline constexpr char Distribution[] = "distribution";
inline constexpr char K[] = "k";
inline constexpr char ULabCounts[] = "u_lab_counts";  // a point's: each contribution's u, in counts
inline constexpr char UaFrom[] = "u_a_from";          // "readings" or "repeatability"
inline constexpr char CmcCounts[] = "cmc_u_counts";   // the CMC at the point, in counts
inline constexpr char RaisedToCmc[] = "raised_to_cmc";
inline constexpr char UaFromReadings[] = "readings";
inline constexpr char UaFromRepeatability[] = "repeatability";

// Added by schema 5: a documented procedure's run, its series per range and
// mode (Record::procedure, Record::ranges).
inline constexpr char Procedure[] = "procedure";
inline constexpr char Revision[] = "revision";
inline constexpr char Title[] = "title";
inline constexpr char AccuracyReference[] = "accuracy_reference";
inline constexpr char Ranges[] = "ranges";
inline constexpr char Accuracy[] = "accuracy";
inline constexpr char PpmOfReading[] = "ppm_of_reading";
inline constexpr char PpmOfRange[] = "ppm_of_range";
inline constexpr char Counts[] = "counts";  // accuracy.counts
inline constexpr char Checks[] = "checks";  // a verification's series of one range and mode
// A point of a range's series states its own tolerance: ToleranceCounts.

// A point's keys.
inline constexpr char Role[] = "role";
inline constexpr char AppliedVolts[] = "applied_volts";
inline constexpr char Samples[] = "samples";
inline constexpr char RawMean[] = "raw_mean";
inline constexpr char RawSigma[] = "raw_sigma";
inline constexpr char Clipped[] = "clipped";
inline constexpr char ReadingText[] = "reading_text";
inline constexpr char IdealCounts[] = "ideal_counts";
inline constexpr char CorrectedCounts[] = "corrected_counts";
inline constexpr char ErrorCounts[] = "error_counts";
inline constexpr char ErrorVolts[] = "error_volts";
inline constexpr char SigmaCounts[] = "sigma_counts";
inline constexpr char UaCounts[] = "u_a_counts";
inline constexpr char UresCounts[] = "u_res_counts";
inline constexpr char UrefCounts[] = "u_ref_counts";
inline constexpr char UcCounts[] = "u_c_counts";
inline constexpr char ExpandedCounts[] = "expanded_u_counts";
inline constexpr char ExpandedVolts[] = "expanded_u_volts";
inline constexpr char Tur[] = "tur";
inline constexpr char NuEff[] = "nu_eff";  // a number, or NuEffInfinite
// coverage_factor (per point from schema 3 on) is CoverageFactor above.
inline constexpr char CoverageProbability[] = "coverage_probability";
inline constexpr char Readings[] = "readings";         // the counts, kept
inline constexpr char ReadingSums[] = "reading_sums";  // beyond ReadingsKept
inline constexpr char Count[] = "count";
inline constexpr char Sum[] = "sum";
inline constexpr char SumOfSquares[] = "sum_of_squares";

// The values of role and command.
inline constexpr char RoleOffset[] = "offset";
inline constexpr char RoleGain[] = "gain";
inline constexpr char RoleRead[] = "read";
inline constexpr char RoleCheck[] = "check";
inline constexpr char CommandRead[] = "read";
inline constexpr char CommandCalibrate[] = "calibrate";
inline constexpr char CommandVerify[] = "verify";
inline constexpr char FitOffsetFirst[] = "offset-first";
inline constexpr char FitTwoPoint[] = "two-point";
// Infinite degrees of freedom (the readings do not scatter, u_A = 0), which a
// JSON number cannot hold; null already means "not evaluated" (one sample).
inline constexpr char NuEffInfinite[] = "inf";
// A series read through the board's own counts.
inline constexpr char ThroughRaw[] = "raw";
// Schema 3's applied_by for the operator's prompt: a text a command line can
// also be, which schema 4 no longer writes.
inline constexpr char AppliedByPrompt[] = "prompt";

}  // namespace record::key
