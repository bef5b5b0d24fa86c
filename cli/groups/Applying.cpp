#include "cli/groups/Applying.h"

#include "record/Record.h"

namespace cli {

options::Options ApplyingRows(Applying& applying) {
  return {
      {.name = "apply-command",
       .value = "CMD",
       .help = QStringLiteral(
           "Runs CMD to apply each voltage instead of asking: split into words like a shell's but run without one, "
           "{volts} replaced by the voltage in each word."),
       .read =
           [&applying](const options::Given& given) {
             applying.command = SplitCommandLine(given.value());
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
