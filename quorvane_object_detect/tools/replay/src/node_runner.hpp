#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "quorvane_object_detect/node_run.hpp"
#include "rclcpp/rclcpp.hpp"

namespace replay
{

// The node as object_detect runs it, in this process: the parameters files
// in order, then `overrides` over them.  Stopped when it goes.
class NodeRunner
{
public:
  // Constructs and configures Base; throws what that throws.
  NodeRunner(
    const std::vector<std::string> & params_files,
    const std::vector<rclcpp::Parameter> & overrides);

  // Starts the cameras, activates and spins.  Each camera waits for its
  // camera info and mount: `while_starting` runs every 20 ms on another
  // thread until all cameras are up, to send them.  False, with the node
  // neither active nor spinning, once `stop` is set before then: the
  // context is shut down, as the node's own SIGINT handler does, which ends
  // the cameras' waits.
  bool start(const std::function<void()> & while_starting, const std::atomic<bool> & stop);

  Base & node() const { return *run_.node(); }

private:
  NodeRun run_;
};

}  // namespace replay
