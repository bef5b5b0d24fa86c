#pragma once

// The DCC read back by XPath, as xmllint evaluates it: namespace-blind
// paths, their values checked in a few runs, and what every range and mode
// of a procedure's record must show.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/Calibration.h"
#include "model/Metrology.h"
#include "record/Record.h"

namespace dcctest {

// The string value of an XPath 1.0 expression, as xmllint evaluates it.
inline QString XPathOf(const QByteArray& bytes, const QString& expression) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  QFile out(dir.filePath(QStringLiteral("doc.xml")));
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  QProcess xmllint;
  xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, out.fileName()});
  EXPECT_TRUE(xmllint.waitForFinished(60000));
  return QString::fromUtf8(xmllint.readAllStandardOutput()).trimmed();
}

// An XPath written with bare element names, made namespace-blind: each name
// step (not an attribute, a function, "and", or text in quotes) becomes
// *[local-name()='name'].
inline QString Blind(const QString& path) {
  QString out;
  for (qsizetype i = 0; i < path.size();) {
    const QChar c = path[i];
    if (c == u'\'' || c == u'"') {
      qsizetype end = path.indexOf(c, i + 1);
      if (end < 0) end = path.size() - 1;  // unterminated: the rest is its text
      out += path.mid(i, end - i + 1);
      i = end + 1;
    } else if (c.isLetter() && (i == 0 || (!path[i - 1].isLetterOrNumber() && path[i - 1] != u'@'))) {
      qsizetype end = i;
      while (end < path.size() && (path[end].isLetterOrNumber() || path[end] == u'_' || path[end] == u'-')) ++end;
      const QString name = path.mid(i, end - i);
      const bool function = end < path.size() && path[end] == u'(';
      out += function || name == QLatin1String("and") ? name : QStringLiteral("*[local-name()='%1']").arg(name);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The string values of XPath 1.0 expressions, as xmllint evaluates them, a
// few dozen in each run (an argument's length is bounded): their concat(),
// parted by a character no value here holds.
inline QStringList XPathsOf(const QByteArray& bytes, const QStringList& expressions) {
  const QString part = QStringLiteral("\u241E");
  QStringList values;
  for (qsizetype from = 0; from < expressions.size(); from += 40) {
    const QString joined =
        QStringLiteral("concat(%1, '')").arg(expressions.mid(from, 40).join(QStringLiteral(", '%1', ").arg(part)));
    values += XPathOf(bytes, joined).split(part);
  }
  return values;
}

// Expected values of namespace-blind paths (Blind): texts, and numbers
// compared exactly (the text read as a double); count() where asked.
struct Expected {
  std::vector<std::pair<QString, QString>> texts;
  std::vector<std::pair<QString, double>> numbers;
  void Count(const QString& path, std::size_t n) { numbers.emplace_back(QStringLiteral("count(%1)").arg(path), n); }
  void Text(const QString& path, const QString& text) {
    texts.emplace_back(QStringLiteral("string(%1)").arg(path), text);
  }
  void Text(const QString& path, const std::string& text) { Text(path, QString::fromStdString(text)); }
  void Number(const QString& path, double value) {
    numbers.emplace_back(QStringLiteral("string(%1)").arg(path), value);
  }
  void Check(const QByteArray& bytes) const {
    QStringList expressions;
    for (const auto& [path, text] : texts) expressions << Blind(path);
    for (const auto& [path, value] : numbers) expressions << Blind(path);
    const QStringList got = XPathsOf(bytes, expressions);
    ASSERT_EQ(got.size(), expressions.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(got[static_cast<qsizetype>(i)].toStdString(), texts[i].second.toStdString())
          << texts[i].first.toStdString();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const QString& text = got[static_cast<qsizetype>(texts.size()) + static_cast<qsizetype>(i)];
      EXPECT_EQ(text.toDouble(), numbers[i].second) << numbers[i].first.toStdString() << " is " << text.toStdString();
    }
  }
};

inline const char* ConformityText(model::Verdict verdict) {
  switch (verdict) {
    case model::Verdict::Pass:
      return "pass";
    case model::Verdict::ConditionalPass:
      return "conditionalPass";
    case model::Verdict::ConditionalFail:
      return "conditionalFail";
    case model::Verdict::Inconclusive:
      return "";
    case model::Verdict::Fail:
      break;
  }
  return "fail";
}

// A procedure's record of several ranges and both modes, read back by
// XPath: each range and mode is found by its metadata, and holds its own
// accuracy, samples and settling, and every point's figures of its own
// series, in volts of its own range.
inline Expected EachRangesFigures(const record::Record& r) {
  Expected want;
  want.Count(QStringLiteral("//measurementResult"), r.ranges.size());
  // Full scale by hand: the positive end of each range, 0-10 V and +-10 V
  // both 10 V.
  const std::map<int, double> fullScale{{0, 10}, {1, 10}, {2, 5}, {3, 5}, {4, 2}, {5, 2}, {6, 1}, {7, 1}};
  for (const record::RangeSeries& range : r.ranges) {
    const QString mode = range.differential ? QStringLiteral("differential") : QStringLiteral("single-ended");
    const QString result =
        QStringLiteral(
            "//measurementResult[measurementMetaData/metaData[@refType='syscal_range']/declaration/content='%1' and "
            "measurementMetaData/metaData[@refType='syscal_inputMode']/declaration/content='%2']")
            .arg(QString::fromStdString(range.rangeText), mode);
    want.Count(result, 1);
    const QString method = result + QStringLiteral(
                                        "/usedMethods/usedMethod[@refType='syscal_accuracy']/usedMethodQuantities/"
                                        "usedMethodQuantity[@refType='%1']/real/value");
    want.Number(method.arg(QStringLiteral("syscal_ppmOfReading")), range.accuracy.PpmOfReading / 1e6);
    want.Number(method.arg(QStringLiteral("syscal_ppmOfRange")), range.accuracy.PpmOfRange / 1e6);
    want.Number(method.arg(QStringLiteral("syscal_counts")), range.accuracy.Counts);
    want.Number(method.arg(QStringLiteral("syscal_fullScale")), fullScale.at(range.range));
    want.Number(method.arg(QStringLiteral("syscal_samples")), static_cast<double>(range.samples));
    want.Number(method.arg(QStringLiteral("syscal_settlingTime")), range.settleSeconds);
    model::CalState state;
    model::SetRangeScale(state, range.range);
    const double vpc = state.VoltsPerCount;
    for (const auto& [type, series] :
         {std::pair{"syscal_asFound", &range.asFound}, std::pair{"syscal_asLeft", &range.asLeft},
          std::pair{"syscal_check", &range.checks}}) {
      const QString list = result + QStringLiteral("/results/result[@refType='%1']/data/list").arg(QLatin1String(type));
      const std::size_t points = *series ? (*series)->points.size() : 0;
      want.Count(list + QStringLiteral("/list"), points);
      if (!*series) continue;
      want.Text(list + QStringLiteral("/measurementMetaData/metaData/conformity"),
                QLatin1String(ConformityText((*series)->verdict)));
      for (std::size_t i = 0; i < points; ++i) {
        const model::CheckPoint& p = (*series)->points[i].point;
        const QString point = list + QStringLiteral("/list[%1]").arg(i + 1);
        const auto quantity = [&](const char* of, const char* what) {
          return point + QStringLiteral("/quantity[@refType='%1']/real/%2").arg(QLatin1String(of), QLatin1String(what));
        };
        want.Number(quantity("basic_nominalValue", "value"), p.AppliedVolts);
        want.Number(quantity("basic_nominalValue", "expandedUnc/uncertainty"), 2 * p.UrefCounts * vpc);
        want.Number(quantity("basic_measuredValue", "value"), p.AppliedVolts + p.ErrorVolts);
        want.Number(quantity("basic_measurementError", "value"), p.ErrorCounts * vpc);
        want.Number(quantity("basic_measurementError", "expandedUnc/uncertainty"), *p.ExpandedVolts);
        want.Number(quantity("basic_measurementError", "expandedUnc/coverageFactor"), *p.StudentCoverageFactor);
        want.Number(quantity("basic_measurementError", "expandedUnc/coverageProbability"),
                    model::TargetCoverageProbability);
        want.Number(quantity("basic_toleranceLimitLower", "value"), -p.ToleranceCounts * vpc);
        want.Number(quantity("basic_toleranceLimitUpper", "value"), p.ToleranceCounts * vpc);
        want.Text(point + QStringLiteral("/measurementMetaData/metaData/conformity"),
                  QLatin1String(ConformityText(p.Verdict)));
      }
    }
  }
  // The procedure, once, as the method every range follows.
  const QString procedure = QStringLiteral("//measurementResults/usedMethods/usedMethod[@refType='syscal_procedure']");
  want.Count(QStringLiteral("//usedMethod[@refType='syscal_procedure']"), 1);
  const QString value =
      procedure + QStringLiteral("/usedMethodQuantities/usedMethodQuantity[@refType='%1']/noQuantity/content");
  want.Text(value.arg(QStringLiteral("syscal_procedureId")), r.procedure->id);
  want.Text(value.arg(QStringLiteral("syscal_procedureRevision")), r.procedure->revision);
  want.Text(value.arg(QStringLiteral("syscal_accuracyReference")), r.procedure->accuracyReference);
  want.Text(value.arg(QStringLiteral("syscal_procedureSha256")), r.procedure->sha256);
  want.Text(procedure + QStringLiteral("/name/content"), r.procedure->title);
  // The conformity statement rests on the accuracy document.
  want.Text(QStringLiteral("//statement[@refType='syscal_decisionRule']/reference"), r.procedure->accuracyReference);
  want.Count(QStringLiteral("//statement[@refType='syscal_decisionRule']/declaration/content[contains(., '%1')]")
                 .arg(QString::fromStdString(r.procedure->accuracyReference)),
             1);
  want.Count(QStringLiteral("//statement[@refType='syscal_adjustment']/declaration/"
                            "content[contains(., 'on the \u00B110 Volts range, single-ended input')]"),
             r.IsCalibration() ? 1 : 0);
  return want;
}

}  // namespace dcctest
