// Runs a piece of work in a child process (POSIX only) and reports how far
// the child's resident memory rose above what it started with, the work's
// result and what the child wrote to standard error (where the host build
// copies the engine log). Memory tests measure one load this way: the
// process's own peak is long past by the time a test runs.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace rztest {

struct ChildPeak {
  bool ran = false;         // the child ended normally and reported
  int64_t result = 0;       // what the work returned
  uint64_t detail = 0;      // a second value the work reported
  uint64_t peakGrowth = 0;  // bytes the resident set rose above its start
  std::string stderrText;   // at most the first 1 MB
};

inline uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return (uint64_t)resident * (uint64_t)sysconf(_SC_PAGESIZE);
}

// work(&detail) returns the result; it runs in the child only.
template <class Work>
ChildPeak RunMeasured(Work work) {
  ChildPeak out;
  int err[2], report[2];
  if (pipe(err) != 0) return out;
  if (pipe(report) != 0) {
    close(err[0]);
    close(err[1]);
    return out;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(err[0]);
    close(report[0]);
    dup2(err[1], 2);
    // The high-water mark starts at what the child shares with its parent.
    const uint64_t start = ResidentBytes();
    uint64_t detail = 0;
    const int64_t result = work(&detail);
    std::fflush(stderr);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const uint64_t peak = (uint64_t)usage.ru_maxrss * 1024;
    const uint64_t values[3] = {(uint64_t)result, detail, peak > start ? peak - start : 0};
    if (write(report[1], values, sizeof values) != (ssize_t)sizeof values) _exit(2);
    _exit(0);
  }
  close(err[1]);
  close(report[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0)
    if (out.stderrText.size() < (1u << 20)) out.stderrText.append(buffer, (size_t)n);
  close(err[0]);
  uint64_t values[3];
  const bool reported = read(report[0], values, sizeof values) == (ssize_t)sizeof values;
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  out.ran = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (reported) {
    out.result = (int64_t)values[0];
    out.detail = values[1];
    out.peakGrowth = values[2];
  }
  return out;
}

}  // namespace rztest
