#pragma once

// How calibrate and verify apply each voltage: by a prompt, or by a source
// command (--apply-command, --apply-timeout, --settle; cli/Source.h runs it).

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "cli/Options.h"
#include "cli/Source.h"
#include "model/Sampling.h"

namespace cli {

inline constexpr unsigned DefaultApplyTimeoutSeconds = 120;
inline constexpr unsigned MaxApplyTimeoutSeconds = 86400;
using model::MaxSettleMs;

struct Applying {
  std::optional<QStringList> command;  // the words of --apply-command
  std::optional<QString> text;         // --apply-command as given, for the record
  unsigned timeoutSeconds = DefaultApplyTimeoutSeconds;
  unsigned settleMs = 0;
};

// --apply-command, --apply-timeout, --settle.
options::Options ApplyingRows(Applying& applying);

// The source the options name: the command, else the prompt.
std::unique_ptr<VoltageSource> MakeSource(const Applying& applying);

}  // namespace cli
