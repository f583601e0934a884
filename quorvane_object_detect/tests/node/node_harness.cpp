/*
 * Runs the real node in-process for tests and gives the helpers around it. A test environment sets
 * logging and ament variables once and owns the ROS 2 context. NodeHarness keeps a peer node
 * spinning on its own thread: it publishes /clock and collects /exception_handle codes under a
 * mutex. start publishes static camera transforms and answers camera-info waits from a feeder
 * thread only while NodeRun::setUp runs. The free helpers build images, poll conditions and pull
 * log texts out of captured output.
 */
#include "node_harness.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "geometry_msgs/msg/transform_stamped.hpp"
#include "sensor_msgs/msg/camera_info.hpp"

namespace node_test
{

namespace
{

// One ROS 2 context and one logger set-up for the whole test program.
class RosEnvironment : public ::testing::Environment
{
public:
  // Runs once before any test; the variables are set before rclcpp::init and before any node is
  // built, so anything that reads them at start-up sees these values.
  void SetUp() override
  {
    setenv("SPDLOG_STDOUT", "true", 1);
    setenv("SPDLOG_SYSTEMD", "false", 1);
    setenv("SPDLOG_LEVEL", "debug", 1);
    setenv("AMENT_PREFIX_PATH", QUORVANE_AMENT_PREFIX, 1);
    // No arguments are passed, so no command-line remapping reaches any node.
    rclcpp::init(0, nullptr);
  }
  // Once the context is down rclcpp::ok() turns false, which also ends any peer spinner loop still
  // running.
  void TearDown() override { rclcpp::shutdown(); }
};

// A namespace-scope initializer registers the environment before main runs tests; gtest then owns
// it and calls SetUp/TearDown around the whole run.
const auto * const kRosEnvironment = ::testing::AddGlobalTestEnvironment(new RosEnvironment);

// Only frame, size and the row-major 3x3 K are filled; distortion and projection keep their
// defaults. The default feed gives k = {600,0,320, 0,610,240, 0,0,1}.
sensor_msgs::msg::CameraInfo cameraInfo(const std::string & frame_id, const CameraFeed & feed)
{
  sensor_msgs::msg::CameraInfo info;
  info.header.frame_id = frame_id;
  info.width = feed.width;
  info.height = feed.height;
  info.k = {feed.fx, 0.0, feed.cx, 0.0, feed.fy, feed.cy, 0.0, 0.0, 1.0};
  return info;
}

}  // namespace

// Camera i gets "/camera_0i/..." topics and frames, so camera 10 would become "camera_010". Camera
// 1 sits at y = 0 and the others at y = -0.1, all at x = 0.2 and z = 0.5 with identity rotation.
// cameras <= 0 gives an empty list.
std::vector<CameraFeed> defaultFeeds(int cameras)
{
  std::vector<CameraFeed> feeds;
  for (int i = 1; i <= cameras; ++i) {
    CameraFeed feed;
    feed.info_topic = "/camera_0" + std::to_string(i) + "/depth/camera_info";
    feed.frame_id = "camera_0" + std::to_string(i) + "_depth_optical_frame";
    feed.tx = 0.2;
    feed.ty = i == 1 ? 0.0 : -0.1;
    feed.tz = 0.5;
    feeds.push_back(feed);
  }
  return feeds;
}

// The fixture path is built from QUORVANE_SOURCE_DIR at compile time, so tests find it from any
// working directory.
std::vector<rclcpp::Parameter> baseParameters(const std::vector<rclcpp::Parameter> & extra)
{
  std::vector<rclcpp::Parameter> parameters{rclcpp::Parameter(
    "model_meta_file",
    std::string(QUORVANE_SOURCE_DIR) + "/tests/node/fixtures/meta_without_model.yaml")};
  parameters.insert(parameters.end(), extra.begin(), extra.end());
  return parameters;
}

// The peer is numbered per harness so several harnesses in one process get distinct node names. It
// uses the default context even when `context` is given; only the node under test gets that
// context.
NodeHarness::NodeHarness(
  std::vector<rclcpp::Parameter> overrides, std::shared_ptr<rclcpp::Context> context)
: overrides_(std::move(overrides)), context_(std::move(context))
{
  static int peer_count = 0;
  peer_ = std::make_shared<rclcpp::Node>("node_test_peer_" + std::to_string(++peer_count));
  clock_pub_ = peer_->create_publisher<rosgraph_msgs::msg::Clock>("/clock", rclcpp::ClockQoS());
  // The callback runs on the peer spinner thread, so codes_ is only touched under codes_mutex_.
  exception_sub_ = peer_->create_subscription<quorvane_protocol::msg::ExceptionHandle>(
    "/exception_handle", rclcpp::QoS(100),
    [this](std::shared_ptr<const quorvane_protocol::msg::ExceptionHandle> msg) {
      std::lock_guard<std::mutex> lock(codes_mutex_);
      codes_.push_back(msg->error_code);
    });
  peer_executor_.add_node(peer_);
  // Spins the peer for up to 20 ms per round with a short pause. It stops when stop_peer_ is set
  // or the context shuts down.
  peer_spinner_ = std::thread([this] {
    while (!stop_peer_.load() && rclcpp::ok()) {
      peer_executor_.spin_some(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

// The feeder goes first because it publishes through peer_. The node run is destroyed while the
// peer still spins, and the spinner is joined last, before the members its lambdas capture are
// destroyed.
NodeHarness::~NodeHarness()
{
  stop_feeding_.store(true);
  if (feeder_.joinable()) {
    feeder_.join();
  }
  run_.reset();
  stop_peer_.store(true);
  if (peer_spinner_.joinable()) {
    peer_spinner_.join();
  }
}

// The feeder thread lives only while setUp runs. It is stopped and joined both when setUp throws
// and when it returns. stop_feeding_ is never reset, so a second start on the same harness gets a
// feeder that exits at once.
void NodeHarness::start(const std::vector<CameraFeed> & feeds, bool activate)
{
  std::vector<geometry_msgs::msg::TransformStamped> transforms;
  for (const auto & feed : feeds) {
    geometry_msgs::msg::TransformStamped transform;
    transform.header.frame_id = "base_footprint";
    transform.child_frame_id = feed.frame_id;
    transform.transform.translation.x = feed.tx;
    transform.transform.translation.y = feed.ty;
    transform.transform.translation.z = feed.tz;
    transform.transform.rotation.x = feed.rotation[0];
    transform.transform.rotation.y = feed.rotation[1];
    transform.transform.rotation.z = feed.rotation[2];
    transform.transform.rotation.w = feed.rotation[3];
    transforms.push_back(transform);
  }
  // Latched: a camera's listener made later still receives them.
  broadcaster_ = std::make_shared<tf2_ros::StaticTransformBroadcaster>(peer_);
  broadcaster_->sendTransform(transforms);

  // The feeds are copied into the thread, so the feeder does not depend on the caller's vector.
  feeder_ = std::thread(&NodeHarness::feed, this, feeds);
  rclcpp::NodeOptions options;
  options.parameter_overrides(overrides_);
  if (context_) {
    options.context(context_);
  }
  try {
    run_ = std::make_unique<NodeRun>(options);
    run_->setUp();
  } catch (...) {
    stop_feeding_.store(true);
    feeder_.join();
    throw;
  }
  stop_feeding_.store(true);
  feeder_.join();
  if (activate) {
    run_->activate();
  }
}

// Camera i's answers are taken in order. With unknown_frame_answers = 1 and uncalibrated_answers =
// 2, the first answer names "frame_without_transform", the next two have zero fx, fy, cx and cy,
// and every later one is the good feed.
void NodeHarness::feed(std::vector<CameraFeed> feeds)
{
  auto publisher_of = [this](const std::string & topic) {
    return peer_->create_publisher<sensor_msgs::msg::CameraInfo>(topic, rclcpp::QoS(1));
  };
  std::vector<rclcpp::Publisher<sensor_msgs::msg::CameraInfo>::SharedPtr> publishers;
  // Bad answers still to give per camera: unknown frames, then zero matrices.
  std::vector<CameraFeed> left = feeds;
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> answered(feeds.size());
  for (const auto & feed : feeds) {
    publishers.push_back(publisher_of(feed.info_topic));
  }
  // Answer each wait once: a camera subscribes anew for every attempt.  A
  // camera still waiting long after its answer has started its next attempt
  // between two looks of ours.
  const auto answer_again = std::chrono::milliseconds(500);
  // A camera counts as waiting while its info topic has a subscriber. A reset entry is the clock's
  // epoch, so the first look at a new wait answers at once. A camera still subscribed 500 ms after
  // its answer is answered again.
  while (!stop_feeding_.load()) {
    for (std::size_t i = 0; i < feeds.size(); ++i) {
      const bool waiting = peer_->count_subscribers(feeds[i].info_topic) > 0;
      if (waiting && Clock::now() - answered[i] > answer_again) {
        CameraFeed answer = feeds[i];
        if (left[i].unknown_frame_answers > 0) {
          --left[i].unknown_frame_answers;
          answer.frame_id = "frame_without_transform";
        } else if (left[i].uncalibrated_answers > 0) {
          --left[i].uncalibrated_answers;
          answer.fx = answer.fy = answer.cx = answer.cy = 0.0;
        }
        publishers[i]->publish(cameraInfo(answer.frame_id, answer));
        // Bad answers count too, so the total equals every message published here.
        answers_.fetch_add(1);
        answered[i] = Clock::now();
      } else if (!waiting) {
        answered[i] = Clock::time_point();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void NodeHarness::spin()
{
  run_->spinInBackground();
}

// Seconds are truncated and the rest is rounded to nanoseconds: 12.3 gives sec 12, nanosec
// 300000000, expected 12300000000. The wait needs exact equality and uses EXPECT, so a miss fails
// the test but does not stop it.
void NodeHarness::setSimTime(double seconds)
{
  rosgraph_msgs::msg::Clock clock;
  clock.clock.sec = static_cast<int32_t>(seconds);
  clock.clock.nanosec = static_cast<uint32_t>((seconds - clock.clock.sec) * 1e9 + 0.5);
  const int64_t expected =
    static_cast<int64_t>(clock.clock.sec) * 1000000000LL + clock.clock.nanosec;
  clock_pub_->publish(clock);
  EXPECT_TRUE(waitFor([&] { return run_->node()->now().nanoseconds() == expected; }))
    << "node clock did not reach " << seconds;
}

// Returns a copy taken under the lock, so the caller holds a snapshot while the spinner keeps
// appending.
std::vector<int> NodeHarness::exceptionCodes() const
{
  std::lock_guard<std::mutex> lock(codes_mutex_);
  return codes_;
}

// Bytes per pixel are 2 for 16UC1/mono16, 4 for 32FC1, 3 for rgb8/bgr8 and 1 otherwise. Step is
// width × that, with no padding. For 16-bit encodings `value` is truncated to uint16 and stored
// low byte first: 1500 gives 0xDC, 0x05. Any other encoding sets every byte to `value` cast to
// uint8_t. The frame is always camera 1's.
sensor_msgs::msg::Image makeImage(
  const std::string & encoding, int width, int height, double stamp, double value)
{
  sensor_msgs::msg::Image image;
  image.header.stamp.sec = static_cast<int32_t>(stamp);
  image.header.stamp.nanosec = static_cast<uint32_t>((stamp - image.header.stamp.sec) * 1e9 + 0.5);
  image.header.frame_id = "camera_01_depth_optical_frame";
  image.encoding = encoding;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  int bytes_per_pixel = 1;
  if (encoding == "16UC1" || encoding == "mono16") {
    bytes_per_pixel = 2;
  }
  if (encoding == "32FC1") {
    bytes_per_pixel = 4;
  }
  if (encoding == "rgb8" || encoding == "bgr8") {
    bytes_per_pixel = 3;
  }
  image.step = static_cast<uint32_t>(width * bytes_per_pixel);
  image.data.assign(static_cast<std::size_t>(image.step) * static_cast<std::size_t>(height), 0);
  if (encoding == "16UC1" || encoding == "mono16") {
    const auto pixel = static_cast<uint16_t>(value);
    for (std::size_t i = 0; i + 1 < image.data.size(); i += 2) {
      image.data[i] = static_cast<uint8_t>(pixel & 0xFF);
      image.data[i + 1] = static_cast<uint8_t>(pixel >> 8);
    }
  } else {
    std::fill(image.data.begin(), image.data.end(), static_cast<uint8_t>(value));
  }
  return image;
}

// Checks once more after the deadline, so a condition that turns true during the last sleep still
// counts. A zero limit means a single check.
bool waitFor(const std::function<bool()> & condition, std::chrono::milliseconds limit)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::vector<std::string> logTexts(const std::string & output)
{
  static const std::regex prefix(R"(^[ \d]{2}\d \[(DEBUG|INFO|WARN|ERROR)\] )");
  std::vector<std::string> texts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, prefix)) {
      texts.push_back(match[1].str() + " " + match.suffix().str());
    }
  }
  return texts;
}

// rfind(…, 0) == 0 is a starts-with test, so only texts that begin with "ERROR " are kept.
std::vector<std::string> errorLines(const std::vector<std::string> & texts)
{
  std::vector<std::string> errors;
  std::copy_if(
    texts.begin(), texts.end(), std::back_inserter(errors),
    [](const std::string & text) { return text.rfind("ERROR ", 0) == 0; });
  return errors;
}

}  // namespace node_test
