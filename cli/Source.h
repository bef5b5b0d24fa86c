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

// What is applied: the voltage, with the board's range (0-7) and input mode
// it is read on, which a source command may name.
struct Setting {
  double volts = 0;
  int range = 0;
  bool differential = false;
};

// The input mode as a source command's {mode} and the texts name it:
// "single-ended" or "differential".
QString ModeName(bool differential);

class VoltageSource {
 public:
  virtual ~VoltageSource() = default;
  // Returns once the voltage is applied; throws Failure otherwise.
  virtual void Apply(const Setting& setting) = 0;
  // Before the first point of an input mode in a documented procedure's
  // run: returns once the source is wired to it. A command is told the mode
  // with each voltage instead ({mode}), so this asks only the operator.
  virtual void Wire(bool differential) { (void)differential; }
};

// "Apply -9.500 V to channel 0, then press Enter (q aborts)" on err, then a
// line from in: an empty one goes on; q, or the end of input, aborts the run;
// anything else asks again. The wiring is asked for the same way: "Wire the
// source to channel 0's differential input, then press Enter (q aborts)".
class PromptSource : public VoltageSource {
 public:
  PromptSource(std::FILE* in, std::FILE* err) : in_(in), err_(err) {}
  void Apply(const Setting& setting) override;
  void Wire(bool differential) override;

 private:
  std::FILE* in_;
  std::FILE* err_;
};

// Runs the command's words (the first names the program, looked up in PATH)
// with the placeholders replaced in every word (Placed), in a process group of its own, its
// standard input empty and its output passed straight to our standard error.
// A command that cannot start, is ended by a signal, ends with a non-zero
// status or outlasts timeoutSeconds (its whole group is then ended) fails the
// run. Then waits settleMs.
class CommandSource : public VoltageSource {
 public:
  CommandSource(const QStringList& words, unsigned settleMs, unsigned timeoutSeconds)
      : words_(words), settleMs_(settleMs), timeoutSeconds_(timeoutSeconds) {}
  void Apply(const Setting& setting) override;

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

// The words with every {volts} replaced by the voltage (VoltsText), {range}
// by the range's index and {mode} by ModeName.
QStringList Placed(const QStringList& words, const Setting& setting);

// The voltage as the prompt shows it: three decimals, more when needed.
QString PromptVolts(double volts);

// A CommandSource for words, else a PromptSource on the standard streams.
std::unique_ptr<VoltageSource> MakeSource(const std::optional<QStringList>& words, unsigned settleMs,
                                          unsigned timeoutSeconds);

}  // namespace cli
