#include "cli/Source.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/Bytes.h"
#include "cli/Failure.h"
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "model/NumberText.h"

namespace cli {

namespace {

constexpr int PromptDecimals = 3;
// Enough of an answer to tell Enter and q from anything else; the rest of a
// long line is read and dropped, never kept.
constexpr qsizetype AnswerKept = 16;
// Without a way to wait on the command itself, it is looked at this often.
constexpr auto ExitPollInterval = std::chrono::milliseconds(10);

void Say(std::FILE* err, const QString& text) {
  std::fputs(text.toUtf8().constData(), err);
  std::fflush(err);
}

enum class Answer { Go, Quit, Again, End };

// One line of the operator's answer.
Answer ReadAnswer(std::FILE* in) {
  QByteArray kept;
  bool any = false;
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) {
      if (!any) return Answer::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (kept.size() <= AnswerKept) kept.append(static_cast<char>(c));
  }
  const QByteArray answer = kept.trimmed();
  if (kept.size() > AnswerKept) return Answer::Again;
  if (answer.isEmpty()) return Answer::Go;
  if (answer == "q" || answer == "Q") return Answer::Quit;
  return Answer::Again;
}

// posix_spawn's attribute and file actions, destroyed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Waits until the command ends or the time is up. True when it ended; it is
// not reaped yet.
bool AwaitExit(pid_t pid, std::chrono::seconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  // A descriptor that becomes readable when the process ends (Linux 5.3);
  // without one, the process is looked at in short intervals.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (Clock::time_point now = Clock::now(); !ended && now < deadline; now = Clock::now()) {
    if (pidfd >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd watch{pidfd, POLLIN, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
      if (ready > 0) {
        ended = true;
      } else if (ready < 0 && errno != EINTR) {
        ::close(pidfd);
        pidfd = -1;
      }
    } else {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        ended = true;
      } else {
        std::this_thread::sleep_for(ExitPollInterval);
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

}  // namespace

QString PromptVolts(double volts) {
  const std::string fixed = model::FormatFixed(volts, PromptDecimals, '.');
  const auto back = model::ReadNumber(fixed, '.');
  if (back && static_cast<double>(*back) == volts) return QString::fromStdString(fixed);
  return VoltsText(volts);
}

QString ModeName(bool differential) {
  return differential ? QStringLiteral("differential") : QStringLiteral("single-ended");
}

namespace {

// Asks on err until the operator answers Enter; q or the end of input aborts,
// the reason naming what was not done.
void AskUntilDone(std::FILE* in, std::FILE* err, const QString& ask, const QString& again, const QString& notDone) {
  Say(err, ask);
  for (;;) {
    switch (ReadAnswer(in)) {
      case Answer::Go:
        return;
      case Answer::Quit:
        throw Failure(Problem::Aborted, {QStringLiteral("q before ") + notDone});
      case Answer::End:
        throw Failure(Problem::Aborted, {QStringLiteral("end of input before ") + notDone});
      case Answer::Again:
        Say(err, again);
        break;
    }
  }
}

}  // namespace

void PromptSource::Apply(const Setting& setting) {
  const QString shown = PromptVolts(setting.volts);
  AskUntilDone(in_, err_, QStringLiteral("Apply %1 V to channel 0, then press Enter (q aborts)\n").arg(shown),
               QStringLiteral("Press Enter once %1 V is applied to channel 0, or q to abort\n").arg(shown),
               QStringLiteral("%1 V was applied").arg(shown));
}

void PromptSource::Wire(bool differential) {
  const QString mode = ModeName(differential);
  AskUntilDone(
      in_, err_, QStringLiteral("Wire the source to channel 0's %1 input, then press Enter (q aborts)\n").arg(mode),
      QStringLiteral("Press Enter once the source is wired to channel 0's %1 input, or q to abort\n").arg(mode),
      QStringLiteral("the source was wired to the %1 input").arg(mode));
}

QStringList SplitCommandLine(const QString& command) {
  const auto refuse = [&command](const char* why) {
    return Failure(Problem::BadCommandLine, {command, QString::fromLatin1(why)});
  };
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; };
  QStringList words;
  QString word;
  bool inWord = false;  // a quote alone starts a word: "" is an empty one
  for (qsizetype i = 0; i < command.size(); ++i) {
    const QChar c = command[i];
    if (blank(c)) {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else if (c == u'\\') {
      if (i + 1 == command.size()) throw refuse("ends with a backslash that escapes nothing");
      const QChar next = command[++i];
      // A backslash before a newline joins the lines, as in a shell.
      if (next != u'\n') {
        word += next;
        inWord = true;
      }
    } else if (c == u'\'') {
      const qsizetype end = command.indexOf(u'\'', i + 1);
      if (end < 0) throw refuse("has an unterminated single quote");
      word += command.mid(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == u'"') {
      inWord = true;
      for (++i;; ++i) {
        if (i == command.size()) throw refuse("has an unterminated double quote");
        const QChar q = command[i];
        if (q == u'"') break;
        if (q == u'\\' && i + 1 < command.size()) {
          const QChar next = command[i + 1];
          if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
            word += next;
            ++i;
            continue;
          }
          if (next == u'\n') {
            ++i;
            continue;
          }
        }
        word += q;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.append(word);
  if (words.isEmpty() || words.first().isEmpty()) throw refuse("names no program");
  return words;
}

QStringList Placed(const QStringList& words, const Setting& setting) {
  const QString volts = VoltsText(setting.volts);
  const QString range = QString::number(setting.range);
  const QString mode = ModeName(setting.differential);
  QStringList replaced = words;
  // None of the values holds a brace, so no replacement makes another.
  for (QString& word : replaced)
    word.replace(QStringLiteral("{volts}"), volts)
        .replace(QStringLiteral("{range}"), range)
        .replace(QStringLiteral("{mode}"), mode);
  return replaced;
}

namespace {

// The command as it was run, a word with a blank or a quote in single quotes.
QString Shown(const QStringList& words) {
  QStringList shown;
  for (const QString& word : words) {
    const bool plain = !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
      return c.isSpace() || c == u'\'' || c == u'"' || c == u'\\';
    });
    shown << (plain ? word
                    : QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                          QLatin1Char('\''));
  }
  return shown.join(QLatin1Char(' '));
}

}  // namespace

void CommandSource::Apply(const Setting& setting) {
  const QStringList words = Placed(words_, setting);
  std::vector<std::string> encoded;
  encoded.reserve(static_cast<std::size_t>(words.size()));
  for (const QString& word : words) encoded.push_back(BytesOf(word));  // the argument's bytes
  std::vector<char*> argv;
  argv.reserve(encoded.size() + 1);
  for (std::string& word : encoded) argv.push_back(word.data());
  argv.push_back(nullptr);
  const QString& program = words.first();
  const QString run = Shown(words);

  SpawnSetup setup;
  // Nothing to read; what it says goes to our standard error as it comes, as
  // standard output belongs to the results. Nothing of it is held here.
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, STDERR_FILENO, STDOUT_FILENO);
  // Its own process group, so it and whatever it starts can be ended together.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  pid_t pid = 0;
  int error = 0;
  {
    const InterruptsBlocked blocked;
    posix_spawnattr_setsigmask(&setup.attributes, &blocked.previous());
    error = ::posix_spawnp(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error == 0) SetSourceGroup(pid);
  }
  if (error != 0)
    throw Failure(Problem::SourceFailed,
                  {QStringLiteral("cannot run %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(error)))});

  const bool ended = AwaitExit(pid, std::chrono::seconds(timeoutSeconds_));
  int status = 0;
  {
    const InterruptsBlocked blocked;
    if (!ended) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SetSourceGroup(0);
  }
  if (!ended) throw Failure(Problem::SourceTimedOut, {program, QString::number(timeoutSeconds_)});
  if (WIFSIGNALED(status))
    throw Failure(Problem::SourceFailed, {QStringLiteral("%1 was ended by signal %2").arg(run).arg(WTERMSIG(status))});
  if (WEXITSTATUS(status) != 0)
    throw Failure(Problem::SourceFailed, {QStringLiteral("%1 ended with status %2").arg(run).arg(WEXITSTATUS(status))});
  if (settleMs_ > 0) QThread::msleep(settleMs_);
}

std::unique_ptr<VoltageSource> MakeSource(const std::optional<QStringList>& words, unsigned settleMs,
                                          unsigned timeoutSeconds) {
  if (words) return std::make_unique<CommandSource>(*words, settleMs, timeoutSeconds);
  return std::make_unique<PromptSource>(stdin, stderr);
}

}  // namespace cli
