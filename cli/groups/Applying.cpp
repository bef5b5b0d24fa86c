#include "cli/groups/Applying.h"

#include <QRegularExpression>
#include <algorithm>

#include "record/Record.h"

namespace cli {

namespace {

// A word's brace group that means a placeholder but is none ({volt},
// {Volts}, {voltage}, {Range}, {modes}) would reach the source command as it
// is, and the run would fail at its first point: refused before anything is
// applied. Other braces ({print} of an awk program) are the command's own.
void RefuseNearPlaceholders(const QStringList& words) {
  static const QRegularExpression Group(QStringLiteral("\\{([A-Za-z_]+)\\}"));
  // The placeholders a source command's words may hold (cli/Source.h, Placed).
  static const QStringList Placeholders = {QStringLiteral("volts"), QStringLiteral("range"), QStringLiteral("mode")};
  static const QStringList Stems = {QStringLiteral("volt"), QStringLiteral("range"), QStringLiteral("mode")};
  for (const QString& word : words)
    for (const QRegularExpressionMatch& m : Group.globalMatch(word)) {
      const QString name = m.captured(1);
      if (Placeholders.contains(name)) continue;
      const QString lower = name.toLower();
      const bool near =
          std::any_of(Stems.begin(), Stems.end(), [&lower](const QString& stem) { return lower.startsWith(stem); }) ||
          options::Nearest(lower, Placeholders);
      if (near) throw Failure(Problem::BadPlaceholder, {m.captured(0)});
    }
}

}  // namespace

options::Options ApplyingRows(Applying& applying) {
  return {
      {.name = "apply-command",
       .value = "CMD",
       .help = QStringLiteral(
           "Runs CMD to apply each voltage instead of asking: split into words like a shell's but run without one, "
           "{volts} replaced by the voltage in each word, {range} by the range's index (0-7) and {mode} by the "
           "input mode (single-ended or differential)."),
       .read =
           [&applying](const options::Given& given) {
             applying.command = SplitCommandLine(given.value());
             RefuseNearPlaceholders(*applying.command);
             applying.text =
                 options::CheckedText(given, record::MaxCommandLength);  // the record says how they were applied
           }},
      {.name = "apply-timeout",
       .value = "SECONDS",
       .help =
           QStringLiteral("Ends CMD, and the run, when it takes longer (default %1).").arg(DefaultApplyTimeoutSeconds),
       .read = options::Count(applying.timeoutSeconds, 1, MaxApplyTimeoutSeconds)},
      {.name = "settle",
       .value = "MS",
       .help = QStringLiteral("Milliseconds to wait after CMD before measuring (default 0)."),
       .read = options::Count(applying.settleMs, 0, MaxSettleMs)},
  };
}

std::unique_ptr<VoltageSource> MakeSource(const Applying& applying) {
  return MakeSource(applying.command, applying.settleMs, applying.timeoutSeconds);
}

}  // namespace cli
