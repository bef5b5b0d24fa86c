/*
 * Carries a check point from raw counts to a record entry, a table row and an exit status.
 * EvaluatePoint has the procedure layer compute the point and turns a model error into a Failure;
 * SeriesVerdict reduces the points' verdicts to one, which ExitOf maps to the status. The table
 * functions only format figures already computed, through one column list that keeps header and
 * rows aligned. No state is kept between calls.
 */
#include "cli/Check.h"

#include <QDate>
#include <algorithm>

#include "cli/Failure.h"
#include "model/CalFile.h"
#include "model/Error.h"
#include "model/FunctionRead.h"
#include "model/NumberText.h"
#include "model/Reporting.h"

namespace cli {

namespace {

// Numbers are C-locale: a point, whatever the user's locale.
constexpr char Point = '.';
// Shown for a figure one sample cannot give.
const QString NotEvaluated = QStringLiteral("-");

using model::qt::Word;

std::optional<std::string> Utf8(const std::optional<QString>& text) {
  return text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
}

// The columns of the table, shared by the header and the rows.
struct Column {
  const char* title;
  int width;
};
// The order is a contract with CheckTableRow, which passes its cells by position. The widths add
// up to 68, and with two spaces after each column the verdict starts after 84 characters.
constexpr Column Columns[] = {{"applied V", 10}, {"ideal", 10}, {"corrected", 10}, {"error", 8},
                              {"error V", 10},   {"sigma", 7},  {"U", 7},          {"TUR", 6}};

QString Row(const QStringList& cells, const QString& verdict) {
  QString row;
  // Needs a cell for each column. rightJustified pads but does not cut, so a longer figure stays
  // whole and shifts the rest of its row to the right.
  for (std::size_t i = 0; i < std::size(Columns); ++i)
    row += cells[static_cast<qsizetype>(i)].rightJustified(Columns[i].width) + QStringLiteral("  ");
  return row + verdict + QLatin1Char('\n');
}

}  // namespace

QString FunctionTextOf(const options::Given& given) {
  // Parsed only as a test: the result is dropped and the text goes back as it was typed.
  if (!model::ReadFunctionText(given.value().toStdString(), Point))
    throw Failure(Problem::BadFunctionText, {given.option, given.value()});
  return given.value();
}

QString Fixed(const std::optional<double>& value, int decimals) {
  return value ? Fixed(*value, decimals) : NotEvaluated;
}

record::Conditions RecordConditionsOf(const Judging& judging, const Facts& facts,
                                      std::optional<double> maxDeviationPercent, const std::string& startTime) {
  record::Conditions r;
  r.rule = judging.decision;
  r.toleranceCounts = judging.tolerance;
  r.operatorName = Utf8(facts.operatorName);
  r.reference = Utf8(facts.reference);
  r.referenceUncertaintyVolts = judging.referenceVolts;
  r.referencePpm = judging.referencePpm;
  r.temperatureC = facts.temperatureC;
  r.humidityPercent = facts.humidityPercent;
  r.maxDeviationPercent = maxDeviationPercent;
  r.budget = judging.budget;
  // startTime must begin with YYYY-MM-DD, as its first ten characters are read as the date. QDate
  // adds calendar days, so month ends and leap years come out right. Without an interval due stays
  // unset.
  if (facts.intervalDays)
    r.due = QDate::fromString(QString::fromStdString(startTime.substr(0, 10)), Qt::ISODate)
                .addDays(static_cast<qint64>(*facts.intervalDays))
                .toString(Qt::ISODate)
                .toStdString();
  return r;
}

record::CheckResult EvaluatePoint(const procedure::Procedure& procedure, double volts,
                                  std::span<const std::uint16_t> counts, const procedure::CheckCorrection& correction,
                                  const model::CheckConditions& conditions) {
  try {
    const procedure::CheckResult result = procedure::EvaluateCheck(procedure, volts, counts, correction, conditions);
    record::CheckResult check;
    check.raw = result.Raw;
    check.point = result.Point;
    return check;
  } catch (const model::Error& e) {
    // Adds the voltage, so the user can tell which point failed. Only model::Error is translated;
    // other exceptions pass through unchanged.
    throw Failure(Problem::CheckNotEvaluated, {VoltsText(volts), QString::fromUtf8(e.what())});
  }
}

model::Verdict SeriesVerdict(const std::vector<record::CheckResult>& points) {
  std::vector<model::Verdict> verdicts;
  verdicts.reserve(points.size());
  for (const record::CheckResult& c : points) verdicts.push_back(c.point.Verdict);
  return model::RunVerdict(verdicts);
}

Exit ExitOf(model::Verdict verdict) {
  // There is no default, so a compiler can warn of a verdict added without a case. Such a value
  // would leave the switch and count as CheckFailed, not as Ok.
  switch (verdict) {
    case model::Verdict::Pass:
      return Exit::Ok;
    case model::Verdict::Inconclusive:
      return Exit::Inconclusive;
    case model::Verdict::ConditionalPass:
    case model::Verdict::ConditionalFail:
    case model::Verdict::Fail:
      break;
  }
  return Exit::CheckFailed;
}

QString CheckTableHeader() {
  QStringList titles;
  for (const Column& c : Columns) titles << QString::fromLatin1(c.title);
  return Row(titles, QStringLiteral("verdict"));
}

namespace {

// The error and U as a certificate states them: U with at most two
// significant digits, the error to U's last digit (in counts and in volts
// each); with no U, as many decimals as the columns give.
struct StatedFigures {
  QString errorCounts;
  QString errorVolts;
  QString expandedCounts;
};

StatedFigures Stated(const model::CheckPoint& p) {
  // Rounding to U's last digit needs a U above zero in both units. Otherwise fixed decimals are
  // used, and Fixed shows a missing U as "-" but a zero one as 0.00.
  if (!p.ExpandedCounts || !p.ExpandedVolts || *p.ExpandedCounts <= 0 || *p.ExpandedVolts <= 0)
    return {Fixed(p.ErrorCounts, 2), Fixed(p.ErrorVolts, 6), Fixed(p.ExpandedCounts, 2)};
  // U is rounded first because its last digit sets where the error is rounded. Counts and volts
  // differ in scale, so each has its own exponent.
  const model::RoundedFigure u = model::RoundExpandedUncertainty(*p.ExpandedCounts, Point);
  const model::RoundedFigure uVolts = model::RoundExpandedUncertainty(*p.ExpandedVolts, Point);
  return {QString::fromStdString(model::RoundToLastDigit(p.ErrorCounts, u.LastDigitExponent, Point).Text),
          QString::fromStdString(model::RoundToLastDigit(p.ErrorVolts, uVolts.LastDigitExponent, Point).Text),
          QString::fromStdString(u.Text)};
}

}  // namespace

QString CheckTableRow(const record::CheckResult& check) {
  const model::CheckPoint& p = check.point;
  const StatedFigures stated = Stated(p);
  // Upper case is applied before the suffix is added, so "(clipped)" stays in lower case.
  QString verdict = Word(model::VerdictText(p.Verdict));
  // A failed point stands out; a clipped one says why.
  if (p.Verdict == model::Verdict::Fail) verdict = verdict.toUpper();
  if (p.Clipped) verdict += QStringLiteral(" (clipped)");
  return Row({Fixed(p.AppliedVolts, 5), Fixed(p.IdealCounts, 2), Fixed(p.CorrectedCounts, 2), stated.errorCounts,
              stated.errorVolts, Fixed(p.SigmaCounts, 2), stated.expandedCounts, Fixed(p.Tur, 2)},
             verdict);
}

QString VerdictLine(const QString& what, model::Verdict verdict, const model::CheckConditions& conditions) {
  // One arg call with all the values fills the places in a single pass, so a "%2" inside what is
  // not replaced. Only a tolerance of exactly 1 is singular: 0.5 gives "0.5 counts".
  return QStringLiteral("%1: %2 (decision rule %3, tolerance %4 count%5)\n")
      .arg(what, Word(model::VerdictText(verdict)), Word(model::DecisionRuleText(conditions.Rule)),
           VoltsText(conditions.ToleranceCounts), conditions.ToleranceCounts == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> TurWarning(const model::CheckPoint& point) {
  if (!model::TurTooLow(point.Tur)) return std::nullopt;
  return QStringLiteral(
             "warning: at %1 V the test uncertainty ratio (tolerance / U) is %2, below %3: the point's uncertainty "
             "is too large for its tolerance to be judged well\n")
      .arg(VoltsText(point.AppliedVolts), Fixed(point.Tur, 2), VoltsText(model::MinimumTur));
}

std::optional<QString> CmcNote(const model::CheckPoint& point) {
  // All three figures are dereferenced below, so the note is left out if one is missing. With k =
  // 2 and u_c = 0.4 counts it names 0.80 counts as the smaller value.
  if (!point.RaisedToCmc || !point.ExpandedCounts || !point.UcCounts || !point.StudentCoverageFactor)
    return std::nullopt;
  return QStringLiteral("note: at %1 V U is the lab's CMC, %2 counts: k x u_c = %3 counts was smaller\n")
      .arg(VoltsText(point.AppliedVolts), Fixed(*point.ExpandedCounts, 2),
           Fixed(*point.StudentCoverageFactor * *point.UcCounts, 2));
}

}  // namespace cli
