// The installed node as its own process on real DDS: this test process plays
// the robot (static transforms, camera info, colour and depth frames) and
// listens to what the node publishes; SIGINT then ends the node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry_msgs/msg/transform_stamped.hpp"
#include "process_runner.hpp"
#include "quorvane_protocol/msg/semantic_point_cloud.hpp"
#include "rclcpp/rclcpp.hpp"
#include "recorded_frames.hpp"
#include "sensor_msgs/msg/camera_info.hpp"
#include "sensor_msgs/msg/image.hpp"
#include "sensor_msgs/msg/point_cloud2.hpp"
#include "tf2_ros/static_transform_broadcaster.h"

namespace
{

using quorvane_protocol::msg::SemanticPointCloud;
using sensor_msgs::msg::Image;
using sensor_msgs::msg::PointCloud2;

constexpr const char * kCameraFrame = "camera_01_depth_optical_frame";

struct RgbdFrame
{
  cv::Mat rgb;    // 8UC3, RGB order
  cv::Mat depth;  // 16UC1, millimetres
};

std::vector<RgbdFrame> diningRoom(const std::string & folder)
{
  std::vector<RgbdFrame> frames;
  for (int i = 1;; ++i) {
    const std::string n = std::to_string(i);
    RgbdFrame frame{
      cv::imread(folder + "/color/" + n + ".png", cv::IMREAD_COLOR),
      cv::imread(folder + "/depth/" + n + ".pgm", cv::IMREAD_UNCHANGED)};
    if (frame.rgb.empty() || frame.depth.empty()) {
      return frames;
    }
    cv::cvtColor(frame.rgb, frame.rgb, cv::COLOR_BGR2RGB);
    frames.push_back(frame);
  }
}

Image imageOf(const cv::Mat & mat, const std::string & encoding, const rclcpp::Time & stamp)
{
  Image image;
  image.header.stamp = stamp;
  image.header.frame_id = kCameraFrame;
  image.height = static_cast<uint32_t>(mat.rows);
  image.width = static_cast<uint32_t>(mat.cols);
  image.encoding = encoding;
  image.step = static_cast<uint32_t>(mat.cols * mat.elemSize());
  image.data.resize(image.step * image.height);
  for (int row = 0; row < mat.rows; ++row) {
    std::memcpy(&image.data[row * image.step], mat.ptr(row), image.step);
  }
  return image;
}

geometry_msgs::msg::TransformStamped link(
  const std::string & parent, const std::string & child, double z, double qx, double qy, double qz,
  double qw)
{
  geometry_msgs::msg::TransformStamped t;
  t.header.frame_id = parent;
  t.child_frame_id = child;
  t.transform.translation.z = z;
  t.transform.rotation.x = qx;
  t.transform.rotation.y = qy;
  t.transform.rotation.z = qz;
  t.transform.rotation.w = qw;
  return t;
}

// Counts the messages of one topic that carry points.
template<typename Message>
class Arrivals
{
public:
  Arrivals(rclcpp::Node & node, const std::string & topic)
  : subscription_(node.create_subscription<Message>(
      topic, rclcpp::QoS(10), [this](typename Message::ConstSharedPtr message) {
        if (points(*message) > 0) {
          ++with_points_;
        }
      }))
  {
  }

  int withPoints() const { return with_points_.load(); }

private:
  static std::size_t points(const PointCloud2 & cloud) { return cloud.width * cloud.height; }
  static std::size_t points(const SemanticPointCloud & cloud)
  {
    std::size_t n = 0;
    for (const auto & item : cloud.items) {
      n += points(item.cloud);
    }
    return n;
  }

