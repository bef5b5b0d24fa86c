#pragma once

// Ending the run when it is interrupted (SIGINT, SIGTERM, SIGHUP) at any
// moment: the source command's process group is ended with it (SIGTERM, so
// that it may clean up, SIGKILL for what is left of it half a second
// later), the run's stopped evidence is written (InterruptFinish: what a
// run that stops must still leave, such as its record marked unfinished),
// the files it was writing are cleaned up, and the exit status is 128 + the
// signal's number.
//
// The signals are held back in every thread and taken by one thread of
// their own, so that what a stopped run leaves is written in ordinary code
// (it may allocate, sign and fsync) rather than in a signal handler, while
// the run itself may be blocked anywhere (a scan, a prompt, a source
// command). InterruptsBlocked is the lock that keeps it and the run apart.

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace cli {

inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The exit status of a run ended by signal: 130, 143, 129.
constexpr int InterruptedExit(int signal) { return 128 + signal; }

// Why a run ended by signal stopped, as its unfinished record says it:
// "interrupted (SIGINT)", "terminated (SIGTERM)", "hung up (SIGHUP)".
std::string SignalReason(int signal);

// Holds back each interrupt signal (except one the program was started with
// ignored, as under nohup, which stays ignored) and starts the thread that
// handles them. First thing in main, before any other thread exists, so
// that every thread inherits the mask.
void InstallInterruptHandling();

// The signal mask the program was started with, for a program it runs (a
// source command, the program replacing it), which must be interruptible.
const sigset_t& StartingSignalMask();

// The process group of the running source command, ended with the run when
// it is interrupted; 0 for none. Set and clear it with InterruptsBlocked
// held, so a signal cannot fall between starting or reaping the command and
// naming its group.
void SetSourceGroup(pid_t group);

// For its lifetime, an interruption also prints text (a whole line): what
// the run leaves that the user must know of, such as a table published
// without its record. Empty text adds nothing.
class InterruptNote {
 public:
  explicit InterruptNote(std::string text);
  ~InterruptNote();
  InterruptNote(const InterruptNote&) = delete;
  InterruptNote& operator=(const InterruptNote&) = delete;

 private:
  std::string text_;
  std::string former_;
};

// For its lifetime, an interruption first runs finishing(signal) (with
// InterruptsBlocked held), before the run's unfinished files are removed:
// it writes what the stopped run must leave. What it throws is reported on
// standard error; the status still says interrupted. One at a time.
class InterruptFinish {
 public:
  explicit InterruptFinish(std::function<void(int signal)> finishing);
  ~InterruptFinish();
  InterruptFinish(const InterruptFinish&) = delete;
  InterruptFinish& operator=(const InterruptFinish&) = delete;
};

// Keeps the interrupt handling out for its lifetime: what is done under it
// (publishing files that stand together, changing what InterruptFinish
// writes) is done whole before a signal is handled. Once a signal is being
// handled, or waits to be, a new one in the run's threads never returns: the
// process ends by the signal from the handling thread. Nests. In the
// handling thread itself it holds nothing (the handling holds it already).
// previous() is StartingSignalMask(), for a child to start with.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
  const sigset_t& previous() const { return StartingSignalMask(); }

 private:
  bool held_ = false;
};

}  // namespace cli
