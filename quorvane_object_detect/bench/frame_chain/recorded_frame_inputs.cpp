/*
 * Turns each recorded RGB-D frame into a FrameInput ready for the benchmarks. A floor fit on the
 * frame's own cloud gives the camera mount, from which the ground parameters and the scoring
 * ceiling follow. The depth becomes a millimetre image message, paired with a flat grey colour
 * image, and is repeated as its own history. Frames without a floor fit or readable depth are
 * dropped, and no data folder gives an empty list.
 */
#include <cmath>
#include <iostream>
#include <memory>

#include <opencv2/core.hpp>

#include "floor_calibration.hpp"
#include "frame_input.hpp"
#include "ground_settings.hpp"
#include "recorded_frames.hpp"
#include "scene/render.hpp"
#include "scene/ros_messages.hpp"

namespace frame_chain
{
namespace
{

// Number of copies of the frame that serve as the detector's history.
constexpr int kHistoryFrames = 6;
// The floor fit wants the far floor too.
constexpr float kCalibrationDepth = 4.0F;
// Floor band half-width: points within 2 cm of z = 0 are floor.
constexpr float kNearFloor = 0.02F;

// Scores verdicts against height in the base frame, so verdicts needs one entry per point of base.
// Points between 2 and 3 cm, below -2 cm or above the ceiling count toward neither share. With 80
// of 100 floor points judged ground, floor_as_ground is 0.8; a share with no points stays at 1.0.
Accuracy nearFloorScore(const Points & base, const Verdicts & verdicts, float ceiling)
{
  int floor_ground = 0, object_obstacle = 0;
  Accuracy a;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const float z = base.points[i].z;
    if (std::fabs(z) <= kNearFloor) {
      ++a.floor_points;
      floor_ground += verdicts[i] == scene::Verdict::kGround;
    } else if (z >= kTallerThan && z <= ceiling) {
      ++a.object_points;
      object_obstacle += verdicts[i] == scene::Verdict::kObstacle;
    }
  }
  if (a.floor_points > 0) {
    a.floor_as_ground = static_cast<double>(floor_ground) / a.floor_points;
  }
  if (a.object_points > 0) {
    a.objects_as_obstacle = static_cast<double>(object_obstacle) / a.object_points;
  }
  return a;
}

// The ground tests' camera (2 m of depth, the node's depth_max) with the
// frame's intrinsics, mounted where the floor fit puts it.
scene::Camera calibratedCamera(
  const recorded::DepthFrame & frame, const cv::Mat & depth,
  const recorded::FloorCalibration & floor)
{
  // Starts from the ground tests' camera and replaces only intrinsics and mount, so its depth
  // limit stays.
  scene::Camera camera = ground_test::groundCamera();
  const recorded::Intrinsics & k = frame.intrinsics;
  camera.intrinsics = {depth.cols, depth.rows, k.fx, k.fy, k.cx, k.cy};
  // Mount from the floor fit, so the fitted floor is z = 0 of the base frame.
  camera.base_from_optical = Eigen::Isometry3f(floor.camera_to_base.matrix());
  return camera;
}

}  // namespace

std::vector<FrameInput> recordedFrames()
{
  std::vector<FrameInput> inputs;
  const std::string folder = recorded::dataFolder();
  if (folder.empty()) {
    std::cerr << "recorded RGB-D frames not found: synthetic frame only\n";
    return inputs;
  }
  for (const recorded::DepthFrame & frame : recorded::listFrames(folder)) {
    const recorded::FloorCalibration floor =
      recorded::calibrateFloor(recorded::loadCloud(frame, 2, kCalibrationDepth));
    scene::Frame pixels;
    pixels.depth = recorded::loadDepth(frame);
    // Either failure drops only this frame; the remaining frames still load.
    if (!floor.found || pixels.depth.empty()) {
      std::cerr << frame.name << ": unreadable or no floor found, frame left out\n";
      continue;
    }
    FrameInput input;
    input.name = frame.name;
    input.camera = calibratedCamera(frame, pixels.depth, floor);
    input.ground = ground_test::groundParamsFor(input.camera);
    // Without a model the colour is only paired, never looked at.
    pixels.colour = cv::Mat(pixels.depth.size(), CV_8UC3, cv::Scalar::all(128));
    // Millimetre encoding with the shared stamp, so depth and colour pair at once.
    input.depth = std::make_shared<const sensor_msgs::msg::Image>(
      scene::depthImage(pixels, scene::DepthEncoding::kMillimetres, kStamp, input.camera.frame_id));
    input.colour = std::make_shared<const sensor_msgs::msg::Image>(
      scene::colourImage(pixels, kStamp, input.camera.frame_id));
    // A robot standing still before a still room.
    input.history.assign(kHistoryFrames, input.depth);
    const float ceiling = input.ground.max_obstacle_height;
    // The ceiling is captured by value, so the score does not refer to input after it is moved
    // into the list.
    input.score = [ceiling](const Points & base, const Verdicts & verdicts) {
      return nearFloorScore(base, verdicts, ceiling);
    };
    inputs.push_back(std::move(input));
  }
  return inputs;
}

}  // namespace frame_chain