  typename rclcpp::Subscription<Message>::SharedPtr subscription_;
  std::atomic<int> with_points_{0};
};

// The robot a node process meets: a camera 0.45 m above the floor, looking
// ahead, with map, odom_fusion, odom and the base at one place; the camera
// info and a pair of frames with one stamp at each play.
class Robot
{
public:
  explicit Robot(const cv::Size & image_size)
  : node_(std::make_shared<rclcpp::Node>("recorded_robot")),
    statics_(node_),
    info_pub_(node_->create_publisher<sensor_msgs::msg::CameraInfo>(
      "/camera_01/depth/camera_info", rclcpp::QoS(1))),
    rgb_pub_(node_->create_publisher<Image>("/camera_01/color/image_raw", rclcpp::QoS(1))),
    depth_pub_(node_->create_publisher<Image>("/camera_01/depth/image_raw", rclcpp::QoS(1)))
  {
    statics_.sendTransform(
      {link("map", "odom_fusion", 0.0, 0.0, 0.0, 0.0, 1.0),
       link("odom_fusion", "odom", 0.0, 0.0, 0.0, 0.0, 1.0),
       link("odom", "base_footprint", 0.0, 0.0, 0.0, 0.0, 1.0),
       link("base_footprint", kCameraFrame, 0.45, -0.5, 0.5, -0.5, 0.5)});
    info_.header.frame_id = kCameraFrame;
    info_.width = static_cast<uint32_t>(image_size.width);
    info_.height = static_cast<uint32_t>(image_size.height);
    info_.k = {518.0, 0.0, 325.5, 0.0, 519.0, 253.5, 0.0, 0.0, 1.0};
    executor_.add_node(node_);
    spinner_ = std::thread([this] { executor_.spin(); });
  }

  ~Robot()
  {
    executor_.cancel();
    spinner_.join();
  }

  rclcpp::Node & node() { return *node_; }

  // Runs `process` on a thread of its own and plays `frames` in turn every
  // `period` until it ends.
  node_test::ProcessResult playDuring(
    const std::vector<RgbdFrame> & frames, std::chrono::milliseconds period,
    const std::function<node_test::ProcessResult()> & process)
  {
    auto running = std::async(std::launch::async, process);
    for (std::size_t i = 0; running.wait_for(period) == std::future_status::timeout; ++i) {
      play(frames[i % frames.size()]);
    }
    return running.get();
  }

private:
  void play(const RgbdFrame & frame)
  {
    const rclcpp::Time now = node_->now();
    info_.header.stamp = now;
    info_pub_->publish(info_);
    rgb_pub_->publish(imageOf(frame.rgb, "rgb8", now));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    depth_pub_->publish(imageOf(frame.depth, "16UC1", now));
  }

  std::shared_ptr<rclcpp::Node> node_;
  tf2_ros::StaticTransformBroadcaster statics_;
  sensor_msgs::msg::CameraInfo info_;
  rclcpp::Publisher<sensor_msgs::msg::CameraInfo>::SharedPtr info_pub_;
  rclcpp::Publisher<Image>::SharedPtr rgb_pub_;
  rclcpp::Publisher<Image>::SharedPtr depth_pub_;
  rclcpp::executors::SingleThreadedExecutor executor_;
  std::thread spinner_;
};

// Camera 1 only, with the installed parameters file as it ships.
const std::vector<std::string> kOneCamera = {
  "--ros-args", "--params-file", OBJECT_DETECT_PARAMS, "-p", "cameras:=1"};

TEST(TwoProcessDds, InstalledNodePublishesCloudsOfRecordedFramesAndEndsOnSigint)
{
  const std::string folder = recorded::dataFolder();
  const auto frames =
    folder.empty() ? std::vector<RgbdFrame>{} : diningRoom(folder + "/dining_room");
  if (frames.empty()) {
    GTEST_SKIP() << "no recorded dining-room frames";
  }
  ASSERT_TRUE(std::filesystem::exists(OBJECT_DETECT_INSTALLED))
    << "install the package first: " << OBJECT_DETECT_INSTALLED;

  // Loopback only; the test launcher gives this process a domain of its own,
  // which the node inherits.
  setenv("ROS_LOCALHOST_ONLY", "1", 1);
  rclcpp::init(0, nullptr);
  {
    Robot robot(frames.front().depth.size());
    Arrivals<PointCloud2> ground(robot.node(), "/cam1_ground_cloud");
    Arrivals<PointCloud2> obstacles(robot.node(), "/cam1_obstacle_cloud");
    Arrivals<SemanticPointCloud> statics_out(robot.node(), "/cam1_static_obstacle_cloud");
    const auto arrived = [&] {
      return ground.withPoints() > 0 && obstacles.withPoints() > 0 && statics_out.withPoints() > 0;
    };
    const node_test::ProcessResult result =
      robot.playDuring(frames, std::chrono::milliseconds(150), [&] {
        return node_test::runProcess(
          OBJECT_DETECT_INSTALLED, kOneCamera, {}, arrived, std::chrono::seconds(120));
      });

    EXPECT_GT(ground.withPoints(), 0) << result.output;
    EXPECT_GT(obstacles.withPoints(), 0);
    EXPECT_GT(statics_out.withPoints(), 0);
    EXPECT_EQ(result.exit_status, 0) << result.output;
  }
  rclcpp::shutdown();
}

// The text from "[ERROR]" on of each error line: the node numbers its lines.
std::set<std::string> errorTexts(const std::string & output)
{
  std::set<std::string> errors;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    const auto at = line.find("[ERROR]");
    if (at != std::string::npos) {
      errors.insert(line.substr(at));
    }
  }
  return errors;
}

