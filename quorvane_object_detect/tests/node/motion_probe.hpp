#pragma once

#include <memory>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "quorvane_object_detect/depth_camera.hpp"

namespace node_test
{

// True when the camera's moving-obstacle detector finds motion at `point`
// (base_footprint, robot standing still): an earlier depth frame of the
// camera-info size saw 3 m of free space everywhere, now a 10 cm block stands
// there.  Only while no depth frame comes in: the detector is the callback's.
inline bool detectorSeesMotionAt(DepthCamera & camera, const Eigen::Vector3d & point)
{
  using pelorin::perception::DynamicCloudDetector;
  const cv::Mat free_space(camera.imageHeight(), camera.imageWidth(), CV_32FC1, cv::Scalar(3.0F));
  auto block = std::make_shared<DynamicCloudDetector::Cloud>();
  for (int i = -5; i <= 5; ++i) {
    for (int j = -5; j <= 5; ++j) {
      for (int k = -5; k <= 5; ++k) {
        const Eigen::Vector3f p = point.cast<float>() + 0.01F * Eigen::Vector3f(i, j, k);
        block->push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
      }
    }
  }
  const geometry_msgs::msg::Pose still;
  DynamicCloudDetector & detector = camera.dynamicCloudDetector();
  detector.Update(std::make_shared<DynamicCloudDetector::Cloud>(), free_space, still);
  detector.Update(block, free_space, still);
  return detector.division_available_;
}

}  // namespace node_test
