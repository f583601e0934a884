/*
 * Reads the camera's calibration once and ties the camera into the tf2 tree. get_cam_para waits
 * for one CameraInfo message, takes the pinhole intrinsics from its K matrix and records the image
 * size. Only after both check out does it look up the pose of the camera frame in kBaseFrame and
 * keep that matrix together with its inverse. getTransformMatrix does that blocking lookup and
 * keeps quiet when shutdown cuts the wait short. tf2Connects only polls whether a transform
 * exists, without waiting, and its warnings are rate-limited per report key through claimReport.
 */
#include <chrono>
#include <string>

#include "pcl_ros/transforms.hpp"
#include "pelorin/perception/time_conversions.hpp"
#include "quorvane_object_detect/camera_info_check.hpp"
#include "quorvane_object_detect/depth_camera.hpp"
#include "quorvane_object_detect/wait_for_message.hpp"
#include "tf2/exceptions.h"
#include "tf2/time.h"

bool DepthCamera::get_cam_para(const std::string & camera_info_topic)
{
  // An empty topic name fails at once instead of spending the 10 s wait below.
  if (camera_info_topic.empty()) {
    return false;
  }
  sensor_msgs::msg::CameraInfo info;
  // Blocks for up to 10 s; on timeout the method fails and the stored size and transforms keep
  // their earlier values.
  if (!rclcpp::wait_for_message(
        info, node_, wait_callback_group_, camera_info_topic, std::chrono::seconds(10)))
  {
    return false;
  }
  // K is a row-major 3x3: k[0]=fx, k[4]=fy, k[2]=cx, k[5]=cy. intrinsics_ stores them in the order
  // fx, fy, cx, cy, which groundTable reads as intrinsics[0..3].
  const float fx = static_cast<float>(info.k[0]);
  const float fy = static_cast<float>(info.k[4]);
  const float cx = static_cast<float>(info.k[2]);
  const float cy = static_cast<float>(info.k[5]);
  intrinsics_ = {fx, fy, cx, cy};
  QLOG_INFO("cam_{} : fxParam={}, cxParam={}, fyParam={}, cyParam={}", camera_id_, fx, cx, fy, cy);
  if (!quorvane::intrinsicsFault(info).empty()) {
    QLOG_ERROR("cam_{} camera info has no usable intrinsics", camera_id_);
    return false;
  }
  // The camera's tables are sized once, from this size.
  const std::string size_fault = quorvane::imageSizeFault(info);
  if (!size_fault.empty()) {
    QLOG_ERROR("cam_{} camera info {}", camera_id_, size_fault);
    return false;
  }
  image_width_ = static_cast<int>(info.width);
  image_height_ = static_cast<int>(info.height);

  // The pose is taken at the node's current time, not the message stamp, and maps camera-frame
  // points into kBaseFrame.
  if (getTransformMatrix(kBaseFrame, info.header.frame_id, node_->now(), cam_to_base_matrix_)) {
    base_to_cam_matrix_ = cam_to_base_matrix_.inverse();
    return true;
  }
  // If the context is no longer ok, the failure came from shutdown and is not logged.
  if (rclcpp::ok(node_->get_node_options().context())) {
    QLOG_ERROR("Failed to lookup transform from {} to {}", info.header.frame_id, kBaseFrame);
  }
  return false;
}

cv::Size DepthCamera::cameraInfoImageSize() const
{
  // This is the size get_cam_para recorded; checkData compares depth images against it and
  // buildGroundTable sizes its table from it.
  return {image_width_, image_height_};
}

bool DepthCamera::getTransformMatrix(
  const std::string & target, const std::string & source, const rclcpp::Time & time,
  Eigen::Matrix4f & matrix)
{
  // lookupTransform waits up to 0.5 s for a transform at the requested time before it throws.
  const tf2::Duration timeout = tf2::durationFromSec(0.5);
  try {
    const auto transform = tf_buffer_->lookupTransform(
      target, source, tf2::TimePoint(std::chrono::nanoseconds(time.nanoseconds())), timeout);
    // matrix is written only on success, so on a false return the caller keeps its previous value.
    pcl_ros::transformAsMatrix(transform, matrix);
    return true;
  } catch (const tf2::TransformException & error) {
    // A shutdown (SIGINT) ends tf2's wait early: that is no missing transform.
    if (!rclcpp::ok(node_->get_node_options().context())) {
      return false;
    }
    QLOG_ERROR(
      "Transform {} to {} error of sensor data:{}, quitting callback", source, target,
      error.what());
    return false;
  }
}

bool DepthCamera::tf2Connects(
  const std::string & target, const std::string & source, int report_key, const char * stopped)
{
  // Asked without an error string, tf2 would warn on stderr of a frame it
  // does not know, on every frame: the line below says it once a minute.
  std::string why_not;
  // TimePointZero asks for the latest transform available, and the zero duration means the call
  // returns at once.
  if (tf_buffer_->canTransform(target, source, tf2::TimePointZero, tf2::Duration::zero(), &why_not))
  {
    return true;
  }
  // claimReport lets each report_key through at most once per reporting interval, so a missing
  // frame does not flood the log.
  if (claimReport(report_key, TimeToDouble(node_->now()))) {
    QLOG_WARN("cam_{} tf2 has no transform from {} to {}: {}", camera_id_, source, target, stopped);
  }
  return false;
}
