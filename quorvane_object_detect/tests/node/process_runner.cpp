/*
 * Runs a program as a child process with an adjusted environment, collects its standard output
 * through a pipe, and can send it SIGINT or kill it after a time limit. Both runProcess overloads
 * hand the same loop a predicate that decides when SIGINT goes. The loop reads the child's
 * caught-signal mask from /proc, so SIGINT is sent only after the child has a handler. The result
 * holds the exit status and the time from SIGINT to the child's end.
 */
#include "process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace node_test
{
namespace
{

// Whether the process has a handler for SIGINT, from its caught-signal mask.
bool catchesSigint(pid_t pid)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      // The mask is hex after the 7-character tag, and signal n is bit n-1: SIGINT (2) is bit 1,
      // so a mask of 0x2 gives true.
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> (SIGINT - 1)) & 1U;
    }
  }
  // An unreadable status file, such as one for a child already gone, also gives false.
  return false;
}

using Clock = std::chrono::steady_clock;

// Runs the child; SIGINT goes once the child catches it and
// `interrupt_when(time since the child began to catch it)` is true.
ProcessResult run(
  const std::string & program, const std::vector<std::string> & args,
  const std::vector<std::string> & environment,
  const std::function<bool(Clock::duration)> & interrupt_when, std::chrono::milliseconds limit)
{
  int out[2];
  if (pipe(out) != 0) {
    return {};
  }
  // Closed by the exec: until then the child has this process's handlers.
  int exec_done[2];
  if (pipe2(exec_done, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    close(exec_done[0]);
    for (const auto & entry : environment) {
      const auto equals = entry.find('=');
      if (equals == std::string::npos) {
        // An entry without '=' removes that variable from the child's environment.
        unsetenv(entry.c_str());
      } else {
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
      }
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto & arg : args) {
      argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Exit status 127 means execv itself failed.
    _exit(127);
  }
  close(out[1]);
  close(exec_done[1]);
  char byte = 0;
  // The read ends when the exec closes the write end or the child exits, so the loop's clock
  // starts only once the program runs.
  while (read(exec_done[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(exec_done[0]);

  ProcessResult result;
  const auto start = Clock::now();
  std::optional<Clock::time_point> catching_since;
  std::optional<Clock::time_point> interrupted_at;
  bool killed = false;
  char buffer[4096];
  while (true) {
    const auto now = Clock::now();
    if (!catching_since && catchesSigint(child)) {
      catching_since = now;
    }
    if (catching_since && !interrupted_at && interrupt_when(now - *catching_since)) {
      kill(child, SIGINT);
      interrupted_at = now;
    }
    // The limit counts from after the exec, and SIGKILL is sent once.
    if (!killed && now - start >= limit) {
      kill(child, SIGKILL);
      killed = true;
    }
    // Until the SIGINT has gone, a short poll keeps its moment exact.
    pollfd descriptor{out[0], POLLIN, 0};
    if (poll(&descriptor, 1, interrupted_at ? 20 : 1) > 0) {
      const ssize_t got = read(out[0], buffer, sizeof(buffer));
      // The loop only ends here, when read reports end of output or an error, even after SIGKILL.
      if (got <= 0) {
        break;
      }  // the child closed its output
      result.output.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (interrupted_at) {
    // Measured after waitpid, so it includes reaping the child.
    result.stop_time =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *interrupted_at);
  }
  // A child ended by a signal, SIGKILL included, reports -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

ProcessResult runProcess(
  const std::string & program, const std::vector<std::string> & args,
  const std::vector<std::string> & environment, std::chrono::milliseconds interrupt_after,
  std::chrono::milliseconds limit)
{
  return run(
    program, args, environment,
    [&](Clock::duration catching) {
      // A zero or negative interrupt_after never interrupts; with 500 ms and a handler seen at 200
      // ms, SIGINT goes near 700 ms.
      return interrupt_after.count() > 0 && catching >= interrupt_after;
    },
    limit);
}

ProcessResult runProcess(
  const std::string & program, const std::vector<std::string> & args,
  const std::vector<std::string> & environment, const std::function<bool()> & interrupt_when,
  std::chrono::milliseconds limit)
{
  // The predicate is still asked only once the child catches SIGINT.
  return run(
    program, args, environment, [&](Clock::duration) { return interrupt_when(); }, limit);
}

}  // namespace node_test
