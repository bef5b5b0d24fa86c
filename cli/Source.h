#pragma once

// Getting a voltage onto channel 0 before a point is measured: a person asked
// on standard error who answers with Enter, or a command that sets a
// programmable source.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

class VoltageSource {
 public:
  virtual ~VoltageSource() = default;
  // Returns once the voltage is applied; throws Failure otherwise.
  virtual void Apply(double volts) = 0;
};

// "Apply -9.500 V to channel 0, then press Enter" on err, then one line from
// in; the end of input aborts the run.
class PromptSource : public VoltageSource {
 public:
  PromptSource(std::FILE* in, std::FILE* err) : in_(in), err_(err) {}
  void Apply(double volts) override;

 private:
  std::FILE* in_;
  std::FILE* err_;
};

// Runs the command, split into words as a shell would but run directly, with
// {volts} replaced in every word; a command that cannot start, crashes or
// ends with a non-zero status fails the run. Then waits settleMs.
class CommandSource : public VoltageSource {
 public:
  CommandSource(const QString& command, unsigned settleMs) : command_(command), settleMs_(settleMs) {}
  void Apply(double volts) override;

 private:
  QString command_;
  unsigned settleMs_;
};

// The words of the command for a voltage; empty when it names no program.
QStringList SourceCommandWords(const QString& command, double volts);

// The voltage as the prompt shows it: three decimals, more when needed.
QString PromptVolts(double volts);

std::unique_ptr<VoltageSource> MakeSource(const std::optional<QString>& command, unsigned settleMs);

}  // namespace cli
