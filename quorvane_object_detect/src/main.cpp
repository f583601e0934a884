#include <exception>
#include <memory>

#include "quorvane_object_detect/node_run.hpp"
#include "quorvane_object_detect/signal_thread.hpp"
#include "rclcpp/rclcpp.hpp"
#include "rcutils/allocator.h"

int main(int argc, char ** argv)
{
  // Before rclcpp starts any thread, so that none of them takes a SIGINT.
  const SignalThread signal_thread;
  try {
    rclcpp::init(
      argc, argv, rclcpp::InitOptions(rcutils_get_default_allocator()),
      rclcpp::SignalHandlerOptions::All);
  } catch (const std::exception & error) {
    // A bad command line or parameters file: nothing is running yet.
    QLOG_ERROR("object_detect failed: {}", error.what());
    return 1;
  }

  int status = 0;
  std::unique_ptr<NodeRun> run;
  try {
    run = std::make_unique<NodeRun>();
    run->setUp();
    run->activate();
    run->spin();
  } catch (const StartUpInterrupted & interrupted) {
    // SIGINT before the node was up: an ordinary stop.
    QLOG_INFO("object_detect stopped during start-up ({})", interrupted.what());
  } catch (const std::exception & error) {
    QLOG_ERROR("object_detect failed: {}", error.what());
    status = 1;
  }
  if (run) {
    run->stop();
  }
  rclcpp::shutdown(nullptr, "user called rclcpp::shutdown()");
  return status;
}
