/*
 * Starts the detector node in-process through a test harness with one camera set up from a
 * FrameInput, then times single depth frames through it. The constructor builds the parameter
 * list, creates the depth and colour publishers and the static transform broadcaster on the
 * harness peer, sends the transforms, and starts the harness at simulated time kStamp. It then
 * publishes the colour image and replays the input's history depth frames, so frame() finds the
 * camera already paired and its history filled. The camera pointer is borrowed from the node that
 * harness_ owns and stays valid only while harness_ lives.
 */
#include "running_node.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "pipeline_fixture.hpp"
#include "scene/ros_messages.hpp"
#include "scene/scene_publisher.hpp"

namespace frame_chain
{
namespace
{

using Clock = std::chrono::steady_clock;

// Upper bound on every wait; passing it throws std::runtime_error with the caller's message, so a
// node that never answers fails the run instead of hanging it.
constexpr auto kFrameLimit = std::chrono::seconds(5);

// Spins rather than sleeps: a sleep would outlast the frame.
template<typename Condition>
void spinUntil(Condition done, const char * failure)
{
  // The loop only polls `done` and does no work itself, so whatever makes the condition true has
  // to progress elsewhere.
  const Clock::time_point end = Clock::now() + kFrameLimit;
  while (!done()) {
    if (Clock::now() > end) {
      throw std::runtime_error(failure);
    }
  }
}

}  // namespace

RunningNode::RunningNode(
  const FrameInput & input, bool debug, const std::vector<rclcpp::Parameter> & extra)
: input_(input)
{
  auto parameters = node_test::baseParameters(node_test::groundParameters(input.camera));
  // The caller's extra parameters go after the base set and before cameras, use_sim_time and
  // debug.
  parameters.insert(parameters.end(), extra.begin(), extra.end());
  parameters.emplace_back("cameras", 1);
  parameters.emplace_back("use_sim_time", true);
  parameters.emplace_back("debug", debug);
  harness_ = std::make_unique<node_test::NodeHarness>(parameters);
  const scene::CameraTopics topics = scene::defaultTopics(1);
  const auto peer = harness_->peer();
  depth_ = peer->create_publisher<sensor_msgs::msg::Image>(topics.depth, rclcpp::QoS(1));
  colour_ = peer->create_publisher<sensor_msgs::msg::Image>(topics.colour, rclcpp::QoS(1));
  odom_ = std::make_unique<tf2_ros::StaticTransformBroadcaster>(peer);
  // All transforms carry kStamp, the same time the harness clock is set to below, with the robot
  // at position 0.0 of its path.
  auto frames = scene::fixedTransforms(scene::FrameTree(), kStamp);
  frames.push_back(scene::robotTransform(scene::RobotPath(), 0.0, kStamp));
  odom_->sendTransform(frames);
  harness_->start({node_test::feedOf(input.camera)});
  harness_->spin();
  harness_->setSimTime(kStamp);
  // Borrowed, not owned: the camera belongs to the node inside harness_.
  camera_ = harness_->node()->depthCameras().front().get();

  // Colour goes first and is waited into the camera's RGB queue so that each depth frame after it
  // has a colour image to pair with.
  colour_->publish(*input.colour);
  spinUntil([this] { return camera_->rgbQueueSize() > 0; }, "the camera queued no colour image");
  // History frames are replayed oldest first and each is waited for, so none is still pending when
  // frame() is timed.
  for (const auto & earlier : input.history) {
    publishAndWait(*earlier);
  }
}

double RunningNode::frame()
{
  return publishAndWait(*input_.depth);
}

double RunningNode::publishAndWait(const sensor_msgs::msg::Image & depth)
{
  // The copy is made before the clock starts.
  auto message = std::make_unique<sensor_msgs::msg::Image>(depth);
  // The count is read before publishing; any change to it afterwards marks the frame as finished.
  const std::size_t before = camera_->framesDone();
  const Clock::time_point start = Clock::now();
  depth_->publish(std::move(message));
  spinUntil([&] { return camera_->framesDone() != before; }, "the camera left a depth frame");
  // Elapsed seconds as a double, e.g. 0.004 for a 4 ms frame.
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace frame_chain
