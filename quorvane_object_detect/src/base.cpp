/*
 * Runs the "object_detect" lifecycle node. The constructor configures it from parameters and
 * registers a callback that commits ground changes on every camera. setUp creates the publishers,
 * the shared trash tracker and one DepthCamera per camera that is not closed. Activation and
 * deactivation switch the cameras on or off, and stopCameras stops their workers and drops them.
 * setUp calls shared_from_this, so the node must already be owned by a shared_ptr.
 */
#include "quorvane_object_detect/base.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "ament_index_cpp/get_package_share_directory.hpp"
#include "quorvane_object_detect/camera_config.hpp"

namespace
{

using quorvane::camera_config::readParameter;

rclcpp::NodeOptions withOverridesDeclared(rclcpp::NodeOptions options)
{
  // With this set, overrides passed at launch become declared parameters without being declared
  // one by one.
  options.automatically_declare_parameters_from_overrides(true);
  return options;
}

}  // namespace

Base::Base(const rclcpp::NodeOptions & options)
: rclcpp_lifecycle::LifecycleNode("object_detect", withOverridesDeclared(options), true)
{
  // A transition on a shut-down context fails with rclcpp_lifecycle's own
  // error line, as its notification can no longer be published.
  if (!rclcpp::ok(get_node_options().context())) {
    throw StartUpInterrupted("shut down before configuration");
  }
  // Added before any camera's callback: rclcpp calls the newest first and
  // stops at the first refusal, so this one runs only for a batch every
  // camera accepted, and nothing after it refuses the batch.
  ground_commit_handle_ =
    add_on_set_parameters_callback([this](const std::vector<rclcpp::Parameter> &) {
      for (const auto & camera : depth_cameras_) {
        if (camera) {
          camera->commitGroundChange();
        }
      }
      rcl_interfaces::msg::SetParametersResult accepted;
      accepted.successful = true;
      return accepted;
    });
  // A failed configure leaves its reason in configure_error_, and throwing that reason makes
  // construction fail.
  configure();
  if (!configure_error_.empty()) {
    throw std::runtime_error(configure_error_);
  }
}

Base::CallbackReturn Base::on_configure(const rclcpp_lifecycle::State &)
{
  // A wrong parameter type or a missing share directory fails the transition
  // with its reason kept, instead of escaping into the lifecycle machinery.
  configure_error_.clear();
  try {
    readParameters();
  } catch (const std::exception & error) {
    configure_error_ = std::string("configure failed: ") + error.what();
    return CallbackReturn::FAILURE;
  }
  return CallbackReturn::SUCCESS;
}

void Base::readParameters()
{
  executors_ = readParameter<int>(*this, "executors", 1);
  cameras_ = readParameter<int>(*this, "cameras", 2);
  const auto tracker_file =
    readParameter<std::string>(*this, "tracker_config", "default_params/tracker.yaml");
  // get_package_share_directory throws when the package cannot be found, and on_configure turns
  // that into FAILURE.
  tracker_config_ = ament_index_cpp::get_package_share_directory("quorvane_object_detect") +
                    "/config/" + tracker_file;
  // Cameras are numbered from 1, giving keys such as "close_cam1" and
  // "trash_detection.close_cam1".
  for (int i = 1; i <= cameras_; ++i) {
    const std::string number = std::to_string(i);
    close_cam_.push_back(readParameter<bool>(*this, "close_cam" + number, false));
    trash_close_cam_.push_back(
      readParameter<bool>(*this, "trash_detection.close_cam" + number, false));
  }
  for (int i = 1; i <= cameras_; ++i) {
    const std::string number = std::to_string(i);
    const std::string key = "camera_" + number;
    // By default camera 2 reads "/camera_02/depth/image_raw", "/camera_02/color/image_raw" and
    // "/camera_02/depth/camera_info".
    const std::string topic = "/camera_0" + number;
    CameraTopics topics;
    topics.camera_info =
      readParameter<std::string>(*this, key + "_camera_info", topic + "/depth/camera_info");
    topics.rgb = readParameter<std::string>(*this, key + "_camera_rgb", topic + "/color/image_raw");
    topics.depth =
      readParameter<std::string>(*this, key + "_camera_depth", topic + "/depth/image_raw");
    camera_topics_.push_back(topics);
  }
}

Base::CallbackReturn Base::on_cleanup(const rclcpp_lifecycle::State &)
{
  return CallbackReturn::SUCCESS;
}

Base::CallbackReturn Base::on_activate(const rclcpp_lifecycle::State &)
{
  switchCameras(true);
  return CallbackReturn::SUCCESS;
}

Base::CallbackReturn Base::on_deactivate(const rclcpp_lifecycle::State &)
{
  switchCameras(false);
  return CallbackReturn::SUCCESS;
}

void Base::switchCameras(bool active)
{
  // A later configure may raise "cameras" beyond the cameras built at start-up.
  const auto count =
    std::min(static_cast<std::size_t>(std::max(cameras_, 0)), depth_cameras_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (depth_cameras_[i]) {
      depth_cameras_[i]->setActive(active);
    }
  }
}

void Base::setUp()
{
  detected_wastes_pub_ =
    create_publisher<quorvane_protocol::msg::DetectedWastes>("detected_wastes", rclcpp::QoS(1));
  trash_marker_pub_ =
    create_publisher<visualization_msgs::msg::MarkerArray>("trash_marker", rclcpp::QoS(1));
  trash_tracker_ = std::make_shared<pelorin::perception::TrashTracker>(
    tracker_config_, detected_wastes_pub_, trash_marker_pub_);

  const auto self = shared_from_this();
  for (int n = 0; n < cameras_; ++n) {
    const auto index = static_cast<std::size_t>(n);
    // A closed camera keeps a null slot, so that index n still refers to camera n+1.
    if (index < close_cam_.size() && close_cam_[index]) {
      depth_cameras_.push_back(nullptr);
      continue;
    }
    // A camera with trash detection closed still runs, but it gets a null tracker. at() throws if
    // fewer flags were read than there are cameras.
    const auto tracker = trash_close_cam_.at(index) ? nullptr : trash_tracker_;
    const CameraTopics & topics = camera_topics_.at(index);
    depth_cameras_.push_back(std::make_shared<DepthCamera>(
      self, n + 1, topics.depth, topics.rgb, topics.camera_info, tracker));
  }
}

void Base::stopCameras()
{
  for (const auto & camera : depth_cameras_) {
    if (camera) {
      camera->stopWorkers();
    }
  }
  // The cameras are stopped before they are released.
  depth_cameras_.clear();
}

std::size_t Base::executorThreads() const
{
  // A negative executor count yields zero threads.
  return static_cast<std::size_t>(std::max(executors_, 0));
}
