#include "quorvane_object_detect/node_run.hpp"

#include <chrono>
#include <exception>
#include <string>

namespace
{

// rcl refuses every new entity on a shut-down context, so a SIGINT during
// start-up makes whatever was being built throw: that is a stop, not a failure.
template<typename Step>
auto interruptible(const rclcpp::Context::SharedPtr & context, Step && step)
{
  try {
    return step();
  } catch (const StartUpInterrupted &) {
    throw;
  } catch (const std::exception & error) {
    if (rclcpp::ok(context)) {
      throw;
    }
    throw StartUpInterrupted(std::string("shut down during start-up: ") + error.what());
  }
}

std::shared_ptr<rclcpp::executors::MultiThreadedExecutor> executorOf(
  const std::shared_ptr<Base> & node, const rclcpp::Context::SharedPtr & context)
{
  return interruptible(context, [&] {
    rclcpp::ExecutorOptions options;
    options.context = context;
    auto executor = std::make_shared<rclcpp::executors::MultiThreadedExecutor>(
      options, node->executorThreads(), true, std::chrono::nanoseconds(-1));
    executor->add_node(node->get_node_base_interface(), true);
    return executor;
  });
}

}  // namespace

NodeRun::NodeRun(const rclcpp::NodeOptions & options)
: context_(options.context()),
  node_(interruptible(context_, [&] { return std::make_shared<Base>(options); }))
{
}

NodeRun::~NodeRun()
{
  stop();
}

void NodeRun::setUp()
{
  interruptible(context_, [this] { node_->setUp(); });
}

void NodeRun::activate()
{
  // A transition on a shut-down context fails with rclcpp_lifecycle's own
  // error line, as its notification can no longer be published.
  if (!rclcpp::ok(context_)) {
    throw StartUpInterrupted("shut down before activation");
  }
  node_->activate();
}

void NodeRun::spin()
{
  executorOf(node_, context_)->spin();
}

void NodeRun::spinInBackground()
{
  executor_ = executorOf(node_, context_);
  spinner_ = std::thread([this] { executor_->spin(); });
  // A spin on a context already shut down ends before anyone sees it spin.
  while (!executor_->is_spinning() && rclcpp::ok(context_)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void NodeRun::stop()
{
  if (spinner_.joinable()) {
    executor_->cancel();
    spinner_.join();
  }
  executor_.reset();
  node_->stopCameras();
}
