#include "cli/Source.h"

#include <QProcess>
#include <QThread>
#include <optional>

#include "cli/Failure.h"
#include "cli/Options.h"
#include "model/NumberText.h"

namespace cli {

namespace {

constexpr int PromptDecimals = 3;
// Long enough for any source to answer; a hung command is not waited for forever.
constexpr int SourceCommandTimeoutMs = 10 * 60 * 1000;

}  // namespace

QString PromptVolts(double volts) {
  const std::string fixed = model::FormatFixed(volts, PromptDecimals, '.');
  const auto back = model::ReadNumber(fixed, '.');
  if (back && static_cast<double>(*back) == volts) return QString::fromStdString(fixed);
  return VoltsText(volts);
}

void PromptSource::Apply(double volts) {
  const QByteArray prompt =
      QStringLiteral("Apply %1 V to channel 0, then press Enter\n").arg(PromptVolts(volts)).toUtf8();
  std::fputs(prompt.constData(), err_);
  std::fflush(err_);
  // Everything up to the end of the line is the answer; only the end of
  // input (or a read error) stops the run.
  for (;;) {
    const int c = std::fgetc(in_);
    if (c == '\n') return;
    if (c == EOF) throw Failure(Problem::Aborted, {QStringLiteral("end of input before the voltage was applied")});
  }
}

QStringList SourceCommandWords(const QString& command, double volts) {
  QStringList words = QProcess::splitCommand(command);
  const QString text = VoltsText(volts);
  for (QString& word : words) word.replace(QStringLiteral("{volts}"), text);
  return words;
}

void CommandSource::Apply(double volts) {
  QStringList words = SourceCommandWords(command_, volts);
  if (words.isEmpty()) throw Failure(Problem::BadCommandLine, {command_});
  const QString program = words.takeFirst();
  QProcess process;
  // What the command says goes to our standard error: standard output
  // belongs to the results.
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, words);
  if (!process.waitForStarted())
    throw Failure(Problem::SourceFailed, {QStringLiteral("cannot run %1: %2").arg(program, process.errorString())});
  if (!process.waitForFinished(SourceCommandTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    throw Failure(Problem::SourceFailed, {QStringLiteral("%1 did not finish").arg(program)});
  }
  const QByteArray said = process.readAllStandardOutput();
  if (!said.isEmpty()) {
    std::fwrite(said.constData(), 1, static_cast<std::size_t>(said.size()), stderr);
    std::fflush(stderr);
  }
  if (process.exitStatus() != QProcess::NormalExit)
    throw Failure(Problem::SourceFailed, {QStringLiteral("%1 crashed").arg(program)});
  if (process.exitCode() != 0)
    throw Failure(
        Problem::SourceFailed,
        {QStringLiteral("%1 %2 ended with status %3").arg(program, VoltsText(volts)).arg(process.exitCode())});
  if (settleMs_ > 0) QThread::msleep(settleMs_);
}

std::unique_ptr<VoltageSource> MakeSource(const std::optional<QString>& command, unsigned settleMs) {
  if (command) return std::make_unique<CommandSource>(*command, settleMs);
  return std::make_unique<PromptSource>(stdin, stderr);
}

}  // namespace cli