// Ctrl-C at any moment of start-up is an ordinary stop, never a failed start:
// from the first moment the node catches SIGINT, through its configuration,
// the camera-info wait, the camera's subscriptions and transform listener,
// the model's load and warm-up, to the executor.  Synthetic frames, so that
// it never skips.
TEST(TwoProcessDds, InstalledNodeEndsCleanlyOnSigintAtAnyMomentOfStartUp)
{
  ASSERT_TRUE(std::filesystem::exists(OBJECT_DETECT_INSTALLED))
    << "install the package first: " << OBJECT_DETECT_INSTALLED;
  // rclcpp's lines beside the node's, each written whole.
  const std::vector<std::string> environment = {
    "RCUTILS_LOGGING_USE_STDOUT=1", "RCUTILS_LOGGING_BUFFERED_STREAM=1"};
  const RgbdFrame flat_wall{
    cv::Mat(480, 640, CV_8UC3, cv::Scalar(90, 90, 90)), cv::Mat(480, 640, CV_16UC1, 1500)};

  setenv("ROS_LOCALHOST_ONLY", "1", 1);
  rclcpp::init(0, nullptr);
  {
    Robot robot(flat_wall.depth.size());
    const auto interruptedAfter = [&](int milliseconds) {
      return robot.playDuring({flat_wall}, std::chrono::milliseconds(50), [&] {
        return node_test::runProcess(
          OBJECT_DETECT_INSTALLED, kOneCamera, environment, std::chrono::milliseconds(milliseconds),
          std::chrono::seconds(30));
      });
    };
    // Once the node has started: with the parameters file as it ships, the
    // node finds no ground-height file and says so in an error line.
    const node_test::ProcessResult started = interruptedAfter(1500);
    ASSERT_EQ(started.exit_status, 0) << started.output;
    const std::set<std::string> always = errorTexts(started.output);

    // Milliseconds after the node began to catch SIGINT.  Here, the node is
    // configured within 10 ms, has its camera info within 10-60 ms and
    // processes its first frame about 120 ms in.
    for (const int moment : {1, 3, 5, 10, 20, 30, 45, 60, 75, 90, 110, 130, 160, 200, 300}) {
      const node_test::ProcessResult result = interruptedAfter(moment);
      SCOPED_TRACE("SIGINT " + std::to_string(moment) + " ms after the handler\n" + result.output);
      EXPECT_EQ(result.exit_status, 0);
      for (const auto & error : errorTexts(result.output)) {
        EXPECT_EQ(always.count(error), 1U) << error;
      }
      EXPECT_GE(result.stop_time.count(), 0) << "never interrupted";
      EXPECT_LE(result.stop_time.count(), 5000);
    }
  }
  rclcpp::shutdown();
}

}  // namespace
