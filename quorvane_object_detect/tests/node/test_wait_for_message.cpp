// The LifecycleNode overload of wait_for_message.
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "geometry_msgs/msg/twist.hpp"
#include "node_harness.hpp"
#include "quorvane_object_detect/wait_for_message.hpp"

namespace node_test
{
namespace
{

TEST(WaitForMessage, TakesOneMessageTimesOutAndEndsOnShutdown)
{
  auto context = std::make_shared<rclcpp::Context>();
  // A context of its own can be shut down at the end without touching the default context the peer
  // node uses.
  context->init(0, nullptr);
  auto node = std::make_shared<rclcpp_lifecycle::LifecycleNode>(
    "wait_test", rclcpp::NodeOptions().context(context));
  auto peer = std::make_shared<rclcpp::Node>("wait_test_peer");
  auto publisher = peer->create_publisher<geometry_msgs::msg::Twist>("/cmd_vel", rclcpp::QoS(1));
  // Mutually exclusive and not added to executors with the node; the second test shows other
  // groups refused.
  const auto group =
    node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);

  geometry_msgs::msg::Twist twist;
  EXPECT_FALSE(
    rclcpp::wait_for_message(twist, node, group, "/cmd_vel", std::chrono::milliseconds(100)));

  // The wait blocks, so it runs on another thread; twist is read here only after get() returns.
  auto received = std::async(std::launch::async, [&] {
    return rclcpp::wait_for_message(twist, node, group, "/cmd_vel", std::chrono::seconds(5));
  });
  // The subscription exists only inside the call, so publishing before the peer sees it could lose
  // the message.
  ASSERT_TRUE(waitFor([&] { return peer->count_subscribers("/cmd_vel") > 0; }));
  geometry_msgs::msg::Twist sent;
  sent.angular.z = 0.7;
  publisher->publish(sent);
  ASSERT_TRUE(received.get());
  EXPECT_DOUBLE_EQ(twist.angular.z, 0.7);
  EXPECT_EQ(peer->count_subscribers("/cmd_vel"), 0U);  // subscribed only while waiting

  auto ended = std::async(std::launch::async, [&] {
    return rclcpp::wait_for_message(twist, node, group, "/cmd_vel", std::chrono::seconds(30));
  });
  ASSERT_TRUE(waitFor([&] { return peer->count_subscribers("/cmd_vel") > 0; }));
  // The 30 s timeout far exceeds the 5 s allowed below, so only the shutdown can end this wait in
  // time, and the wait then reports false.
  context->shutdown("test");
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(ended.get());
}

TEST(WaitForMessage, RefusesAGroupAnExecutorCouldSpin)
{
  auto context = std::make_shared<rclcpp::Context>();
  context->init(0, nullptr);
  auto node = std::make_shared<rclcpp_lifecycle::LifecycleNode>(
    "wait_group_test", rclcpp::NodeOptions().context(context));
  const auto hidden =
    node->create_callback_group(rclcpp::CallbackGroupType::MutuallyExclusive, false);
  rclcpp::ExecutorOptions options;
  options.context = context;
  rclcpp::executors::SingleThreadedExecutor executor(options);
  executor.add_callback_group(hidden, node->get_node_base_interface());
  // Null, the default group, a reentrant group added with the node, and the hidden group given to
  // an executor by hand are all refused.
  const rclcpp::CallbackGroup::SharedPtr groups[] = {
    nullptr, node->get_node_base_interface()->get_default_callback_group(),
    node->create_callback_group(rclcpp::CallbackGroupType::Reentrant), hidden};
  for (const auto & group : groups) {
    geometry_msgs::msg::Twist twist;
    EXPECT_THROW(
      rclcpp::wait_for_message(twist, node, group, "/cmd_vel", std::chrono::milliseconds(1)),
      std::invalid_argument);
  }
}

}  // namespace
}  // namespace node_test
