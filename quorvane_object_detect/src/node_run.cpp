#include "quorvane_object_detect/node_run.hpp"

#include <chrono>

namespace
{

std::shared_ptr<rclcpp::executors::MultiThreadedExecutor> executorOf(
  const std::shared_ptr<Base> & node)
{
  auto executor = std::make_shared<rclcpp::executors::MultiThreadedExecutor>(
    rclcpp::ExecutorOptions(), node->executorThreads(), true, std::chrono::nanoseconds(-1));
  executor->add_node(node->get_node_base_interface(), true);
  return executor;
}

}  // namespace

NodeRun::NodeRun(const rclcpp::NodeOptions & options)
: node_(std::make_shared<Base>(options))
{
}

NodeRun::~NodeRun()
{
  stop();
}

void NodeRun::setUp()
{
  node_->setUp();
}

void NodeRun::activate()
{
  node_->activate();
}

void NodeRun::spin()
{
  executorOf(node_)->spin();
}

void NodeRun::spinInBackground()
{
  executor_ = executorOf(node_);
  spinner_ = std::thread([this] {executor_->spin();});
  // A spin on a context already shut down ends before anyone sees it spin.
  const auto context = node_->get_node_options().context();
  while (!executor_->is_spinning() && rclcpp::ok(context)) {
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
