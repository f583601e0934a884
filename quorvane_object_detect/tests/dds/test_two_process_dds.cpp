// The installed node as its own process on real DDS: this test process plays
// the robot (static transforms, camera info, the recorded dining-room frames)
// and listens to what the node publishes; SIGINT then ends the node.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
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

using sensor_msgs::msg::Image;
using sensor_msgs::msg::PointCloud2;
using quorvane_protocol::msg::SemanticPointCloud;

constexpr const char * kCameraFrame = "camera_01_depth_optical_frame";

struct RecordedFrame
{
  cv::Mat rgb;    // 8UC3, RGB order
  cv::Mat depth;  // 16UC1, millimetres
};

std::vector<RecordedFrame> diningRoom(const std::string & folder)
{
  std::vector<RecordedFrame> frames;
  for (int i = 1; ; ++i) {
    const std::string n = std::to_string(i);
    RecordedFrame frame{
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
  const std::string & parent, const std::string & child, double z, double qx, double qy,
  double qz, double qw)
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
        })) {}

  int withPoints() const {return with_points_.load();}

private:
  static std::size_t points(const PointCloud2 & cloud) {return cloud.width * cloud.height;}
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

TEST(TwoProcessDds, InstalledNodePublishesCloudsOfRecordedFramesAndEndsOnSigint)
{
  const std::string folder = recorded::dataFolder();
  const auto frames = folder.empty() ? std::vector<RecordedFrame>{} :
    diningRoom(folder + "/dining_room");
  if (frames.empty()) {
    GTEST_SKIP() << "no recorded dining-room frames";
  }
  ASSERT_TRUE(std::filesystem::exists(OBJECT_DETECT_INSTALLED))
    << "install the package first: " << OBJECT_DETECT_INSTALLED;

  // A domain of this test alone, on loopback; the node inherits both.
  setenv("ROS_DOMAIN_ID", std::to_string(1 + getpid() % 100).c_str(), 1);
  setenv("ROS_LOCALHOST_ONLY", "1", 1);
  rclcpp::init(0, nullptr);
  {
    auto robot = std::make_shared<rclcpp::Node>("recorded_robot");
    // The camera 0.45 m above the floor, looking ahead; map, odom_fusion,
    // odom and the base at one place.
    tf2_ros::StaticTransformBroadcaster statics(robot);
    statics.sendTransform({
      link("map", "odom_fusion", 0.0, 0.0, 0.0, 0.0, 1.0),
      link("odom_fusion", "odom", 0.0, 0.0, 0.0, 0.0, 1.0),
      link("odom", "base_footprint", 0.0, 0.0, 0.0, 0.0, 1.0),
      link("base_footprint", kCameraFrame, 0.45, -0.5, 0.5, -0.5, 0.5)});
    sensor_msgs::msg::CameraInfo info;
    info.header.frame_id = kCameraFrame;
    info.width = static_cast<uint32_t>(frames.front().depth.cols);
    info.height = static_cast<uint32_t>(frames.front().depth.rows);
    info.k = {518.0, 0.0, 325.5, 0.0, 519.0, 253.5, 0.0, 0.0, 1.0};
    auto info_pub = robot->create_publisher<sensor_msgs::msg::CameraInfo>(
      "/camera_01/depth/camera_info", rclcpp::QoS(1));
    auto rgb_pub = robot->create_publisher<Image>("/camera_01/color/image_raw", rclcpp::QoS(1));
    auto depth_pub = robot->create_publisher<Image>("/camera_01/depth/image_raw", rclcpp::QoS(1));
    Arrivals<PointCloud2> ground(*robot, "/cam1_ground_cloud");
    Arrivals<PointCloud2> obstacles(*robot, "/cam1_obstacle_cloud");
    Arrivals<SemanticPointCloud> statics_out(*robot, "/cam1_static_obstacle_cloud");
    rclcpp::executors::SingleThreadedExecutor executor;
    executor.add_node(robot);
    std::thread spinner([&] {executor.spin();});

    const auto arrived = [&] {
        return ground.withPoints() > 0 && obstacles.withPoints() > 0 &&
               statics_out.withPoints() > 0;
      };
    // Camera 1 only, with the installed parameters file as it ships.
    auto node = std::async(std::launch::async, [&] {
          return node_test::runProcess(
            OBJECT_DETECT_INSTALLED, {"--ros-args", "--params-file", OBJECT_DETECT_PARAMS,
              "-p", "cameras:=1"}, {}, arrived, std::chrono::seconds(120));
        });
    // The camera info until the node has started, then colour and depth
    // frames in turn, each pair with one stamp.
    for (std::size_t i = 0; node.wait_for(std::chrono::milliseconds(150)) ==
      std::future_status::timeout; ++i)
    {
      const rclcpp::Time now = robot->now();
      info.header.stamp = now;
      info_pub->publish(info);
      const RecordedFrame & frame = frames[i % frames.size()];
      rgb_pub->publish(imageOf(frame.rgb, "rgb8", now));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      depth_pub->publish(imageOf(frame.depth, "16UC1", now));
    }
    const node_test::ProcessResult result = node.get();
    executor.cancel();
    spinner.join();

    EXPECT_GT(ground.withPoints(), 0) << result.output;
    EXPECT_GT(obstacles.withPoints(), 0);
    EXPECT_GT(statics_out.withPoints(), 0);
    EXPECT_EQ(result.exit_status, 0) << result.output;
  }
  rclcpp::shutdown();
}

}  // namespace
