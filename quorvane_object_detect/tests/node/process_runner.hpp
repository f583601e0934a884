#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace node_test
{

struct ProcessResult
{
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output
  // From the SIGINT to the child's end; negative when no SIGINT was sent.
  std::chrono::milliseconds stop_time{-1};
};

// Runs `program` with `args` and the extra environment entries ("NAME=value";
// "NAME" alone removes the variable).  When `interrupt_after` is non-zero,
// SIGINT is sent once that time has passed since the child began to catch
// SIGINT: a slow start (a sanitizer build on a loaded machine) must not meet
// the default action.  The child is killed if it runs longer than `limit`.
ProcessResult runProcess(
  const std::string & program, const std::vector<std::string> & args,
  const std::vector<std::string> & environment,
  std::chrono::milliseconds interrupt_after = std::chrono::milliseconds(0),
  std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// The same, with SIGINT sent once `interrupt_when` (asked every 20 ms) is true.
ProcessResult runProcess(
  const std::string & program, const std::vector<std::string> & args,
  const std::vector<std::string> & environment, const std::function<bool()> & interrupt_when,
  std::chrono::milliseconds limit);

}  // namespace node_test
