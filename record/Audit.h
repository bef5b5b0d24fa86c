#pragma once

// Whether a record still holds, as written by calibrate or verify, against
// itself and its table file: syscal-cli's audit prints what this finds.
//
// FirstDifference stops at the first difference, in this order, every record
// text in its line through model::ShownText:
// 1. the JSON: a syntax error, a number beyond the double range, a key given
//    twice are differences, not failures;
// 2. what the schema states, in our words: the reader key by key, then the
//    patterns, the range's text, the standard against the reference figures;
//    and what the schema cannot say: `due` on or after the day of `time` and
//    at most MaxIntervalDays after it, the standard's `due` not before the
//    day the run began;
// 3. the times and their order (start_time <= time <= end_time); the same
//    voltages as found and as left;
// 4. each check point recomputed by model from its readings (schema 3; a
//    schema-3 point without readings or reading_sums is refused, or a failing
//    series could be rewritten as a pass) or from its own mean and s (schema
//    2): through what the series was read through, u_A (or the budget's
//    repeatability where u_a_from says so), u_lab_counts, the CMC, u_c,
//    nu_eff, k, p, U (raised to the CMC, raised_to_cmc; 2 u_c for schema 2),
//    TUR, the verdict (schema 4 decided exactly, with inconclusive; schemas 2
//    and 3 as they were judged); then each series' verdict. The budget is
//    taken as the record states it: it is the lab's, a signature vouches;
//    a procedure's run (schema 5) range by range: each range and mode once,
//    a verification's range its first check's, a finished run's series all
//    there, as found and as left at the same voltages, each point on its
//    range, of its range's samples, its tolerance its range's accuracy at
//    its voltage, and the rest as above by its range's budget; a stopped
//    run measured a point at least;
// 5. the correction from the adjustment points (offset-first from the
//    texts, two-point from the raw counts; schema 2 offset-first);
// 6. the table file: present exactly when the board has one, its bytes the
//    correction's, its SHA-256 the recorded one; then the function text;
// 7. the whole schema with valijson (Schema.h), for whatever else it
//    refuses.
// Without a signature it cannot find an edit that changes nothing that
// follows from the readings: the operator, the customer, a time moved within
// the run, whitespace, a point deleted from both series, a record made up
// whole. The time and date checks are written out here, without Qt.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lab/ProcedureFile.h"
#include "record/Record.h"

namespace record {

// The first thing about the record that does not hold, as one line naming
// where it is; nullopt when everything holds. In this order: the record is
// well formed (ReadRecord, which also refuses a decimal gain or offset that
// is not its %a text); its coverage factor, times and due date are those a
// record has; each check point's ideal count, uncertainty figures, TUR and
// verdict, and each run's verdict, follow from its numbers; a calibration
// names a table exactly when its board has one; the table file exists, its
// bytes are those the exact correction gives, and its SHA-256 is the
// recorded one; the function text is the correction's.
std::optional<std::string> FirstDifference(std::string_view recordText);

// Whether the record was made with this procedure file (name: the file as
// the line shows it): the run of a procedure whose SHA-256 is the file's,
// of its id, revision, title and accuracy document, on a board it is for,
// by its decision rule; a calibration adjusted as it says (range and mode,
// fit, points, samples); every range and mode the record holds one the file
// checks, by its accuracy, samples and settling time, at its points in its
// order; the ranges and their series in the order the run measures them
// (lab::MeasuredOrder), a stopped run lacking only what comes after its last
// series, which may be partial; a finished run every range and mode the file
// checks. The first that does not hold, as one line naming
// where it is (shown through model::ShownText); nullopt when all hold. For
// a record the audit holds (FirstDifference).
std::optional<std::string> ProcedureDifference(const Record& record, const lab::ProcedureFile& procedure,
                                               const std::string& name);

// Whether records of one unit, oldest first, form a chain: each from the
// second on names the SHA-256 of the file before it. The first break, as one
// line naming the record by its place (1 for the first); nullopt for an
// unbroken chain.
std::optional<std::string> CheckChain(std::span<const std::string> records);

}  // namespace record
