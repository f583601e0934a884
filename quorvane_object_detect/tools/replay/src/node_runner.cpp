/*
 * Runs the detection node in-process through NodeRun, loading the parameters files in order and
 * then the fixed overrides. start() brings the node up while a helper thread feeds the cameras.
 */
#include "node_runner.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace replay
{

namespace
{

rclcpp::NodeOptions nodeOptions(
  const std::vector<std::string> & params_files, const std::vector<rclcpp::Parameter> & overrides)
{
  // Builds "--ros-args --params-file A --params-file B ..." in the given order, so a later file
  // overrides an earlier one.
  std::vector<std::string> arguments{"--ros-args"};
  for (const std::string & file : params_files) {
    arguments.insert(arguments.end(), {"--params-file", file});
  }
  rclcpp::NodeOptions options;
  options.arguments(arguments);
  options.parameter_overrides(overrides);
  return options;
}

}  // namespace

NodeRunner::NodeRunner(
  const std::vector<std::string> & params_files, const std::vector<rclcpp::Parameter> & overrides)
: run_(nodeOptions(params_files, overrides))
{
}

bool NodeRunner::start(const std::function<void()> & while_starting, const std::atomic<bool> & stop)
{
  std::atomic<bool> started{false};
  std::thread sender([&] {
    while (!started.load()) {
      if (stop.load()) {
        rclcpp::shutdown(run_.node()->get_node_options().context(), "stopped during start-up");
        return;
      }
      while_starting();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Every exit path sets started and joins the sender before leaving, because the thread holds
  // references to started and while_starting.
  try {
    run_.setUp();
  } catch (const StartUpInterrupted &) {
    started.store(true);
    sender.join();
    return false;
  } catch (...) {
    started.store(true);
    sender.join();
    throw;
  }
  started.store(true);
  sender.join();
  // Up just as the stop came: the context may be gone already.
  if (stop.load()) {
    return false;
  }
  run_.activate();
  run_.spinInBackground();
  return true;
}

}  // namespace replay
