/*
 * Runs executables one at a time on the calling thread. spin() loops, fetching the next ready
 * executable and executing it, until the context is no longer ok or the spinning flag is cleared.
 */
#include "rclcpp/executors/single_threaded_executor.hpp"

namespace rclcpp
{
namespace executors
{

SingleThreadedExecutor::SingleThreadedExecutor(const rclcpp::ExecutorOptions & options)
: rclcpp::Executor(options)
{
}

SingleThreadedExecutor::~SingleThreadedExecutor() = default;

void SingleThreadedExecutor::spin()
{
  SpinGuard guard(*this, "spin() called while already spinning");
  while (rclcpp::ok(context_) && spinning.load()) {
    AnyExecutable any_executable;
    // When nothing is obtained, the loop just checks its conditions again.
    if (get_next_executable(any_executable)) {
      execute_any_executable(any_executable);
    }
  }
}

}  // namespace executors
}  // namespace rclcpp
