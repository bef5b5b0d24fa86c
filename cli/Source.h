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

// "Apply -9.500 V to channel 0, then press Enter (q aborts)" on err, then a
// line from in: an empty one goes on; q, or the end of input, aborts the run;
// anything else asks again.
class PromptSource : public VoltageSource {
 public:
  PromptSource(std::FILE* in, std::FILE* err) : in_(in), err_(err) {}
  void Apply(double volts) override;

 private:
  std::FILE* in_;
  std::FILE* err_;
};

// Runs the command's words (the first names the program, looked up in PATH)
// with {volts} replaced in every word, in a process group of its own, its
// standard input empty and its output passed straight to our standard error.
// A command that cannot start, is ended by a signal, ends with a non-zero
// status or outlasts timeoutSeconds (its whole group is then ended) fails the
// run. Then waits settleMs.
class CommandSource : public VoltageSource {
 public:
  CommandSource(const QStringList& words, unsigned settleMs, unsigned timeoutSeconds)
      : words_(words), settleMs_(settleMs), timeoutSeconds_(timeoutSeconds) {}
  void Apply(double volts) override;

 private:
  QStringList words_;
  unsigned settleMs_;
  unsigned timeoutSeconds_;
};

// The words of a command line as a POSIX shell splits them, with nothing
// expanded and no shell: blanks separate words; '...' keeps everything
// inside as it is; "..." keeps everything but a backslash before $ ` " \ or
// a newline; outside quotes a backslash keeps the next character; "" and ''
// are empty words, kept. Throws Failure(BadCommandLine) for an unterminated
// quote, a backslash at the end, or a line that names no program.
QStringList SplitCommandLine(const QString& command);

// The words with every {volts} replaced by the voltage.
QStringList WithVolts(const QStringList& words, double volts);

// The voltage as the prompt shows it: three decimals, more when needed.
QString PromptVolts(double volts);

// A CommandSource for words, else a PromptSource on the standard streams.
std::unique_ptr<VoltageSource> MakeSource(const std::optional<QStringList>& words, unsigned settleMs,
                                          unsigned timeoutSeconds);

}  // namespace cli
