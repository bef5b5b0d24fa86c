#include "cli/Interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "files/SafeFile.h"

namespace cli {

namespace {

// Read by the handler: a lock-free atomic is safe to read in a signal handler.
std::atomic<pid_t> sourceGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
// The InterruptNote in force, its text owned by it.
std::atomic<const char*> note{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Files of this run that are not finished when it is interrupted: the
// writer's temporary files go, the former files stay as they were, except
// the record prepared to stand on this signal, which is published.
void RemoveUnfinishedFiles(int signal) noexcept { files::FinishTemporaries(signal); }

void Say(const char* text) noexcept {
  // write() is async-signal-safe; a short or failed write changes nothing.
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

extern "C" void OnInterrupt(int signal) {
  const pid_t group = sourceGroup.load();
  if (group > 0) ::kill(-group, SIGKILL);
  RemoveUnfinishedFiles(signal);
  switch (signal) {
    case SIGINT:
      Say("syscal-cli: interrupted (SIGINT)\n");
      break;
    case SIGTERM:
      Say("syscal-cli: terminated (SIGTERM)\n");
      break;
    case SIGHUP:
      Say("syscal-cli: hung up (SIGHUP)\n");
      break;
    default:
      break;
  }
  if (const char* text = note.load()) Say(text);
  ::_exit(InterruptedExit(signal));
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : InterruptSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallInterruptHandling() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // A second signal waits while the first is handled.
  action.sa_mask = InterruptSet();
  for (const int s : InterruptSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

std::string SignalReason(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupted (SIGINT)";
    case SIGTERM:
      return "terminated (SIGTERM)";
    case SIGHUP:
      return "hung up (SIGHUP)";
    default:
      return "ended by signal " + std::to_string(signal);
  }
}

void SetSourceGroup(pid_t group) { sourceGroup.store(group); }

InterruptNote::InterruptNote(std::string text) : text_(std::move(text)) {
  if (!text_.empty()) note.store(text_.c_str());
}

InterruptNote::~InterruptNote() {
  if (!text_.empty()) note.store(nullptr);
}

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t set = InterruptSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace cli
