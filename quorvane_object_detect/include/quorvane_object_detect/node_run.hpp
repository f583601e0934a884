#pragma once

#include <memory>
#include <thread>

#include "quorvane_object_detect/base.hpp"
#include "rclcpp/rclcpp.hpp"

// Base as object_detect runs it, started and stopped in the same order
// wherever it runs: set up (each camera waits for its camera info),
// activated, then spun by a multi-threaded executor on the node's context
// with the node's thread count; on the way down the executor stops before
// the cameras do.  Each start-up step that fails because the node's context
// was shut down (SIGINT) throws StartUpInterrupted instead of what it met.
class NodeRun
{
public:
  // Constructs and configures Base; throws what that throws.
  explicit NodeRun(const rclcpp::NodeOptions & options = rclcpp::NodeOptions());
  // stop()
  ~NodeRun();

  NodeRun(const NodeRun &) = delete;
  NodeRun & operator=(const NodeRun &) = delete;

  // Builds the cameras; throws what Base::setUp throws.
  void setUp();
  void activate();
  // Spins in this thread until the context shuts down.
  void spin();
  // Spins on a thread of its own; returns once the executor spins, as a
  // cancel that comes before that would be lost.
  void spinInBackground();
  // Once spin() has returned or to end spinInBackground(): the executor
  // goes first, then the cameras' worker threads, which use the logger, the
  // camera-frame table and the cameras.  Again, it does nothing more.
  void stop();

  const std::shared_ptr<Base> & node() const { return node_; }

private:
  rclcpp::Context::SharedPtr context_;
  std::shared_ptr<Base> node_;
  std::shared_ptr<rclcpp::executors::MultiThreadedExecutor> executor_;
  std::thread spinner_;
};
