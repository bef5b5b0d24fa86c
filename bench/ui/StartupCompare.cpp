// Runs two programs in turn as whole processes and compares their start-up:
//   startup_compare RUNS PROGRAM YARDSTICK
// Each run is timed from the fork to the reaping of the process; the CPU time
// (user + system) and the peak resident set come from the kernel's own
// accounting of the finished process. Pairs alternate their order (A B, B A,
// ...) so that a machine getting faster or slower weighs on both alike, and
// each pair gives one ratio: the medians of those ratios are the figures to
// quote on a shared, noisy machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user + system
  double peakMiB = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Starts the program with no arguments, its output thrown away, and waits
// for it. A program that cannot be started, or that does not end with
// status 0, ends the comparison: its figures would mean nothing.
Run RunOnce(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char> path(program.begin(), program.end());
  path.push_back('\0');
  char* argv[] = {path.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.data(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "startup_compare: cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  pid_t reaped = 0;
  do {
    reaped = wait4(pid, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();
  if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup_compare: %s did not end normally (status %d)\n", program.c_str(), status);
    std::exit(2);
  }
  Run run;
  run.wall = std::chrono::duration<double>(end - start).count();
  run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM YARDSTICK\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long runs = std::strtol(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0' || runs < 1 || runs > 1000) {
    std::fprintf(stderr, "startup_compare: RUNS must be a whole number from 1 to 1000, not '%s'\n", argv[1]);
    return 2;
  }
  const std::string program = argv[2];
  const std::string yardstick = argv[3];

  // One of each first, not counted: it fills the page cache.
  RunOnce(program);
  RunOnce(yardstick);

  std::vector<double> wallA, wallB, cpuA, cpuB, peakA, peakB, wallRatio, cpuRatio, peakDiff;
  for (long i = 0; i < runs; ++i) {
    Run a;
    Run b;
    if (i % 2 == 0) {
      a = RunOnce(program);
      b = RunOnce(yardstick);
    } else {
      b = RunOnce(yardstick);
      a = RunOnce(program);
    }
    wallA.push_back(a.wall);
    wallB.push_back(b.wall);
    cpuA.push_back(a.cpu);
    cpuB.push_back(b.cpu);
    peakA.push_back(a.peakMiB);
    peakB.push_back(b.peakMiB);
    wallRatio.push_back(a.wall / b.wall);
    if (b.cpu > 0) cpuRatio.push_back(a.cpu / b.cpu);
    peakDiff.push_back(a.peakMiB - b.peakMiB);
  }

  std::printf("%-10s %10s %10s %10s\n", "median", "wall ms", "cpu ms", "peak MiB");
  std::printf("%-10s %10.1f %10.1f %10.1f\n", "program", Median(wallA) * 1e3, Median(cpuA) * 1e3, Median(peakA));
  std::printf("%-10s %10.1f %10.1f %10.1f\n", "yardstick", Median(wallB) * 1e3, Median(cpuB) * 1e3, Median(peakB));
  std::printf("wall ratio %.3f\n", Median(wallRatio));
  std::printf("cpu ratio %.3f\n", cpuRatio.empty() ? 0.0 : Median(cpuRatio));
  std::printf("peak difference %+.2f MiB\n", Median(peakDiff));
  std::printf("pairs %ld\n", runs);
  return 0;
}
