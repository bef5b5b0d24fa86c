#include "cli/Interrupt.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/Print.h"
#include "files/SafeFile.h"

namespace cli {

namespace {

// How long the source command has to end on SIGTERM before SIGKILL.
constexpr auto SourceGrace = std::chrono::milliseconds(500);

std::atomic<pid_t> sourceGroup{0};
// The signal being handled, 0 before one came.
std::atomic<int> stopping{0};
sigset_t startingMask;
sigset_t handledSet;
bool installed = false;
thread_local bool handlingThread = false;
thread_local int depth = 0;  // InterruptsBlocked held by this thread

// Never destroyed: a signal during the program's exit still finds it.
std::recursive_mutex& Lock() {
  static auto* const Held = new std::recursive_mutex;
  return *Held;
}

// Under Lock().
const std::string* note = nullptr;
const std::function<void(int)>* finish = nullptr;

void Say(const char* text) noexcept {
  // A short or failed write changes nothing.
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

bool SignalWaiting() {
  if (!installed) return false;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (const int s : InterruptSignals)
    if (sigismember(&handledSet, s) == 1 && sigismember(&pending, s) == 1) return true;
  return false;
}

[[noreturn]] void Park() {
  // The handling thread ends the process; nothing here runs on.
  for (;;) ::pause();
}

// The source command's group, asked to end first so that it may clean up
// after itself (a file it was writing), then ended for certain.
void EndSourceGroup() {
  const pid_t group = sourceGroup.load();
  if (group <= 0) return;
  ::kill(-group, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + SourceGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    // Its leader (the command itself) ended; left for the run to reap.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(group), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == group)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(-group, SIGKILL);
}

[[noreturn]] void Handle(int signal) {
  stopping.store(signal);
  // What the run is publishing under the lock is published whole first; a
  // source command it was starting has its group named then.
  Lock().lock();
  EndSourceGroup();
  // A progress line being redrawn on a terminal is wiped first, so that
  // the reason stands on a line of its own.
  if (::isatty(STDERR_FILENO) == 1) Say(WipeLine);
  Say(("syscal-cli: " + SignalReason(signal) + "\n").c_str());
  if (finish != nullptr) {
    try {
      (*finish)(signal);
    } catch (const std::exception& e) {
      Say((std::string("syscal-cli: ") + e.what() + "\n").c_str());
    } catch (...) {
      Say("syscal-cli: the stopped run's files could not be finished\n");
    }
  }
  // The run's writes that were not published go, their former files stay.
  files::RemoveTemporaries();
  if (note != nullptr) Say(note->c_str());
  ::_exit(InterruptedExit(signal));
}

void HandlingThread() {
  handlingThread = true;
  for (;;) {
    int signal = 0;
    if (::sigwait(&handledSet, &signal) == 0) Handle(signal);
  }
}

}  // namespace

void InstallInterruptHandling() {
  if (installed) return;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &startingMask);
  sigemptyset(&handledSet);
  for (const int s : InterruptSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    sigaddset(&handledSet, s);
  }
  ::pthread_sigmask(SIG_BLOCK, &handledSet, nullptr);
  installed = true;
  std::thread(HandlingThread).detach();
}

const sigset_t& StartingSignalMask() {
  if (!installed) ::pthread_sigmask(SIG_SETMASK, nullptr, &startingMask);
  return startingMask;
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
  if (text_.empty()) return;
  const InterruptsBlocked blocked;
  note = &text_;
}

InterruptNote::~InterruptNote() {
  if (text_.empty()) return;
  const InterruptsBlocked blocked;
  note = nullptr;
}

InterruptFinish::InterruptFinish(std::function<void(int signal)> finishing) {
  const InterruptsBlocked blocked;
  finish = new std::function<void(int)>(std::move(finishing));
}

InterruptFinish::~InterruptFinish() {
  const InterruptsBlocked blocked;
  delete std::exchange(finish, nullptr);
}

InterruptsBlocked::InterruptsBlocked() {
  if (handlingThread) return;
  Lock().lock();
  held_ = true;
  ++depth;
  if (stopping.load() != 0 || SignalWaiting()) {
    // Let the handling thread have the lock, however deep this thread holds it.
    for (; depth > 0; --depth) Lock().unlock();
    Park();
  }
}

InterruptsBlocked::~InterruptsBlocked() {
  if (!held_) return;
  --depth;
  Lock().unlock();
}

}  // namespace cli
