/*
 * Tests a tf2_ros TransformListener feeding a Buffer. A listener made late still gets static
 * transforms sent earlier. A listener without its own thread fills the buffer only when the
 * caller's executor spins the node. Listeners can be built and destroyed while another thread
 * keeps publishing frames. A listener built before rclcpp::init throws. The fixture initialises
 * rclcpp and makes one node per test, then releases them in reverse order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "rclcpp/rclcpp.hpp"
#include "tf2/exceptions.h"
#include "tf2_ros/buffer.h"
#include "tf2_ros/static_transform_broadcaster.h"
#include "tf2_ros/transform_broadcaster.h"
#include "tf2_ros/transform_listener.h"
#include "transform_fixtures.h"

namespace
{

using namespace std::chrono_literals;
using tf2_test::link;

class Tf2RosListener : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The context must exist before any node; the last test shows that a listener throws without
    // one.
    rclcpp::init(0, nullptr);
    node_ = std::make_shared<rclcpp::Node>("tf2_ros_listener_test");
  }

  void TearDown() override
  {
    // The node is released before shutdown so that nothing holding it outlives the context.
    node_.reset();
    rclcpp::shutdown();
  }

  rclcpp::Node::SharedPtr node_;
};

TEST_F(Tf2RosListener, LateListenerReceivesEveryStaticFrameSentBefore)
{
  tf2_ros::StaticTransformBroadcaster broadcaster(node_);
  broadcaster.sendTransform(link("map", "odom_fusion", 0, 10, 0, 0));
  broadcaster.sendTransform(link("base_footprint", "camera", 0, 0.2, 0, 0.5));
  // Sent again: replaces the earlier camera pose instead of adding a second one.
  broadcaster.sendTransform(link("base_footprint", "camera", 0, 0.3, 0, 0.5));

  tf2_ros::Buffer buffer(node_->get_clock());
  tf2_ros::TransformListener listener(buffer);
  // The static transforms reach the listener only after it subscribes, so each lookup waits up to
  // 2 s instead of failing at once.
  const auto timeout = tf2::durationFromSec(2.0);
  EXPECT_DOUBLE_EQ(
    buffer.lookupTransform("map", "odom_fusion", tf2::TimePointZero, timeout)
      .transform.translation.x,
    10.0);
  EXPECT_DOUBLE_EQ(
    buffer.lookupTransform("base_footprint", "camera", tf2::TimePointZero, timeout)
      .transform.translation.x,
    0.3);
  // Static frames hold at any time, however far from their stamp.
  EXPECT_NO_THROW(buffer.lookupTransform("map", "odom_fusion", tf2::timeFromSec(1e6)));
}

TEST_F(Tf2RosListener, NodeListenerWithoutThreadIsFedByTheCallersExecutor)
{
  tf2_ros::Buffer buffer(node_->get_clock());
  // With false, the listener has no thread of its own, so incoming messages are handled only when
  // something spins node_.
  tf2_ros::TransformListener listener(buffer, node_, false);
  EXPECT_FALSE(buffer.isUsingDedicatedThread());

  tf2_ros::TransformBroadcaster broadcaster(node_);
  broadcaster.sendTransform(link("odom", "base", 5, 1, 2, 3));
  // The message is published but not yet handled, so the buffer has no transform even at its own 5
  // s stamp.
  EXPECT_FALSE(buffer.canTransform("odom", "base", tf2::timeFromSec(5)));

  rclcpp::executors::SingleThreadedExecutor executor;
  executor.add_node(node_);
  // spin_some runs the listener's pending callback, which stores the transform.
  executor.spin_some();
  EXPECT_TRUE(buffer.canTransform("odom", "base", tf2::timeFromSec(5)));
}

TEST_F(Tf2RosListener, ListenersComeAndGoWhileFramesArrive)
{
  tf2_ros::TransformBroadcaster broadcaster(node_);
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    for (int i = 0; !stop; ++i) {
      // Each message is stamped 0.01 s later than the one before, starting at 100 s, so every
      // message is newer than the last.
      broadcaster.sendTransform(link("odom", "base", 100 + i * 0.01, i * 0.01, 0, 0));
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int round = 0; round < 20; ++round) {
    tf2_ros::Buffer buffer(node_->get_clock());
    auto listener = std::make_shared<tf2_ros::TransformListener>(buffer);
    // TimePointZero asks for the latest transform, which needs only one message to have arrived
    // within 2 s.
    EXPECT_TRUE(buffer.canTransform("odom", "base", tf2::TimePointZero, tf2::durationFromSec(2)));
    listener.reset();  // joins its thread before the buffer goes away
  }
  // Destroyed before its thread had a chance to start spinning.
  for (int round = 0; round < 200; ++round) {
    tf2_ros::Buffer buffer(node_->get_clock());
    tf2_ros::TransformListener listener(buffer);
  }
  // The flag must be set before the join, or the publishing loop never ends.
  stop = true;
  publisher.join();
}

TEST(Tf2RosListenerContext, ListenerNeedsAnInitialisedContext)
{
  // This plain TEST has no fixture, so rclcpp is never initialised here.
  tf2_ros::Buffer buffer(std::make_shared<rclcpp::Clock>());
  EXPECT_THROW(tf2_ros::TransformListener listener(buffer), std::runtime_error);
}

}  // namespace
