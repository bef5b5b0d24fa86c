#pragma once

// Ending the run when it is interrupted (SIGINT, SIGTERM, SIGHUP) at any
// moment: the source command's process group is ended with it, the files it
// was writing are cleaned up (or, for one prepared to stand on that signal,
// published: files::Prepared::PublishOnSignal), and the exit status is 128 + the signal's number.

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace cli {

inline constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The exit status of a run ended by signal: 130, 143, 129.
constexpr int InterruptedExit(int signal) { return 128 + signal; }

// Why a run ended by signal stopped, as its unfinished record says it:
// "interrupted (SIGINT)", "terminated (SIGTERM)", "hung up (SIGHUP)".
std::string SignalReason(int signal);

// Installs the handler for each interrupt signal, except one the program
// was started with ignored (as under nohup), which stays ignored.
void InstallInterruptHandling();

// The process group of the running source command, ended with the run when
// it is interrupted; 0 for none. Set and clear it with the interrupts
// blocked, so a signal cannot fall between starting or reaping the command
// and naming its group.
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
};

// Holds back the interrupt signals for its lifetime; they are handled when it
// ends. previous() is the mask it replaced, for a child to start with.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace cli
