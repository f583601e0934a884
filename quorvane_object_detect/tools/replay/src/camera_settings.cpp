/*
 * Builds the camera of a recorded folder from an optional YAML file and command-line values, and
 * checks a rig's cameras against the node's camera info checks. recordedCamera reads the file
 * first. Command-line intrinsics, mount and depth scale then replace what the file gave. Each
 * failure becomes a UsageError naming the file or value. requireCamerasTheNodeTakes builds each
 * camera's info and runs the node's own intrinsics and image size checks, stopping at the first
 * fault.
 */
#include "camera_settings.hpp"

#include <string>

#include <yaml-cpp/yaml.h>

#include "quorvane_object_detect/camera_info_check.hpp"
#include "scene/ros_messages.hpp"

namespace replay
{
namespace
{

// Where nothing is given, the camera is 0.45 m high, level and looking ahead.
struct Mount
{
  double forward = 0.0;
  double left = 0.0;
  double height = 0.45;
  double pitch_down = 0.0;
  double yaw = 0.0;
};

// A missing key returns the fallback. A key that is present but not a number throws, naming the
// file and the key.
double read(const YAML::Node & node, const char * key, double fallback, const std::string & file)
{
  if (!node[key]) {
    return fallback;
  }
  try {
    return node[key].as<double>();
  } catch (const YAML::Exception &) {
    throw UsageError(file + ": " + key + " is not a number");
  }
}

}  // namespace

RecordedCamera recordedCamera(const CameraArguments & arguments)
{
  RecordedCamera out;
  scene::Intrinsics & k = out.camera.intrinsics;
  Mount mount;
  if (!arguments.file.empty()) {
    YAML::Node root;
    try {
      root = YAML::LoadFile(arguments.file);
    } catch (const YAML::Exception & error) {
      throw UsageError(arguments.file + ": " + error.what());
    }
    // All four intrinsics must be in the file, unless the command line gives them.
    for (const char * key : {"fx", "fy", "cx", "cy"}) {
      if (!root[key] && !arguments.intrinsics) {
        throw UsageError(arguments.file + ": " + key + " is missing");
      }
    }
    const std::string & f = arguments.file;
    k.fx = static_cast<float>(read(root, "fx", k.fx, f));
    k.fy = static_cast<float>(read(root, "fy", k.fy, f));
    k.cx = static_cast<float>(read(root, "cx", k.cx, f));
    k.cy = static_cast<float>(read(root, "cy", k.cy, f));
    // The current value is the fallback, so a file without the key keeps the 5000 default.
    out.depth_units_per_metre = read(root, "depth_units_per_metre", out.depth_units_per_metre, f);
    // The mount block is optional. Inside it, each missing key keeps the current Mount value.
    if (const YAML::Node m = root["mount"]) {
      mount = {
        read(m, "forward", mount.forward, f), read(m, "left", mount.left, f),
        read(m, "height", mount.height, f), read(m, "pitch_down", mount.pitch_down, f),
        read(m, "yaw", mount.yaw, f)};
    }
  }
  // These are applied after the file, so they win. The order is fx, fy, cx, cy.
  if (arguments.intrinsics) {
    const std::vector<double> & v = *arguments.intrinsics;
    k.fx = static_cast<float>(v[0]);
    k.fy = static_cast<float>(v[1]);
    k.cx = static_cast<float>(v[2]);
    k.cy = static_cast<float>(v[3]);
  }
  if (arguments.mount) {
    const std::vector<double> & v = *arguments.mount;
    // The order is forward, left, height, pitch_down, yaw.
    mount = {v[0], v[1], v[2], v[3], v[4]};
  }
  if (arguments.depth_scale) {
    out.depth_units_per_metre = *arguments.depth_scale;
  }
  // This test also rejects NaN, as well as zero and negative scales.
  if (!(out.depth_units_per_metre > 0.0)) {
    throw UsageError("the depth scale must be positive");
  }
  out.camera.frame_id = "camera_01_depth_optical_frame";
  // mountPose takes forward, height, pitch_down, yaw and then left, an order that differs from
  // Mount's.
  out.camera.base_from_optical = scene::mountPose(
    static_cast<float>(mount.forward), static_cast<float>(mount.height),
    static_cast<float>(mount.pitch_down), static_cast<float>(mount.yaw),
    static_cast<float>(mount.left));
  return out;
}

void requireCamerasTheNodeTakes(const scene::Scene & rig)
{
  for (std::size_t i = 0; i < rig.cameras.size(); ++i) {
    const scene::Camera & camera = rig.cameras[i];
    const auto info = scene::cameraInfo(camera, 0.0, camera.frame_id);
    for (const std::string & fault :
         {quorvane::intrinsicsFault(info), quorvane::imageSizeFault(info)}) {
      if (!fault.empty()) {
        // Cameras are numbered from 1 in the message, so index 0 is reported as camera 1.
        throw UsageError(
          "the node refuses camera " + std::to_string(i + 1) + "'s camera info: it " + fault);
      }
    }
  }
}

}  // namespace replay
